// A failed property in a harness: print what broke and abort, which libFuzzer
// reports as a crash (saving the input) and which fails the replay test.
#pragma once

#include <cstdio>
#include <cstdlib>

#define HARNESS_CHECK(condition)                                                      \
    do {                                                                              \
        if (!(condition)) {                                                           \
            std::fprintf(stderr, "%s:%d: harness check failed: %s\n", __FILE__, __LINE__, \
                         #condition);                                                 \
            std::abort();                                                             \
        }                                                                             \
    } while (0)
