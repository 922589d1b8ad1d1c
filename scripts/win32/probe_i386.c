/* The smallest 32-bit x86 Linux program: it exits with status 42 and nothing
   else, through the i386 system call gate, without any library. setup.sh and
   run.sh build it with `gcc -m32 -nostdlib -static` and run it to learn
   whether this machine executes 32-bit code, natively or through an emulator
   registered with binfmt_misc; Wine's 32-bit half needs one of the two. */
void _start(void)
{
    __asm__ volatile("int $0x80" : : "a"(1) /* exit */, "b"(42));
    for (;;) {
    }
}
