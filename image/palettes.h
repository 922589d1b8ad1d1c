// The two built-in palettes that 4- and 8-bit colour bitmaps index. Both are
// constant data, computed by the compiler.
#pragma once

#include <array>
#include <cstdint>

#include "image/rgb.h"

namespace plakt {

inline constexpr std::array<Rgb, 16> Palette16 = {{
    {0x00, 0x00, 0x00}, {0x55, 0x55, 0x55}, {0x80, 0x00, 0x00}, {0x80, 0x80, 0x00},
    {0x00, 0x80, 0x00}, {0xFF, 0x00, 0x00}, {0xFF, 0xFF, 0x00}, {0x00, 0xFF, 0x00},
    {0xFF, 0x00, 0xFF}, {0x00, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0x80, 0x00, 0x80},
    {0x00, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xAA, 0xAA, 0xAA}, {0xFF, 0xFF, 0xFF},
}};

// A 6 x 6 x 6 cube (steps of 0x33, red varying fastest) split after its 108th
// colour to make room for 40 ramps: low greys, reds, greens and blues
// (11 22 44 55 77), then high blues, greens, reds and greys (88 AA BB DD EE).
constexpr std::array<Rgb, 256> makePalette256() {
    std::array<Rgb, 256> palette{};
    for (int i = 0; i < 256; ++i) {
        if (i >= 108 && i < 148) continue;
        const int j = i < 108 ? i : i - 40;
        palette[i] = Rgb{static_cast<uint8_t>(j % 6 * 0x33), static_cast<uint8_t>(j / 6 % 6 * 0x33),
                         static_cast<uint8_t>(j / 36 * 0x33)};
    }
    constexpr uint8_t kLow[5] = {0x11, 0x22, 0x44, 0x55, 0x77};
    constexpr uint8_t kHigh[5] = {0x88, 0xAA, 0xBB, 0xDD, 0xEE};
    for (int k = 0; k < 5; ++k) {
        const uint8_t lo = kLow[k];
        const uint8_t hi = kHigh[k];
        palette[108 + k] = Rgb{lo, lo, lo};
        palette[113 + k] = Rgb{lo, 0, 0};
        palette[118 + k] = Rgb{0, lo, 0};
        palette[123 + k] = Rgb{0, 0, lo};
        palette[128 + k] = Rgb{0, 0, hi};
        palette[133 + k] = Rgb{0, hi, 0};
        palette[138 + k] = Rgb{hi, 0, 0};
        palette[143 + k] = Rgb{hi, hi, hi};
    }
    return palette;
}

inline constexpr std::array<Rgb, 256> Palette256 = makePalette256();

}  // namespace plakt
