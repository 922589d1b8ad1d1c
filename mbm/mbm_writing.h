// Writing MBM files: one bitmap's plain scanlines made into a stored record
// (plain or run-length coded), and records laid out in either layout.
//
// File store: UIDs 0x10000037, 0x10000042, 0, their checksum, the directory
//             offset; the records (40-byte header, data) one after another;
//             then the directory: the count and one offset per record.
// ROM image:  UID 0x10000041, the count, one offset per record; then the
//             records, each 68 bytes before its data (UID 0x10000040, the
//             display mode, two zero words, the scanline length, the 40-byte
//             header, a word 0xFFFFFFFF and the data offset 68), padded to
//             a multiple of 4 bytes.
//
// Every size is checked against kLargestBlock before anything is allocated
// or written, in 64-bit arithmetic, so no width, height or count can wrap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mbm/bitmap.h"
#include "mbm/byte_buffer.h"
#include "mbm/container.h"
#include "mbm/reader_status.h"

namespace plakt {

// How a bitmap's data is to be stored.
enum class StoreAs {
    Plain,            // coding 0
    CodedIfItPays,    // the coding, kept only when it pays as the converter decides
    Coded,            // the coding, whatever its size
};

// One bitmap to be written: its header fields and its plain scanlines
// (scanlineStride(width, bitsPerPixel) x height bytes, top row first).
struct PlainBitmap {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    int32_t colourFlag = 0;   // 1: palette colour at 4 and 8 bits; 2: 32-bit with alpha
    int32_t twipsWidth = 0;
    int32_t twipsHeight = 0;
    int32_t paletteEntries = 0;
    const uint8_t* scanlines = nullptr;
    size_t scanlineBytes = 0;
};

// The coding that goes with a depth: 1 for 1 to 8 bits, 2 for 12, 3 for 16,
// 4 for 24, 5 for 32 (6 when `colourFlag` says alpha); 0 for other depths.
int32_t codingForDepth(int32_t bitsPerPixel, int32_t colourFlag);

// A record ready to be laid out: the header as it will be stored and the
// stored data.
struct StoredBitmap {
    BitmapHeader header = {};
    ByteBuffer data;
    size_t dataBytes = 0;
};

// The bitmap that `header` describes (its sides, depth, colour flag, twips
// and palette entries) over `scanlineBytes` bytes of plain scanlines.
PlainBitmap plainBitmapOf(const BitmapHeader& header, const uint8_t* scanlines, size_t scanlineBytes);

// Makes the record of `bitmap`: `coding` (0 ... 6) applied as `storeAs`
// says (any coding on any depth, as the reader takes it). kStatusBadArgument
// when the depth is not one of 1, 2, 4, 8, 12, 16, 24, 32, a side is below 1,
// the scanline bytes are not exactly stride x height or the coding is out
// of range; kStatusOutOfMemory when the data would pass kLargestBlock or
// memory runs out.
ReaderStatus storeBitmap(const PlainBitmap& bitmap, int32_t coding, StoreAs storeAs, StoredBitmap& stored);

// The display mode a ROM record names for a depth (and colour flag).
int32_t romDisplayMode(int32_t bitsPerPixel, int32_t colourFlag);

// Receives the bytes of a file in order; false stops the writing.
using ByteSink = bool (*)(void* context, const uint8_t* bytes, size_t count);

// The length of the file `count` records make in `layout`;
// kStatusOutOfMemory when it would pass kLargestBlock.
ReaderStatus mbmFileBytes(MbmLayout layout, const StoredBitmap* bitmaps, size_t count, uint64_t& bytes);

// Writes the file through `sink`, first byte to last. kStatusOutOfMemory
// when it would pass kLargestBlock, kStatusCannotOpen when the sink refuses
// bytes (what it refused is the sink's to tell).
ReaderStatus writeMbm(MbmLayout layout, const StoredBitmap* bitmaps, size_t count, ByteSink sink, void* context);

}  // namespace plakt
