/* Preloaded into every 32-bit Wine process when 32-bit code runs under
   qemu-i386 user-mode emulation (a kernel without 32-bit support). It works
   around three faults of qemu 7.2 that Wine trips over:

   1. mmap ignores MAP_FIXED_NOREPLACE and takes the address as a hint. Wine
      reserves its address space with that flag; misplaced mappings make it
      walk the upper 2 GB in 64 KB steps, about 65,000 mmap calls that qemu
      each answers with a linear scan: 45 to 90 s for every process start.
   2. The signal frame carries trapno -1, so Wine cannot tell a page fault
      from anything else and reports every access violation as an illegal
      instruction: exception handlers that expect 0xC0000005 never see it.
   3. All guest threads share one GDT, so each new thread overwrites the TLS
      descriptors (glibc's %gs, Wine's %fs) of the others, and Wine reloads
      %fs/%gs on every system call and signal: multi-threaded 32-bit programs
      crash at random.

   Built with `gcc -m32 -O2 -fPIC -shared -nostdlib`: no system headers (the
   machine need not have 32-bit development files), the few libc functions it
   calls are resolved from the process's own libc at load time. setup.sh also
   builds an empty 64-bit library under the same name, for Wine's 64-bit
   processes, which inherit LD_PRELOAD. */

typedef unsigned int size_t;
typedef long long off64_t;

#define EEXIST 17
#define ENOSYS 38
#define MAP_FIXED_NOREPLACE 0x100000
#define MAP_FAILED ((void *)-1)
#define RTLD_NEXT ((void *)-1l)
#define SA_SIGINFO 4
#define SIGTRAP 5
#define SIGSEGV 11
#define SI_KERNEL 0x80
#define TRAP_TRACE 2
#define SYS_modify_ldt 123
#define SYS_sched_yield 158
#define SYS_set_thread_area 243

extern void *dlsym(void *, const char *);
extern int *__errno_location(void);
extern int munmap(void *, size_t);
extern void *malloc(size_t);
extern void free(void *);

#define NEXT(fn, type) ((type)dlsym(RTLD_NEXT, fn))

/* ---- 1. MAP_FIXED_NOREPLACE ---------------------------------------------
   What the kernel does: map exactly at the address or fail with EEXIST. */

typedef void *(*mmap64_fn)(void *, size_t, int, int, int, off64_t);
static mmap64_fn next_mmap64;

void *mmap64(void *address, size_t length, int protection, int flags, int fd, off64_t offset)
{
    void *placed;
    if (!next_mmap64) next_mmap64 = NEXT("mmap64", mmap64_fn);
    if (!(flags & MAP_FIXED_NOREPLACE) || !address) return next_mmap64(address, length, protection, flags, fd, offset);
    placed = next_mmap64(address, length, protection, flags & ~MAP_FIXED_NOREPLACE, fd, offset);
    if (placed == MAP_FAILED || placed == address) return placed;
    munmap(placed, length);
    *__errno_location() = EEXIST;
    return MAP_FAILED;
}

void *mmap(void *address, size_t length, int protection, int flags, int fd, long offset)
{
    return mmap64(address, length, protection, flags, fd, (off64_t)(unsigned long)offset);
}

/* ---- 2. the trap number of SIGSEGV and SIGTRAP --------------------------
   The handlers Wine installs for the two signals are wrapped: the wrapper
   fills in the trap number the kernel would have given, from si_code, then
   calls Wine's handler. */

struct kernel_sigaction_i386 {
    void *handler;
    unsigned int mask[32];
    int flags;
    void *restorer;
};
typedef int (*sigaction_fn)(int, const struct kernel_sigaction_i386 *, struct kernel_sigaction_i386 *);
typedef void (*siginfo_handler)(int, void *, void *);

static sigaction_fn next_sigaction;
static void *volatile wine_handler[SIGSEGV + 1];

enum {
    UCONTEXT_GREGS_OFFSET = 20, /* after uc_flags, uc_link and uc_stack */
    GREG_TRAPNO = 12,
    SIGINFO_CODE_INDEX = 2,     /* si_signo, si_errno, si_code */
    TRAP_DEBUG = 1,
    TRAP_BREAKPOINT = 3,
    TRAP_GENERAL_PROTECTION = 13,
    TRAP_PAGE_FAULT = 14,
};

