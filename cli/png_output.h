// PNG files from the module's BMP images and from images with alpha (native
// build, libpng).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/bitmap_pixels.h"
#include "cli/reading_side.h"

namespace plakt::cli {

// False in builds without libpng.
bool pngAvailable();

// Writes the module's image `bmp` (of `shape`) to `file` as an 8-bit RGB PNG.
bool writeRgbPng(const uint8_t* bmp, const ImageShape& shape, std::FILE* file, std::string& reason);

// Writes `image` (straight alpha) to `file` as an 8-bit RGBA PNG.
bool writeRgbaPng(const RgbaImage& image, std::FILE* file, std::string& reason);

}  // namespace plakt::cli
