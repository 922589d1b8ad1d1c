// PNG files from the module's BMP images and from images with alpha (native
// build, libpng), each in the smallest form that holds its pixels exactly:
// grey of 1, 2, 4 or 8 bits, a palette (with transparency) of up to 256
// entries, or 8-bit RGB, RGBA or grey with alpha, whichever takes the
// fewest bits a pixel.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/bitmap_pixels.h"
#include "cli/reading_side.h"

namespace plakt::cli {

// False in builds without libpng.
bool pngAvailable();

// Writes the module's image `bmp` (of `shape`) to `file`, opaque.
bool writeRgbPng(const uint8_t* bmp, const ImageShape& shape, std::FILE* file, std::string& reason);

// Writes `image` (straight alpha) to `file`; alpha that is 255 everywhere is left out.
bool writeRgbaPng(const RgbaImage& image, std::FILE* file, std::string& reason);

// The form a picture is written in, for tests and the listing of choices.
enum class PngForm { Grey, Palette, GreyAlpha, Rgb, Rgba };
struct PngChoice {
    PngForm form = PngForm::Rgb;
    int bitDepth = 8;          // Grey: 1, 2, 4 or 8; Palette: 1, 2, 4 or 8
    uint32_t paletteSize = 0;  // Palette: its entries
};

// The smallest form for `rgba` (width x height pixels, four bytes each).
PngChoice choosePngForm(const uint8_t* rgba, uint32_t width, uint32_t height);

}  // namespace plakt::cli