__attribute__((force_align_arg_pointer, used))
static void with_trap_number(int signal, void *info, void *context)
{
    int *gregs = (int *)((char *)context + UCONTEXT_GREGS_OFFSET);
    const int code = ((int *)info)[SIGINFO_CODE_INDEX];
    if (gregs[GREG_TRAPNO] == -1) {
        if (signal == SIGSEGV) gregs[GREG_TRAPNO] = code == SI_KERNEL ? TRAP_GENERAL_PROTECTION : TRAP_PAGE_FAULT;
        else gregs[GREG_TRAPNO] = code == TRAP_TRACE ? TRAP_DEBUG : TRAP_BREAKPOINT;
    }
    ((siginfo_handler)wine_handler[signal])(signal, info, context);
}

int sigaction(int signal, const struct kernel_sigaction_i386 *action, struct kernel_sigaction_i386 *previous)
{
    void *earlier;
    int status;
    if (!next_sigaction) next_sigaction = NEXT("sigaction", sigaction_fn);
    if (signal != SIGSEGV && signal != SIGTRAP) return next_sigaction(signal, action, previous);
    earlier = wine_handler[signal];
    if (action && (action->flags & SA_SIGINFO) && (unsigned long)action->handler > 1UL) {
        struct kernel_sigaction_i386 wrapped = *action;
        wine_handler[signal] = action->handler;
        wrapped.handler = (void *)with_trap_number;
        status = next_sigaction(signal, &wrapped, previous);
        if (status != 0) wine_handler[signal] = earlier;
    } else {
        status = next_sigaction(signal, action, previous);
    }
    /* The caller sees its own handler, never the wrapper. */
    if (status == 0 && previous && previous->handler == (void *)with_trap_number) previous->handler = earlier;
    return status;
}

int __sigaction(int signal, const struct kernel_sigaction_i386 *action, struct kernel_sigaction_i386 *previous)
{
    return sigaction(signal, action, previous);
}

/* ---- 3. thread-local segments in the LDT --------------------------------
   Descriptors in the LDT are not shared by qemu the way its single GDT is.
   Every thread's %gs moves to an LDT entry of its own (16..511), and Wine's
   set_thread_area() is made to fail, so that Wine puts each thread's %fs in
   an LDT entry too (it takes them from 512 up). */

enum { GS_LDT_FIRST = 16, GS_LDT_LAST = 511 };

struct user_desc_i386 {
    unsigned int entry_number;
    unsigned int base_addr;
    unsigned int limit;
    unsigned int flags;
};
/* seg_32bit, limit_in_pages, useable */
#define FLAT_DATA_DESCRIPTOR_FLAGS (1u | (1u << 4) | (1u << 6))

typedef long (*syscall_fn)(long, long, long, long, long, long, long);
typedef int (*pthread_create_fn)(void *, const void *, void *(*)(void *), void *);
typedef int (*key_create_fn)(unsigned int *, void (*)(void *));
typedef int (*setspecific_fn)(unsigned int, const void *);

static volatile unsigned char gs_entry_taken[GS_LDT_LAST + 1];
static volatile int thread_creation_lock;
static int ldt_segments_on;
static unsigned short initial_gs_selector;
static unsigned int gs_entry_key;
static syscall_fn next_syscall;
static pthread_create_fn next_pthread_create;
static setspecific_fn set_specific;

static int system_call3(int number, unsigned long a, unsigned long b, unsigned long c)
{
    int result;
    __asm__ volatile("int $0x80" : "=a"(result) : "0"(number), "b"(a), "c"(b), "d"(c) : "memory");
    return result;
}

/* Moves the calling thread's %gs to a free LDT entry with the same base;
   returns the entry, or 0 when none could be had. */
static int move_gs_to_ldt(void)
{
    struct user_desc_i386 descriptor;
    unsigned int base, entry;
    unsigned short selector;
    __asm__ volatile("movl %%gs:0,%0" : "=r"(base));
    for (entry = GS_LDT_FIRST; entry <= GS_LDT_LAST; entry++)
        if (!gs_entry_taken[entry] && !__sync_lock_test_and_set(&gs_entry_taken[entry], 1)) break;
    if (entry > GS_LDT_LAST) return 0;
    descriptor.entry_number = entry;
    descriptor.base_addr = base;
    descriptor.limit = 0xfffff;
    descriptor.flags = FLAT_DATA_DESCRIPTOR_FLAGS;
    if (system_call3(SYS_modify_ldt, 0x11, (unsigned long)&descriptor, sizeof descriptor) != 0) {
        gs_entry_taken[entry] = 0;
        return 0;
    }
    selector = (unsigned short)((entry << 3) | 7); /* LDT, privilege 3 */
    __asm__ volatile("movw %0,%%gs" : : "r"(selector) : "memory");
    return (int)entry;
}

