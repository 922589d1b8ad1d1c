#include "samples/sample_recipe.h"

#include <cstdint>
#include <functional>

namespace plakt::samples {

namespace {

using testing::BitmapSpec;
using testing::Bytes;

// A pixel's raw value at the bitmap's depth: a palette index, a grey level,
// or a packed colour word.
using Painter = std::function<uint32_t(int32_t x, int32_t y)>;

// Packs raw pixel values into plain scanlines: sub-byte pixels from the least
// significant bit up, words little-endian, 24- and 32-bit pixels as B, G, R(, X).
Bytes paint(int32_t width, int32_t height, int32_t depth, const Painter& pixelAt) {
    const int64_t stride = testing::strideOf(width, depth);
    Bytes plain(static_cast<size_t>(stride * height), 0);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = plain.data() + static_cast<size_t>(y * stride);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t v = pixelAt(x, y);
            if (depth < 8) {
                const int32_t perByte = 8 / depth;
                const int32_t shift = (x % perByte) * depth;
                row[x / perByte] = static_cast<uint8_t>(row[x / perByte] | (v << shift));
                continue;
            }
            const int32_t bytes = depth == 12 ? 2 : depth / 8;
            for (int32_t k = 0; k < bytes; ++k) row[x * bytes + k] = static_cast<uint8_t>(v >> (8 * k));
        }
    }
    return plain;
}

BitmapSpec bitmap(int32_t width, int32_t height, int32_t depth, int32_t colourFlag, int32_t coding,
                  const Painter& pixelAt) {
    return testing::bitmapFromPlain(width, height, depth, colourFlag, coding,
                                    paint(width, height, depth, pixelAt));
}

uint32_t rgb24(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

uint32_t scale(int32_t value, int32_t range, uint32_t top) {
    return static_cast<uint32_t>(value) * top / static_cast<uint32_t>(range - 1);
}

// 24-bit: red rises to the right, blue downwards, green is their mirror.
uint32_t colourGradient(int32_t x, int32_t y) {
    const uint32_t r = scale(x, 32, 255);
    const uint32_t b = scale(y, 24, 255);
    return rgb24(r, 255 - (r + b) / 2, b);
}

// The 256-colour palette index of a colour-cube entry (components 0 ... 5);
// the cube skips the forty ramp entries at 108 ... 147.
uint32_t cubeIndex(uint32_t r, uint32_t g, uint32_t b) {
    const uint32_t j = r + 6 * g + 36 * b;
    return j < 108 ? j : j + 40;
}

// 8-bit colour: vertical bands of the cube's pure hues, then orange and white.
uint32_t cubeBands(int32_t x, int32_t /*y*/) {
    const uint32_t hues[] = {cubeIndex(5, 0, 0), cubeIndex(5, 3, 0), cubeIndex(5, 5, 0), cubeIndex(0, 5, 0),
                             cubeIndex(0, 5, 5), cubeIndex(0, 0, 5), cubeIndex(5, 0, 5), cubeIndex(5, 5, 5)};
    return hues[(x / 4) % 8];
}

// 4-bit colour: the sixteen palette colours as vertical bars, two pixels wide.
uint32_t paletteBars(int32_t x, int32_t /*y*/) { return static_cast<uint32_t>(x / 2) & 0xF; }

// 1-bit: a checkerboard of 4 x 4 cells.
uint32_t checkerboard(int32_t x, int32_t y) { return static_cast<uint32_t>(((x / 4) + (y / 4)) & 1); }

// 8-bit grey: black on the left to white on the right.
uint32_t greyRamp(int32_t x, int32_t /*y*/) { return scale(x, 32, 255); }

// 16-bit (5-6-5): horizontal stripes of red, green, blue and yellow, fading right.
uint32_t stripes565(int32_t x, int32_t y) {
    const uint32_t level = 31 - scale(x / 4, 8, 24);
    switch ((y / 6) % 4) {
        case 0: return level << 11;
        case 1: return (level * 2) << 5;
        case 2: return level;
        default: return (level << 11) | ((level * 2) << 5);
    }
}

// 2-bit grey: diagonal stripes through the four levels.
uint32_t diagonalGrey(int32_t x, int32_t y) { return static_cast<uint32_t>(((x + y) / 4) & 3); }

// 12-bit (4-4-4): a checkerboard of orange and teal cells of 8 x 8.
uint32_t checkerboard444(int32_t x, int32_t y) { return (((x / 8) + (y / 8)) & 1) ? 0x0F80 : 0x008C; }

// 32-bit: horizontal bands, each a step of a sunset from yellow to purple.
uint32_t sunsetBands(int32_t /*x*/, int32_t y) {
    const uint32_t step = scale(y / 3, 8, 255);
    return rgb24(255 - step / 3, 220 - (step * 200) / 255, step / 2);
}

// 32-bit with alpha: concentric squares, alternately blue and white.
uint32_t concentricSquares(int32_t x, int32_t y) {
    const int32_t dx = x < 16 ? x : 31 - x;
    const int32_t dy = y < 12 ? y : 23 - y;
    const int32_t ring = (dx < dy ? dx : dy) / 3;
    return 0xFF000000u | (ring % 2 == 0 ? rgb24(40, 80, 200) : rgb24(255, 255, 255));
}

// 4-bit grey: sixteen levels in horizontal bands, darkest at the top.
uint32_t greyBands(int32_t /*x*/, int32_t y) { return static_cast<uint32_t>(y / 2) & 0xF; }

// 8-bit colour: the whole 256-colour palette, 16 x 16 cells of 2 x 1 pixels.
uint32_t paletteGrid(int32_t x, int32_t y) { return static_cast<uint32_t>((y * 16 + x / 2) & 0xFF); }

}  // namespace

std::vector<BitmapSpec> fileStoreSampleBitmaps() {
    return {
        bitmap(32, 24, 24, 0, 0, colourGradient),
        bitmap(32, 24, 8, 1, 1, cubeBands),
        bitmap(32, 24, 4, 1, 0, paletteBars),
        bitmap(32, 32, 1, 0, 0, checkerboard),
        bitmap(32, 24, 8, 0, 0, greyRamp),
        bitmap(32, 24, 16, 0, 3, stripes565),
    };
}

std::vector<BitmapSpec> romSampleBitmaps() {
    return {
        bitmap(32, 24, 2, 0, 0, diagonalGrey),
        bitmap(32, 24, 12, 0, 2, checkerboard444),
        bitmap(32, 24, 32, 0, 5, sunsetBands),
        bitmap(32, 24, 32, 0, 6, concentricSquares),
        bitmap(32, 32, 4, 0, 0, greyBands),
        bitmap(32, 16, 8, 1, 0, paletteGrid),
    };
}

Bytes fileStoreSample() { return testing::writeFileStore(fileStoreSampleBitmaps()); }
Bytes romSample() { return testing::writeRomImage(romSampleBitmaps()); }

}  // namespace plakt::samples
