// PNG files from images of the library's RGBA rows (native build, libpng),
// each in the smallest form that holds its pixels exactly:
// grey of 1, 2, 4 or 8 bits, a palette (with transparency) of up to 256
// entries, or 8-bit RGB, RGBA or grey with alpha, whichever takes the
// fewest bits a pixel.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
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

// RGBA rows of a picture handed over a band at a time: `count` rows of
// `width` pixels (four bytes each, straight alpha) at `rgba`, the first of
// them picture row `first` (counted from the top).
struct RgbaBand {
    const uint8_t* rgba = nullptr;
    uint32_t first = 0;
    uint32_t count = 0;
};

// What a taker of bands says: send more, it has seen enough (the pull ends
// early and well), or it failed (its reason is set).
enum class BandTaken { More, Enough, Failed };
using RgbaTaker = std::function<BandTaken(const RgbaBand& band, std::string& reason)>;

// Hands every row of a picture, top row first, in bands to the taker, and
// can do so more than once. False, with the reason, when the rows could not
// all be had or the taker failed; true when they all went or the taker had
// enough.
using RgbaPull = std::function<bool(const RgbaTaker& take, std::string& reason)>;

// False in builds without libpng.
bool pngAvailable();

// Writes the `width` x `height` picture whose rows `pull` hands over to
// `file`, pulling them twice: once to choose the smallest form, once to
// write the rows into the encoder as they come. Nothing but a band and a
// row is held, whatever the picture's size. Alpha that is 255 everywhere is
// left out.
bool writeRgbaPng(uint32_t width, uint32_t height, const RgbaPull& pull, std::FILE* file, std::string& reason);

// The same for a picture held whole.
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