static void release_gs_entry(void *entry_as_pointer)
{
    const unsigned int entry = (unsigned int)(unsigned long)entry_as_pointer;
    if (entry >= GS_LDT_FIRST && entry <= GS_LDT_LAST) gs_entry_taken[entry] = 0;
}

struct thread_start {
    void *(*function)(void *);
    void *argument;
};

static void *start_with_own_gs(void *start_as_pointer)
{
    const struct thread_start start = *(struct thread_start *)start_as_pointer;
    int entry;
    free(start_as_pointer);
    entry = move_gs_to_ldt();
    /* The key's destructor frees the entry when the thread ends. */
    if (entry && set_specific) set_specific(gs_entry_key, (void *)(unsigned long)entry);
    return start.function(start.argument);
}

/* glibc's clone(CLONE_SETTLS) takes the TLS descriptor's index from the
   caller's %gs, and qemu gives the child the caller's selector: so the call
   is made on the initial GDT entry, pointed at the caller's TLS block for the
   moment, one thread creation at a time. */
int pthread_create(void *thread, const void *attributes, void *(*function)(void *), void *argument)
{
    struct thread_start *start;
    struct user_desc_i386 descriptor;
    unsigned short own_selector;
    int status;
    if (!next_pthread_create) next_pthread_create = NEXT("pthread_create", pthread_create_fn);
    if (!ldt_segments_on || !(start = (struct thread_start *)malloc(sizeof *start)))
        return next_pthread_create(thread, attributes, function, argument);
    start->function = function;
    start->argument = argument;
    while (__sync_lock_test_and_set(&thread_creation_lock, 1)) system_call3(SYS_sched_yield, 0, 0, 0);
    __asm__ volatile("movw %%gs,%0" : "=r"(own_selector));
    __asm__ volatile("movl %%gs:0,%0" : "=r"(descriptor.base_addr));
    descriptor.entry_number = initial_gs_selector >> 3;
    descriptor.limit = 0xfffff;
    descriptor.flags = FLAT_DATA_DESCRIPTOR_FLAGS;
    system_call3(SYS_set_thread_area, (unsigned long)&descriptor, 0, 0);
    __asm__ volatile("movw %0,%%gs" : : "r"(initial_gs_selector) : "memory");
    status = next_pthread_create(thread, attributes, start_with_own_gs, start);
    __asm__ volatile("movw %0,%%gs" : : "r"(own_selector) : "memory");
    __sync_lock_release(&thread_creation_lock);
    if (status != 0) free(start);
    return status;
}

/* Wine calls set_thread_area through syscall(); refusing it sends Wine to
   its LDT fallback for %fs. */
long syscall(long number, long a, long b, long c, long d, long e, long f)
{
    if (!next_syscall) next_syscall = NEXT("syscall", syscall_fn);
    if (number == SYS_set_thread_area && ldt_segments_on) {
        *__errno_location() = ENOSYS;
        return -1;
    }
    return next_syscall(number, a, b, c, d, e, f);
}

__attribute__((constructor))
static void start_ldt_segments(void)
{
    key_create_fn key_create;
    __asm__ volatile("movw %%gs,%0" : "=r"(initial_gs_selector));
    /* Expected: glibc's TLS in a GDT entry. Anything else is left alone. */
    if (initial_gs_selector == 0 || (initial_gs_selector & 4)) return;
    if (!move_gs_to_ldt()) return;
    ldt_segments_on = 1;
    /* Wine allocates each thread's %fs in the LDT only if %fs is not already
       on a GDT entry. */
    __asm__ volatile("movw %0,%%fs" : : "r"((unsigned short)0));
    key_create = NEXT("pthread_key_create", key_create_fn);
    set_specific = NEXT("pthread_setspecific", setspecific_fn);
    if (!key_create || key_create(&gs_entry_key, release_gs_entry) != 0) set_specific = 0;
}
