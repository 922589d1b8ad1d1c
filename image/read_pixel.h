// The colour of one pixel of a plain (decoded) bitmap, for every depth: the
// per-pixel reference that the row conversion is tested against, and what
// plakt-cli's EPOC pictures are read with. Not part of the module.
#pragma once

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

}  // namespace plakt
