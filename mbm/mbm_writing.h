// Writing MBM files a record at a time, each record's plain scanlines
// pulled from the caller a band at a time and stored plain or run-length
// coded: no record, plain or coded, is ever held whole, whatever the
// bitmap's size.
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
// Every size is checked against kLargestBlock before it is written, in
// 64-bit arithmetic, so no width, height or count can wrap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mbm/bitmap.h"
#include "mbm/byte_buffer.h"
#include "mbm/container.h"
#include "mbm/reader_status.h"
#include "mbm/run_length_encode.h"

namespace plakt {

// How a bitmap's data is to be stored.
enum class StoreAs {
    Plain,            // coding 0
    CodedIfItPays,    // the coding, kept only when it pays as the converter decides
    Coded,            // the coding, whatever its size
};

// The header fields of one bitmap to be written.
struct PlainBitmap {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    int32_t colourFlag = 0;   // 1: palette colour at 4 and 8 bits; 2: 32-bit with alpha
    int32_t twipsWidth = 0;
    int32_t twipsHeight = 0;
    int32_t paletteEntries = 0;
};

// The coding that goes with a depth: 1 for 1 to 8 bits, 2 for 12, 3 for 16,
// 4 for 24, 5 for 32 (6 when `colourFlag` says alpha); 0 for other depths.
int32_t codingForDepth(int32_t bitsPerPixel, int32_t colourFlag);

// The bitmap that `header` describes: its sides, depth, colour flag, twips
// and palette entries.
PlainBitmap plainBitmapOf(const BitmapHeader& header);

// The display mode a ROM record names for a depth (and colour flag).
int32_t romDisplayMode(int32_t bitsPerPixel, int32_t colourFlag);

// Each record's scanlines are pulled from the caller a band at a time: no
// record, plain or coded, is ever held whole, whatever the bitmap's size.
//
// A record's stored size is known only once its data is coded, so the
// fields that depend on it (the record's header, the file store's directory
// offset, the ROM image's offset table) go out as zeros first and are
// written again when known: the sink writes at any offset it has written
// before, as a temporary file does.
//
// A coding kept only when it pays is given up as soon as its output grows
// past the share (see run_length_encode.h); the record is then written again
// plain over what was coded, from its top row, so the scanline source is
// asked for its rows a second time. What was coded may have reached past
// the plain data's end: finishing the file tells the sink where it ends.

// Writes `count` bytes at `offset`: at the end of what it holds, or over
// bytes it wrote before. Called once with no bytes (`bytes` null, `count`
// 0) when the file is finished: `offset` is then its length, and the sink
// drops whatever it holds past it. False stops the writing.
using PlacedSink = bool (*)(void* context, uint64_t offset, const uint8_t* bytes, size_t count);

// Gives the next `rows` plain scanlines of the record being written,
// scanlineStride(width, bitsPerPixel) bytes each, into `scanlines`.
// `fromTop` is true on the first call for a record, and again when the
// record is written a second time: the rows start at the top row. False
// stops the writing: why is the caller's to keep.
using ScanlineSource = bool (*)(void* context, bool fromTop, uint8_t* scanlines, uint32_t rows);

// Scanlines that are in memory already, as a ScanlineSource.
struct MemoryScanlines {
    const uint8_t* bytes = nullptr;  // every row, top row first
    size_t stride = 0;               // the bytes of a row
    size_t next = 0;                 // the row the next call gives
};
bool memoryScanlines(void* context, bool fromTop, uint8_t* scanlines, uint32_t rows);

struct MbmFileWriter {
    MbmLayout layout = MbmLayout::FileStore;
    PlacedSink sink = nullptr;
    void* context = nullptr;
    uint32_t count = 0;      // the records the file will hold
    uint32_t written = 0;    // the records written so far
    uint64_t end = 0;        // the bytes written so far
    ByteBuffer offsets;      // each written record's offset, 4 bytes a record
    ByteBuffer window;       // the record's scanlines on their way to the encoder
    ByteBuffer coded;        // coded bytes on their way to the sink
};

// Starts a file of `count` records in `layout`. kStatusBadArgument without
// a sink; kStatusTooLarge for a count whose directory alone would pass
// kLargestBlock; kStatusCannotOpen when the sink refuses bytes.
ReaderStatus startMbmFile(MbmFileWriter& writer, MbmLayout layout, uint32_t count, PlacedSink sink, void* context);

// Writes the next record: `bitmap` gives its header fields, `source` its
// scanlines, `coding` (0 ... 6) applied as
// `storeAs` says. `stored`, when given, receives the header as written (its
// compression says whether the coding was kept). kStatusBadArgument when
// the depth is not one of 1, 2, 4, 8, 12, 16, 24, 32, a side is below 1, the
// coding is out of range or `count` records were written already;
// kStatusTooLarge when the record's plain data or the file would pass
// kLargestBlock; kStatusReadFailed when the source fails;
// kStatusCannotOpen when the sink refuses bytes; kStatusOutOfMemory when
// memory runs out. After a failure the file is not to be finished.
ReaderStatus writeRecord(MbmFileWriter& writer, const PlainBitmap& bitmap, int32_t coding, StoreAs storeAs,
                         ScanlineSource source, void* sourceContext, BitmapHeader* stored = nullptr);

// Writes what points at the records (the directory, or the ROM image's
// offset table). kStatusBadArgument when fewer records than `count` were
// written; kStatusTooLarge, kStatusCannotOpen as above.
ReaderStatus finishMbmFile(MbmFileWriter& writer);

}  // namespace plakt
