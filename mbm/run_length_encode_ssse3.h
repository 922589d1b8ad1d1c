// The 12-bit coding's short stretches written with SSSE3 byte shuffles,
// built in a file of their own with those instructions enabled (x86
// processors only) and taken only when `ssse3KernelsAvailable()`. They give
// the same bytes as the encoder's other paths.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mbm/ssse3_support.h"

namespace plakt {

// Coding 2, eight words at a time from word `i` of `p` (`words` of them),
// where a stretch of equal words starts: each stretch that ends there goes
// to `out` as one word (its value's 12 bits, its length - 1 in the top
// four), and `out` moves past them. Stops before a stretch of more than 16
// words, and where fewer than nine words are left from the next eight;
// returns where the stretch left open starts. Writes up to 16 bytes past
// the words given out, and never more than the plain bytes taken plus 16.
size_t putTwelveBitGroupsSsse3(uint8_t*& out, const uint8_t* p, size_t i, size_t words);

}  // namespace plakt
