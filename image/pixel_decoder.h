// What one pixel of a plain (decoded) bitmap looks like, for every depth.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/rgb.h"
#include "mbm/bitmap.h"

namespace plakt {

// The colour at column x, row y (row 0 at the top) of a bitmap whose
// `working` header is plain and whose width and height are at least 1.
// Coordinates wrap around the bitmap's size. Bytes past the end of `pixels`
// (plain data stored shorter than its rows) read as zero. Depths the format
// does not define read as black.
Rgb readPixel(const LoadedBitmap& bitmap, int32_t x, int32_t y);

// Bytes of a row that its `width` pixels occupy (without the row padding).
int64_t rowPixelBytes(int32_t width, int32_t bitsPerPixel);

// Converts the first `width` pixels of one plain row (or of a piece of a row
// that starts on a byte holding whole pixels), which must hold
// rowPixelBytes(width, bitsPerPixel) bytes, into blue-green-red triples.
// Gives the same colours as readPixel, a whole row at a time.
void convertRowToBgr(const uint8_t* row, size_t width, int32_t bitsPerPixel, int32_t colourFlag,
                     uint8_t* bgr);

}  // namespace plakt
