// Plain (decoded) rows of every depth converted to blue-green-red triples.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/rgb.h"
#include "mbm/bitmap.h"

namespace plakt {

// Bytes of a row that its `width` pixels occupy (without the row padding).
int64_t rowPixelBytes(int32_t width, int32_t bitsPerPixel);

// Converts the first `width` pixels of one plain row (or of a piece of a row
// that starts on a byte holding whole pixels), which must hold
// rowPixelBytes(width, bitsPerPixel) bytes, into blue-green-red triples.
// Gives the same colours as readPixel, a whole row at a time.
void convertRowToBgr(const uint8_t* row, size_t width, int32_t bitsPerPixel, int32_t colourFlag,
                     uint8_t* bgr);

}  // namespace plakt
