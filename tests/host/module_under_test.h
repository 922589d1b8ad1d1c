// The module as the suite drives it: loaded once per process by file name,
// and called only through its five exports. On 32-bit Windows every call
// also checks that the export removed its own arguments from the stack, and
// every block handed over is checked to be a LocalAlloc block of the size the
// host was promised.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "loader/loaded_module.h"

namespace plakt::hosttest {

// What the first two calls after loading returned: GetPluginInfo(0) into a
// 16-byte buffer, then IsSupported for an .mbm name. Made before any other
// export is called.
struct FirstContact {
    int32_t infoLength = -1;
    char info[16] = {};
    int32_t supported = -1;
    int32_t stackLeftover = 0;  // bytes the two calls left on the stack
};

// Loads the module at `path` and makes the first-contact calls. False, with
// the reason kept for every test to report, when it cannot be loaded.
bool loadModuleUnderTest(const std::string& path);
void unloadModuleUnderTest();
const FirstContact& firstContact();
// The file the module was loaded from.
const std::string& moduleUnderTestPath();

// The five exports. On 32-bit Windows each call goes through a thunk that
// compares the stack pointer before and after; a difference is counted.
int32_t getPluginInfo(int32_t infoNo, char* buf, int32_t bufLen);
int32_t isSupported(const char* fileName, uint32_t data);
int32_t getArchiveInfo(const char* buf, int32_t len, uint32_t flag, PlaktHandle* infoHandle);
int32_t getFileInfo(const char* buf, int32_t len, const char* fileName, uint32_t flag, EntryInfo* info);
int32_t getFile(const char* src, int32_t len, PlaktHandle* dest, uint32_t flag, ProgressCallback progress,
                int32_t userData);

// Export calls since the last reset that did not leave the stack pointer
// where it was (always 0 natively). Safe to call from several threads.
int32_t takeStackMismatches();

#if defined(_WIN32) && defined(__i386__)
// Calls `fn` with `count` 32-bit arguments pushed as the C compilers do
// (the last first), stores its result and returns the bytes the call left
// on the stack: 0 for a function that removes its own arguments.
int32_t stackLeftoverOf(void* fn, const uint32_t* args, uint32_t count, int32_t* result);
#endif

// Releases a block the module handed over with releaseBlock. On Windows it
// first checks that the block holds at least `expectedSize` bytes
// (LocalSize), and the release must succeed.
void releaseHandedBlock(PlaktHandle block, size_t expectedSize);

// Names parameterised cases after their `name` field.
struct CaseName {
    template <typename T>
    std::string operator()(const ::testing::TestParamInfo<T>& param) const {
        return param.param.name;
    }
};

// Base of every test: the module is loaded, and no export call of the test
// may disturb the stack.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace plakt::hosttest
