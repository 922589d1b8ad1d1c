/*
 * Keeps the one loaded module and its load status in file-scope state and forwards each export
 * wrapper to the module's function pointer through checkedCall. loadModuleUnderTest has to run
 * before any wrapper is called. It records the path and any load error, then makes the
 * first-contact calls before anything else. On 32-bit x86 Windows, checkedCall pushes the
 * arguments through an assembly thunk and counts every call that leaves the stack pointer moved.
 * Elsewhere it calls the export directly. HostTest clears that count in SetUp and requires it to
 * be zero in TearDown.
 */
#include "tests/host/module_under_test.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

#ifdef _WIN32
#include <windows.h>
#endif

namespace plakt::hosttest {

using namespace plakt::host;

namespace {

LoadedModule loadedModule;
bool isLoaded = false;
// Holds a preset message, so a run that never loaded the module still tells each test why it
// failed.
std::string loadError = "the module was not loaded";
std::string loadedPath;
FirstContact first;
// Atomic, so takeStackMismatches may be called from several threads.
std::atomic<int32_t> stackMismatches{0};

#if defined(_WIN32) && defined(__i386__)
// Pushes `count` 32-bit arguments (the last first), calls `fn` and stores its
// result; returns the bytes the call left on the stack. A stdcall callee
// removes its own arguments, so a correct export leaves 0. Written in
// assembly so that no compiler adjustment of the stack hides a difference.
extern "C" int32_t callCountingStack(void* fn, const uint32_t* args, uint32_t count, int32_t* result)
    asm("plakt_call_counting_stack");
// ebx keeps esp from before the pushes, so afterwards eax = ebx - esp is the number of bytes still
// on the stack. Restoring esp from ebx then drops them whatever the callee did. With four
// arguments, a callee that leaves them gives 16, and a stdcall callee gives 0.
asm(R"(
    .text
    .globl plakt_call_counting_stack
plakt_call_counting_stack:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    movl %esp, %ebx
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  call *8(%ebp)
    movl 20(%ebp), %ecx
    movl %eax, (%ecx)
    movl %ebx, %eax
    subl %esp, %eax
    movl %ebx, %esp
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

template <typename T>
uint32_t word(T value) {
    // Each argument becomes one 32-bit word: pointers go through uintptr_t, which is 32 bits on
    // this target, and integers are cast directly.
    if constexpr (std::is_pointer_v<T>)
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
    else
        return static_cast<uint32_t>(value);
}

template <typename Fn, typename... Args>
int32_t checkedCall(Fn fn, Args... args) {
    // The words keep declaration order; the thunk pushes them from the last down.
    const uint32_t words[] = {word(args)...};
    int32_t result = 0;
    const int32_t leftover =
        callCountingStack(reinterpret_cast<void*>(fn), words, sizeof...(Args), &result);
    // Only the fact of a mismatch is counted; the number of leftover bytes is dropped.
    if (leftover != 0) ++stackMismatches;
    return result;
}
#else
template <typename Fn, typename... Args>
int32_t checkedCall(Fn fn, Args... args) {
    // Without the thunk there is no stack check, so the mismatch count stays 0.
    return fn(args...);
}
#endif

}  // namespace

#if defined(_WIN32) && defined(__i386__)
int32_t stackLeftoverOf(void* fn, const uint32_t* args, uint32_t count, int32_t* result) {
    return callCountingStack(fn, args, count, result);
}
#endif

bool loadModuleUnderTest(const std::string& path) {
    loadedPath = path;
    isLoaded = loadModule(path, loadedModule, loadError);
    if (!isLoaded) return false;
    // No other export may run first: the module has no initialisation call.
    first.infoLength = getPluginInfo(0, first.info, sizeof(first.info));
    first.supported = isSupported("first.MBM", 0);
    // Taking the count here clears it, so mismatches from the first contact are kept apart from
    // those of the first test.
    first.stackLeftover = takeStackMismatches();
    return true;
}

void unloadModuleUnderTest() {
    unloadModule(loadedModule);
    // With isLoaded false, every later HostTest::SetUp fails with loadError.
    isLoaded = false;
}

const FirstContact& firstContact() { return first; }

const std::string& moduleUnderTestPath() { return loadedPath; }

int32_t getPluginInfo(int32_t infoNo, char* buf, int32_t bufLen) {
    return checkedCall(loadedModule.getPluginInfo, infoNo, buf, bufLen);
}

int32_t isSupported(const char* fileName, uint32_t data) {
    return checkedCall(loadedModule.isSupported, fileName, data);
}

int32_t getArchiveInfo(const char* buf, int32_t len, uint32_t flag, PlaktHandle* infoHandle) {
    return checkedCall(loadedModule.getArchiveInfo, buf, len, flag, infoHandle);
}

int32_t getFileInfo(const char* buf, int32_t len, const char* fileName, uint32_t flag, EntryInfo* info) {
    return checkedCall(loadedModule.getFileInfo, buf, len, fileName, flag, info);
}

int32_t getFile(const char* src, int32_t len, PlaktHandle* dest, uint32_t flag, ProgressCallback progress,
                int32_t userData) {
    return checkedCall(loadedModule.getFile, src, len, dest, flag, progress, userData);
}

int32_t takeStackMismatches() { return stackMismatches.exchange(0); }

void releaseHandedBlock(PlaktHandle block, size_t expectedSize) {
    // ASSERT_NE returns from this void function on null, so LocalSize and releaseBlock never see a
    // null block.
    ASSERT_NE(block, nullptr);
#ifdef _WIN32
    EXPECT_GE(LocalSize(block), expectedSize) << "the block is smaller than the host was told";
#else
    (void)expectedSize;
#endif
    EXPECT_TRUE(releaseBlock(block)) << "the host cannot release the block";
}

void HostTest::SetUp() {
    ASSERT_TRUE(isLoaded) << loadError;
    // Discards mismatches left by earlier calls, so TearDown judges only this test's calls.
    takeStackMismatches();
}

void HostTest::TearDown() {
    EXPECT_EQ(takeStackMismatches(), 0) << "an export did not remove its own arguments from the stack";
}

}  // namespace plakt::hosttest
