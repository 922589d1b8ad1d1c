// The run-length encoders' short runs and literals written with AVX-512
// byte gathers, built in a file of their own with those instructions
// enabled (64-bit x86 only) and taken only when `avx512KernelsAvailable()`.
// They give the same bytes as the encoders' other paths.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mbm/avx512_support.h"

namespace plakt {

// Coding 2, 32 words at a time from word `i` of `p` (`words` of them), where
// a stretch of equal words starts: each stretch that ends there goes to
// `out` as one word (its value's 12 bits, its length - 1 in the top four),
// and `out` moves past them. Stops before a block with a stretch of more
// than 16 words, and where fewer than 33 words are left; returns where the
// stretch left open starts. Writes up to 64 bytes from where `out` was
// before the last block, and never past the plain bytes taken plus 64.
size_t putTwelveBitBlocksAvx512(uint8_t*& out, const uint8_t* p, size_t i, size_t words);

// Coding 1, in blocks of 64 bytes at fixed places from byte `i` of `p`,
// where a run or literal starts: every run (three or more equal bytes) and
// literal that ends before the last block's last start goes to `out`, which
// moves past them. A block is given out while the next one ends at
// `decideEnd` at most and the 128 bytes after that lie inside `size`, and no
// run or literal covers the next block whole; returns where the one left
// open starts. Writes up to 64 bytes past the bytes given out, which the
// output's capacity holds since so much of the window is left (see
// putBlockOfUnits in run_length_encode.cpp).
size_t putShortBytesAvx512(uint8_t*& out, const uint8_t* p, size_t i, size_t size, size_t decideEnd);

// Codings 3 to 6 (units of `UnitBytes`, of which the first `Compared` are
// stored: 2 2, 3 3, 4 3 and 4 4), in blocks of 64 units, as
// putShortBytesAvx512 for runs of two or more equal units: a block is given
// out while the window's `units` hold the next block, 64 units more and 64
// bytes more.
template <size_t UnitBytes, size_t Compared>
size_t putShortUnitsAvx512(uint8_t*& out, const uint8_t* p, size_t i, size_t units);

extern template size_t putShortUnitsAvx512<2, 2>(uint8_t*&, const uint8_t*, size_t, size_t);
extern template size_t putShortUnitsAvx512<3, 3>(uint8_t*&, const uint8_t*, size_t, size_t);
extern template size_t putShortUnitsAvx512<4, 3>(uint8_t*&, const uint8_t*, size_t, size_t);
extern template size_t putShortUnitsAvx512<4, 4>(uint8_t*&, const uint8_t*, size_t, size_t);

}  // namespace plakt
