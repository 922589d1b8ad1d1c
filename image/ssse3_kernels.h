// Pixel loops written with SSSE3 byte shuffles. They are built in a file of
// their own with those instructions enabled (x86 processors only) and taken
// only when `ssse3KernelsAvailable()`: the rest of the module is built for
// any processor of its architecture. Each kernel reads exactly its input
// bytes and writes exactly its output bytes, as the scalar code does, and
// gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plakt {

// True when the kernels are built into this module, the processor has SSSE3,
// and the environment variable PLAKT_NO_SSSE3 was unset or empty when the
// module was loaded (the test suites run once each way). Decided at load.
bool ssse3KernelsAvailable();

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

// `groups` groups of sixteen grey levels, one byte each, as BGR bytes (each
// level three times, 48 bytes a group).
void tripleGreyLevelsSsse3(const uint8_t* in, size_t groups, uint8_t* out);

}  // namespace plakt
