// Watches the sizes the process asks the allocator for, so that a test can
// show that hostile header values are refused before anything of their size
// is allocated. Needs the sanitizer runtime's allocation hooks; without them
// `available()` is false, tests check the status alone, and the probe says so
// in the test's output and its XML record, so that the missing expectations
// never pass unseen.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
#define PLAKT_ALLOCATION_PROBE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLAKT_ALLOCATION_PROBE 1
#endif
#endif

#ifdef PLAKT_ALLOCATION_PROBE
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*mallocHook)(const volatile void*, size_t), void (*freeHook)(const volatile void*));
#endif

namespace plakt::testing {

class AllocationProbe {
public:
    // Starts watching; the largest request made from now on is recorded.
    AllocationProbe() {
#ifdef PLAKT_ALLOCATION_PROBE
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
        available_ = installed;
#endif
        largest() = 0;
        if (!available_) {
            ::testing::Test::RecordProperty("allocation_probe", "unavailable: allocation sizes not checked");
            std::fprintf(stderr, "[   NOTE   ] no allocation hooks in this build (sanitizers off): the "
                                 "allocation-size expectations of this test are not checked\n");
        }
    }

    bool available() const { return available_; }
    size_t largestRequest() const { return largest(); }

private:
    static size_t& largest() {
        static size_t value = 0;
        return value;
    }
    static void onMalloc(const volatile void*, size_t size) {
        if (size > largest()) largest() = size;
    }
    static void onFree(const volatile void*) {}

    bool available_ = false;
};

}  // namespace plakt::testing
