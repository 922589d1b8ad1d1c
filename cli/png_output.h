// PNG files from images of the library's RGBA rows (native build, libpng),
// each in the smallest form that holds its pixels exactly:
// grey of 1, 2, 4 or 8 bits, a palette (with transparency) of up to 256
// entries, or 8-bit RGB, RGBA or grey with alpha, whichever takes the
// fewest bits a pixel.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace plakt::cli {

// An image, top row first, four bytes per pixel: red, green, blue and
// straight alpha (255 where the picture has none).
struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

// False in builds without libpng.
bool pngAvailable();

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
