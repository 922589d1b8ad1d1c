// The bitmap header as stored in both container layouts, the in-memory form
// of a loaded bitmap, and the plain scanline layout.
#pragma once

#include <cstdint>

#include "mbm/byte_buffer.h"

namespace plakt {

// Forty bytes in the file: ten little-endian signed 32-bit integers.
struct BitmapHeader {
    int32_t bitmapSize;    // whole record as stored: header plus (possibly coded) data
    int32_t headerLength;  // header length as the file states it
    int32_t width;
    int32_t height;
    int32_t twipsWidth;   // carried, never used
    int32_t twipsHeight;  // carried, never used
    int32_t bitsPerPixel;
    int32_t colourFlag;      // 1: 4- and 8-bit pixels index the built-in palettes
    int32_t paletteEntries;  // carried, never used
    int32_t compression;     // 0 plain, 1 ... 6 run-length codings
};

inline constexpr uint32_t kBitmapHeaderBytes = 40;

// The largest block of memory any size in a file may ask for: stored data,
// decoded scanlines, a BMP image, a member list. Larger sizes are refused as
// an allocation that cannot be made, in every build, whether or not the
// size is ever allocated whole, so that the 32-bit module and a 64-bit build
// give the same answers.
inline constexpr uint64_t kLargestBlock = uint64_t{1} << 30;

// A ROM-image record wraps the header: 20 ignored bytes before it and 8 after,
// so its pixel data starts 68 bytes into the record.
inline constexpr uint32_t kRomRecordPrefixBytes = 20;
inline constexpr uint32_t kRomRecordBytes = 68;

BitmapHeader parseBitmapHeader(const uint8_t bytes[kBitmapHeaderBytes]);

struct LoadedBitmap {
    BitmapHeader stored = {};   // exactly as read from the file (for listing)
    BitmapHeader working = {};  // describes `pixels` (plain after decoding)
    ByteBuffer pixels;          // stored data, or after decoding the plain scanlines
};

// Row length in bytes of the plain scanline layout. Every row is padded to a
// multiple of 4 bytes, 24-bit rows to a multiple of 12 (four pixels). Depths
// the format does not define have no bytes at all. Computed in 64 bits so
// that widths near the 32-bit limit give the exact value; callers refuse
// results that do not fit their buffers.
int64_t scanlineStride(int32_t width, int32_t bitsPerPixel);

// Bytes of plain scanlines that a header describes: stride x height. May be
// negative or larger than any buffer for a hostile header.
int64_t plainImageBytes(const BitmapHeader& header);

}  // namespace plakt
