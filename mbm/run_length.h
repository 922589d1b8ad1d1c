// The six run-length codings of MBM pixel data.
//
// Codings 1 and 3 to 6 share one control byte c (signed): 0 ... 127 is a run,
// one unit written c + 1 times; -128 ... -1 is a literal, -c units copied in
// order. They differ in the unit: 1 byte (1), a 16-bit word (3), 3 bytes (4),
// 3 bytes stored into 4-byte slots whose fourth byte stays 0xFF (5), 4 bytes
// (6). Coding 2 has no control byte: each little-endian 16-bit word w writes
// the 12-bit value w & 0xFFF as (w >> 12) + 1 output words.
//
// Every decoder is strict: it succeeds only when input and output end
// together, and stops with kStatusBadCodedData as soon as a unit would cross
// either end. On every path the bytes no unit reached are left as 0xFF. No
// byte outside either buffer is read or written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mbm/bitmap.h"
#include "mbm/reader_status.h"

namespace plakt {

enum RunLengthCoding : int32_t {
    kCodingBytes = 1,
    kCodingTwelveBitWords = 2,
    kCodingSixteenBitWords = 3,
    kCodingTwentyFourBitPixels = 4,
    kCodingThirtyTwoBitNoAlpha = 5,
    kCodingThirtyTwoBitWithAlpha = 6,
};

using RunLengthDecoder = ReaderStatus (*)(const uint8_t* input, size_t inputLength,
                                          uint8_t* output, size_t outputLength);

ReaderStatus decodeByteRuns(const uint8_t* input, size_t inputLength, uint8_t* output,
                            size_t outputLength);
// Both extents are taken as whole 16-bit words; an odd last byte on either
// side is outside the coded range.
ReaderStatus decodeTwelveBitWords(const uint8_t* input, size_t inputLength, uint8_t* output,
                                  size_t outputLength);
// The output is taken as whole 16-bit words; the input as all its bytes.
ReaderStatus decodeSixteenBitWords(const uint8_t* input, size_t inputLength, uint8_t* output,
                                   size_t outputLength);
ReaderStatus decodeTwentyFourBitPixels(const uint8_t* input, size_t inputLength, uint8_t* output,
                                       size_t outputLength);
ReaderStatus decodeThirtyTwoBitNoAlpha(const uint8_t* input, size_t inputLength, uint8_t* output,
                                       size_t outputLength);
ReaderStatus decodeThirtyTwoBitWithAlpha(const uint8_t* input, size_t inputLength,
                                         uint8_t* output, size_t outputLength);

// A short name for a `compression` value, as tools show it: "none" for 0,
// "rle-byte", "rle-12bit", "rle-16bit", "rle-24bit", "rle-32bit" and
// "rle-32bit-alpha" for 1 ... 6; null for any other value.
const char* codingName(int32_t compression);

// The decoder of a coding, or null for a value outside 1 ... 6.
RunLengthDecoder decoderFor(int32_t coding);

// The most output that `inputLength` bytes of `coding` can expand to.
uint64_t maxDecodedBytes(int32_t coding, uint64_t inputLength);

// Expands the stored data of a compressed bitmap (`storedLength` bytes in
// `pixels`) into plain scanlines. On success, and on a decoding failure found
// while decoding, `pixels` becomes the decoded buffer and `working` describes
// it (compression 0, bitmapSize grown by the decoded minus the stored
// length); `stored` is never touched. A bad coding, a decoded size that the
// stored bytes cannot possibly fill, or a buffer that cannot be allocated is
// found before allocating and leaves the bitmap as it was.
ReaderStatus decompressBitmap(LoadedBitmap& bitmap, size_t storedLength);

}  // namespace plakt
