// Encoders for the six run-length codings of MBM pixel data (the decoders
// are in run_length.h), shaped as the Symbian SDK's converter codes them so
// that files it wrote can be written again byte for byte:
//
// - coding 1 (bytes): a run needs three equal bytes; the last
//   max(size / 64, 4) bytes of the image always go out as literals;
// - codings 3 to 6: a run needs two equal units (16-bit words, 3-byte
//   pixels, 32-bit pixels of which coding 5 stores only the first three
//   bytes, 32-bit pixels with alpha);
// - coding 2: every stretch of equal 12-bit values, sixteen to a word.
//
// Runs and literals longer than 128 units are split into pieces of 128.
// With `onlyWhenItPays`, an encoder gives up as soon as its output grows
// past the share of the plain size that makes coding worth it: 3/4 for
// coding 1, 7/8 for codings 3 to 6, as the converter decides it (it checks
// after each run or literal, and coding 1 once more before its tail).
// Coding 2 is always kept.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mbm/reader_status.h"

namespace plakt {

// The most bytes encodeRunLength can write for `plainBytes` bytes of plain
// scanlines of any coding.
uint64_t encodedCapacity(uint64_t plainBytes);

// The bytes of a plain unit of `coding` (1, 2, 2, 3, 4, 4), 0 for any other.
uint32_t plainUnitBytes(int32_t coding);

struct EncodeResult {
    ReaderStatus status = kStatusOk;
    bool paid = true;    // false: onlyWhenItPays and the output grew too long
    size_t written = 0;  // bytes of coded data in `out`
};

// Codes `plainBytes` bytes of plain scanlines into `out`, which must hold
// encodedCapacity(plainBytes) bytes. `plainBytes` must be a whole number of
// the coding's plain units. kStatusBadArgument for a coding outside 1 ... 6
// or a size that is not whole units.
EncodeResult encodeRunLength(int32_t coding, const uint8_t* plain, size_t plainBytes, bool onlyWhenItPays,
                             uint8_t* out, size_t outCapacity);

}  // namespace plakt
