// Loaded bitmaps built in memory, for tests of the pixel decoder and the BMP
// writer that need exact bytes rather than a file.
#pragma once

#include <cstring>
#include <vector>

#include "mbm/bitmap.h"

namespace plakt::testing {

inline LoadedBitmap plainBitmap(int32_t width, int32_t height, int32_t bitsPerPixel,
                                int32_t colourFlag, const std::vector<uint8_t>& pixels) {
    LoadedBitmap bitmap;
    BitmapHeader h = {};
    h.bitmapSize = 40 + static_cast<int32_t>(pixels.size());
    h.headerLength = 40;
    h.width = width;
    h.height = height;
    h.bitsPerPixel = bitsPerPixel;
    h.colourFlag = colourFlag;
    bitmap.stored = h;
    bitmap.working = h;
    bitmap.pixels.allocate(pixels.size());
    if (!pixels.empty()) std::memcpy(bitmap.pixels.data(), pixels.data(), pixels.size());
    return bitmap;
}

}  // namespace plakt::testing
