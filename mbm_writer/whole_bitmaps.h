// Whole-bitmap references for the tests, the fuzzers and the benchmarks:
// the run-length decoders over whole buffers, a bitmap's BMP image written
// from memory, and a file's count; with the whole-bitmap reading and the
// per-pixel colour (mbm/bitmap_loader.h, image/read_pixel.h, outside the
// module too; the page's EPOC pictures still use them), and a row reader
// pulled in bands into one buffer. They are references and conveniences
// that the library's rows are checked against; the module and plakt-cli
// never use them (nothing in libplakt.so or plakt.spi holds them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/read_pixel.h"
#include "image/rgb.h"
#include "mbm/bitmap_loader.h"
#include "mbm/bitmap.h"
#include "mbm/bitmap_record.h"
#include "mbm/source_reader.h"
#include "mbm/reader_status.h"
#include "plakt/plakt.h"

namespace plakt {


// Every row a started row reader has left in `format`, pulled `band` rows
// at a time into a buffer of that many rows, laid out in `out` as one pull
// of the whole height lays them (BMP rows bottom-up); rows of no bytes are
// pulled all at once. The status the pulls end with.
Status pullRowsInBands(Rows& rows, RowFormat format, uint32_t band, std::vector<uint8_t>& out);

// Opens the file at `path` and reads its count. `entriesInFile`, when asked
// for, receives entriesInSource for the file.
ReaderStatus countBitmaps(const char* path, int32_t& count, int32_t* entriesInFile = nullptr);

// Each coding over a whole input into a whole output, strict: kStatusOk
// only when input and output end together; bytes no unit reached are 0xFF.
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

// The decoder of a coding, or null for a value outside 1 ... 6.
RunLengthDecoder decoderFor(int32_t coding);

// Expands the stored data of a compressed bitmap held whole in memory
// (`storedLength` bytes in `pixels`) into plain scanlines, for tools and
// tests. After checkCodedSize passes, `pixels` becomes the decoded buffer
// (also on a decoding failure) and `working.compression` 0; otherwise the
// bitmap is left as it was.
ReaderStatus decompressBitmap(LoadedBitmap& bitmap, size_t storedLength);

// The whole image of a bitmap held in memory (plain scanlines, `working`
// header): the same path as extraction, for tools and tests. Returns
// kStatusOutOfMemory, writing nothing, when the dimensions have no image or
// it does not fit `capacity`.
ReaderStatus writeBmpImage(const LoadedBitmap& bitmap, uint8_t* destination, size_t capacity);

}  // namespace plakt
