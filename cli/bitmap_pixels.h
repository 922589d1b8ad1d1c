// The pixels plakt-cli reads itself through the core library, for what the
// module's 24-bit BMP cannot carry: the alpha of 32-bit bitmaps and the grey
// levels of masks. Every call into the core for pixels is in this file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plakt::cli {

// A decoded image, top row first, four bytes per pixel: red, green, blue and
// alpha as the bitmap stores it (straight or premultiplied).
struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

// Bitmap `index` of `path` (as the core opens it), a 32-bit bitmap: its
// colours and its fourth byte as alpha. False with the core's sentence when it
// cannot be read.
bool readColoursWithAlpha(const char* path, int32_t index, RgbaImage& image, std::string& reason);

// Bitmap `index` as grey levels, one byte per pixel, top row first (1-bit:
// 0 or 255). False with the core's sentence when it cannot be read.
bool readGreyLevels(const char* path, int32_t index, uint32_t& width, uint32_t& height,
                    std::vector<uint8_t>& levels, std::string& reason);

}  // namespace plakt::cli
