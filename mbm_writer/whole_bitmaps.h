// Whole-bitmap reading for the tests, the fuzzers and the benchmarks: a
// bitmap decoded whole into memory, the run-length decoders over whole
// buffers, the per-pixel colour of a plain bitmap, its BMP image written
// from memory, and a file's count. They are references and conveniences
// that the library's rows are checked against; the module and plakt-cli
// never use them (nothing in libplakt.so or plakt.spi holds them).
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/rgb.h"
#include "mbm/bitmap.h"
#include "mbm/bitmap_record.h"
#include "mbm/source_reader.h"
#include "mbm/reader_status.h"

namespace plakt {

// Receives the plain scanline bytes of a bitmap in order, in pieces. Every
// piece but the last holds a whole multiple of `granule` bytes, so that a
// piece never ends inside a pixel of a depth whose pixels are 2 to 4 bytes.
struct ScanlineSink {
    void (*take)(void* context, const uint8_t* bytes, size_t count) = nullptr;
    void* context = nullptr;
    size_t granule = 1;
};

// Decodes coded data whose size checkCodedSize gave as `decodedBytes`,
// handing every decoded byte to `sink`; `window` holds `windowCapacity`
// bytes, at least kLongestUnitOutput + 32. On kStatusBadCodedData the bytes
// decoded so far have been handed on.
ReaderStatus decodeCodedData(SourceReader& reader, const BitmapRecord& record, uint64_t decodedBytes,
                             uint8_t* window, size_t windowCapacity, const ScanlineSink& sink);

// Hands the first min(`neededBytes`, data length) bytes of plain data to
// `sink`, straight from the reader's buffer: bytes the image does not need
// are never read. kStatusFileChanged or kStatusReadFailed if the file comes up short.
ReaderStatus streamPlainData(SourceReader& reader, const BitmapRecord& record, uint64_t neededBytes,
                             const ScanlineSink& sink);

// Opens `path`, follows the directory to bitmap `index` and reads its data,
// decoded into plain scanlines if it is coded: `stored` is the header as
// read, `working` describes `pixels` (compression 0). The file is closed
// before returning. Whatever the status, the caller owns what `bitmap` holds
// afterwards; `bitmap` must not hold a buffer on entry.
ReaderStatus readBitmap(const char* path, int32_t index, LoadedBitmap& bitmap);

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

// The colour at column x, row y (row 0 at the top) of a bitmap whose
// `working` header is plain and whose width and height are at least 1.
// Coordinates wrap around the bitmap's size. Bytes past the end of `pixels`
// (plain data stored shorter than its rows) read as zero. Depths the format
// does not define read as black.
Rgb readPixel(const LoadedBitmap& bitmap, int32_t x, int32_t y);

// The whole image of a bitmap held in memory (plain scanlines, `working`
// header): the same path as extraction, for tools and tests. Returns
// kStatusOutOfMemory, writing nothing, when the dimensions have no image or
// it does not fit `capacity`.
ReaderStatus writeBmpImage(const LoadedBitmap& bitmap, uint8_t* destination, size_t capacity);

}  // namespace plakt
