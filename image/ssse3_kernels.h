// Pixel loops written with SSSE3 byte shuffles. They are built in a file of
// their own with those instructions enabled (x86 processors only) and taken
// only when `ssse3KernelsAvailable()`: the rest of the module is built for
// any processor of its architecture. Each kernel reads exactly its input
// bytes and writes exactly its output bytes, as the scalar code does, and
// gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mbm/ssse3_support.h"

namespace plakt {

// `groups` groups of eight little-endian 12-bit pixels (16 bytes each) as
// BGR bytes (24 each).
void convertTwelveBitGroupsSsse3(const uint8_t* in, size_t groups, uint8_t* out);

// The same for 16-bit pixels.
void convertSixteenBitGroupsSsse3(const uint8_t* in, size_t groups, uint8_t* out);

// Coding 2's words in groups of eight while all eight are runs of one pixel
// (their top four bits 0), at most `groups` groups: returns how many it
// converted.
size_t convertTwelveBitSinglesSsse3(const uint8_t* in, size_t groups, uint8_t* out);

// `groups` groups of four 4-byte pixels (16 bytes each) as the first three
// bytes of each pixel (12 each).
void dropFourthBytesSsse3(const uint8_t* in, size_t groups, uint8_t* out);

// `groups` groups of four pixels, each group's bytes shuffled into 16 by
// `order` (an index into the group's first 16 bytes, or 0x80 for a zero
// byte) and or-ed with `fill` in every 4 bytes: groups `inStep` bytes apart
// in, `outStep` apart out. Reads and writes 16 bytes a group, so each group
// needs 16 bytes of room both ways, past its own bytes where a step is
// shorter; `out` may be `in` when both steps are 16. For pixels turned
// between RGBA and blue-green-red order.
void shufflePixelGroupsSsse3(const uint8_t* in, size_t inStep, size_t groups, const uint8_t order[16], uint32_t fill,
                             uint8_t* out, size_t outStep);

// `groups` groups of sixteen grey levels, one byte each, as BGR bytes (each
// level three times, 48 bytes a group).
void tripleGreyLevelsSsse3(const uint8_t* in, size_t groups, uint8_t* out);

}  // namespace plakt
