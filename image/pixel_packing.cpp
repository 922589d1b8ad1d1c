#include "image/pixel_packing.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "image/palettes.h"
#include "mbm/bitmap.h"

namespace plakt {

namespace {

struct ModeInfo {
    PixelMode mode;
    const char* name;
    int32_t bitsPerPixel;
    int32_t colourFlag;
};

constexpr ModeInfo kModes[] = {
    {PixelMode::Grey1, "1", 1, 0},       {PixelMode::Grey2, "2", 2, 0},       {PixelMode::Grey4, "4", 4, 0},
    {PixelMode::Grey8, "8", 8, 0},       {PixelMode::Colour4, "c4", 4, 1},    {PixelMode::Colour8, "c8", 8, 1},
    {PixelMode::Colour12, "c12", 12, 1}, {PixelMode::Colour16, "c16", 16, 1}, {PixelMode::Colour24, "c24", 24, 1},
    {PixelMode::Colour32, "c32", 32, 1}, {PixelMode::Colour32Alpha, "c32a", 32, 2},
};

const ModeInfo& infoOf(PixelMode mode) { return kModes[static_cast<int>(mode)]; }

inline uint32_t cellOf(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint32_t>(r >> 4) | (static_cast<uint32_t>(g >> 4) << 4) | (static_cast<uint32_t>(b >> 4) << 8);
}

// The converter's grey: (2R + 5G + B) / 8, a plain grey kept as it is.
inline uint32_t greyOf(uint8_t r, uint8_t g, uint8_t b) { return (2u * r + 5u * g + b) / 8u; }

// 16-bit channels as the reader widens them: v x 255 / 31 (or 63), truncated.
inline uint8_t widen5(uint32_t v) { return static_cast<uint8_t>(v * 255 / 31); }
inline uint8_t widen6(uint32_t v) { return static_cast<uint8_t>(v * 255 / 63); }

// For each 8-bit value the code of `bits` bits whose widened value is
// nearest (the lower code on a tie); exact wherever a code widens to it.
template <typename Widen>
void nearestCodes(uint32_t codes, Widen widen, uint8_t table[256]) {
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t best = 0;
        int bestDistance = 1 << 20;
        for (uint32_t c = 0; c < codes; ++c) {
            const int distance = std::abs(static_cast<int>(widen(c)) - static_cast<int>(v));
            if (distance < bestDistance) {
                bestDistance = distance;
                best = c;
            }
        }
        table[v] = static_cast<uint8_t>(best);
    }
}

// Everything a pack needs besides the pixels: the mode's geometry and the
// tables of its rule.
struct Packer {
    PixelMode mode;
    ColourRule rule;
    uint32_t bits;
    const Rgb* palette = nullptr;  // c4, c8: what the indices decode to
    size_t paletteSize = 0;
    PaletteCells cells;            // c4, c8
    int16_t exactInCell[4096];     // c4, c8 kept: the one palette colour of a cell, or -1
    uint8_t channel5[256];         // c16 kept
    uint8_t channel6[256];
};

void preparePacker(Packer& p, const PaletteCells* palette256) {
    if (p.mode == PixelMode::Colour4 || p.mode == PixelMode::Colour8) {
        const bool sixteen = p.mode == PixelMode::Colour4;
        p.palette = sixteen ? Palette16.data() : Palette256.data();
        p.paletteSize = sixteen ? Palette16.size() : Palette256.size();
        if (!sixteen && palette256 != nullptr && p.rule == ColourRule::Converter)
            p.cells = *palette256;
        else
            buildPaletteCells(p.palette, p.paletteSize, p.cells);
        for (int16_t& e : p.exactInCell) e = -1;
        for (size_t i = 0; i < p.paletteSize; ++i) {
            const Rgb c = p.palette[i];
            int16_t& e = p.exactInCell[cellOf(c.red, c.green, c.blue)];
            if (e < 0) e = static_cast<int16_t>(i);
        }
    }
    if (p.mode == PixelMode::Colour16 && p.rule == ColourRule::Kept) {
        nearestCodes(32, widen5, p.channel5);
        nearestCodes(64, widen6, p.channel6);
    }
}

// One pixel: its code (the bits stored) and whether decoding the code gives
// the pixel back. For 24 and 32 bits the caller stores bytes itself.
inline uint32_t codeOf(const Packer& p, uint8_t r, uint8_t g, uint8_t b, bool& exact) {
    if (p.rule == ColourRule::Converter) {
        if (r == g && g == b && (r == 128 || r == 192)) r = g = b = r == 128 ? 127 : 187;
    }
    switch (p.mode) {
        case PixelMode::Grey1: case PixelMode::Grey2: case PixelMode::Grey4: case PixelMode::Grey8: {
            const uint32_t grey = greyOf(r, g, b);
            const uint32_t top = (1u << p.bits) - 1;
            uint32_t level;
            if (p.rule == ColourRule::Converter)
                level = grey >> (8 - p.bits);
            else
                level = (grey * top * 2 + 255) / 510;
            const uint32_t back = level * 255 / top;
            exact = r == back && g == back && b == back;
            return level;
        }
        case PixelMode::Colour4: case PixelMode::Colour8: {
            const uint32_t cell = cellOf(r, g, b);
            uint32_t index = p.cells.index[cell];
            if (p.rule == ColourRule::Kept) {
                const int16_t e = p.exactInCell[cell];
                if (e >= 0 && p.palette[e] == Rgb{r, g, b}) index = static_cast<uint32_t>(e);
            }
            exact = index < p.paletteSize && p.palette[index] == Rgb{r, g, b};
            return index;
        }
        case PixelMode::Colour12: {
            uint32_t rr, gg, bb;
            if (p.rule == ColourRule::Converter) {
                rr = r >> 4u, gg = g >> 4u, bb = b >> 4u;
            } else {
                rr = (r * 15u + 127u) / 255u, gg = (g * 15u + 127u) / 255u, bb = (b * 15u + 127u) / 255u;
            }
            exact = rr * 17 == r && gg * 17 == g && bb * 17 == b;
            return (rr << 8) | (gg << 4) | bb;
        }
        default: {  // Colour16
            uint32_t rr, gg, bb;
            if (p.rule == ColourRule::Converter) {
                rr = r >> 3u, gg = g >> 2u, bb = b >> 3u;
            } else {
                rr = p.channel5[r], gg = p.channel6[g], bb = p.channel5[b];
            }
            exact = widen5(rr) == r && widen6(gg) == g && widen5(bb) == b;
            return (rr << 11) | (gg << 5) | bb;
        }
    }
}

// The converter's two greys in 24- and 32-bit rows already packed: blue,
// green, red `step` bytes apart.
void convertGreys(uint8_t* row, uint32_t width, uint32_t step) {
    for (uint32_t x = 0; x < width; ++x, row += step) {
        if (row[0] == row[1] && row[1] == row[2] && (row[0] == 128 || row[0] == 192))
            row[0] = row[1] = row[2] = row[0] == 128 ? 127 : 187;
    }
}

void packRow(const Packer& p, const uint8_t* src, uint32_t width, uint8_t* row, uint64_t& changed) {
    switch (p.mode) {
        case PixelMode::Colour24:
            for (uint32_t x = 0; x < width; ++x) {
                row[3 * x] = src[4 * x + 2];
                row[3 * x + 1] = src[4 * x + 1];
                row[3 * x + 2] = src[4 * x];
            }
            if (p.rule == ColourRule::Converter) convertGreys(row, width, 3);
            return;
        case PixelMode::Colour32:
        case PixelMode::Colour32Alpha: {
            const bool alpha = p.mode == PixelMode::Colour32Alpha;
            for (uint32_t x = 0; x < width; ++x) {
                row[4 * x] = src[4 * x + 2];
                row[4 * x + 1] = src[4 * x + 1];
                row[4 * x + 2] = src[4 * x];
                row[4 * x + 3] = alpha ? src[4 * x + 3] : 0;
            }
            if (p.rule == ColourRule::Converter) convertGreys(row, width, 4);
            return;
        }
        case PixelMode::Colour12:
        case PixelMode::Colour16:
            for (uint32_t x = 0; x < width; ++x, src += 4, row += 2) {
                bool exact = true;
                const uint32_t code = codeOf(p, src[0], src[1], src[2], exact);
                row[0] = static_cast<uint8_t>(code);
                row[1] = static_cast<uint8_t>(code >> 8);
                changed += exact ? 0 : 1;
            }
            return;
        case PixelMode::Grey8:
        case PixelMode::Colour8:
            for (uint32_t x = 0; x < width; ++x, src += 4) {
                bool exact = true;
                row[x] = static_cast<uint8_t>(codeOf(p, src[0], src[1], src[2], exact));
                changed += exact ? 0 : 1;
            }
            return;
        default: {  // 1, 2 and 4 bits: pixels from the least significant bits of each byte
            const uint32_t bits = p.bits;
            const uint32_t mask = (1u << bits) - 1;
            for (uint32_t x = 0; x < width; ++x, src += 4) {
                bool exact = true;
                const uint32_t code = codeOf(p, src[0], src[1], src[2], exact);
                const uint32_t bit = x * bits;
                uint8_t& byte = row[bit / 8];
                const uint32_t shift = bit % 8;
                byte = static_cast<uint8_t>((byte & ~(mask << shift)) | (code << shift));
                changed += exact ? 0 : 1;
            }
            return;
        }
    }
}

// 24- and 32-bit pixels change only under the converter's two greys.
uint64_t convertedGreys(const RgbaPixels& pixels) {
    uint64_t count = 0;
    for (uint32_t y = 0; y < pixels.height; ++y) {
        const uint8_t* src = pixels.rgba + y * pixels.rowBytes;
        for (uint32_t x = 0; x < pixels.width; ++x, src += 4)
            if (src[0] == src[1] && src[1] == src[2] && (src[0] == 128 || src[0] == 192)) ++count;
    }
    return count;
}

}  // namespace

int32_t modeBitsPerPixel(PixelMode mode) { return infoOf(mode).bitsPerPixel; }
int32_t modeColourFlag(PixelMode mode) { return infoOf(mode).colourFlag; }
const char* modeName(PixelMode mode) { return infoOf(mode).name; }

bool modeFromName(const char* name, PixelMode& mode) {
    for (const ModeInfo& info : kModes) {
        if (std::strcmp(info.name, name) == 0) {
            mode = info.mode;
            return true;
        }
    }
    return false;
}

bool modeOfBitmap(int32_t bitsPerPixel, int32_t colourFlag, PixelMode& mode) {
    switch (bitsPerPixel) {
        case 1: mode = PixelMode::Grey1; return true;
        case 2: mode = PixelMode::Grey2; return true;
        case 4: mode = colourFlag == 1 ? PixelMode::Colour4 : PixelMode::Grey4; return true;
        case 8: mode = colourFlag == 1 ? PixelMode::Colour8 : PixelMode::Grey8; return true;
        case 12: mode = PixelMode::Colour12; return true;
        case 16: mode = PixelMode::Colour16; return true;
        case 24: mode = PixelMode::Colour24; return true;
        case 32: mode = colourFlag == 2 ? PixelMode::Colour32Alpha : PixelMode::Colour32; return true;
        default: return false;
    }
}

void buildPaletteCells(const Rgb* palette, size_t count, PaletteCells& cells) {
    for (uint32_t cell = 0; cell < 4096; ++cell) {
        const int r = static_cast<int>(cell & 15) * 17;
        const int g = static_cast<int>((cell >> 4) & 15) * 17;
        const int b = static_cast<int>(cell >> 8) * 17;
        size_t best = 0;
        int bestDistance = 1 << 20;
        for (size_t i = 0; i < count; ++i) {
            const int distance = std::abs(r - palette[i].red) + std::abs(g - palette[i].green) +
                                 std::abs(b - palette[i].blue);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        cells.index[cell] = static_cast<uint8_t>(best);
    }
}

ReaderStatus packThirtyTwoBitsInPlace(uint8_t* rgba, uint32_t width, uint32_t height, PixelMode mode, ColourRule rule,
                                      uint64_t& changedPixels) {
    if ((mode != PixelMode::Colour32 && mode != PixelMode::Colour32Alpha) || width < 1 || height < 1 || rgba == nullptr)
        return kStatusBadArgument;
    const uint64_t pixels = uint64_t{width} * height;
    if (pixels * 4 > kLargestBlock) return kStatusOutOfMemory;
    const bool alpha = mode == PixelMode::Colour32Alpha;
    uint64_t changed = 0;
    uint8_t* p = rgba;
    for (uint64_t i = 0; i < pixels; ++i, p += 4) {
        const uint8_t red = p[0];
        p[0] = p[2];
        p[2] = red;
        if (!alpha) p[3] = 0;
    }
    if (rule == ColourRule::Converter) {
        for (uint32_t y = 0; y < height; ++y) {
            RgbaPixels row{rgba + size_t{y} * width * 4, width, 1, size_t{width} * 4};
            changed += convertedGreys(row);
            convertGreys(rgba + size_t{y} * width * 4, width, 4);
        }
    }
    changedPixels = changed;
    return kStatusOk;
}

PixelMode smallestExactMode(const RgbaPixels& pixels, bool withAlpha) {
    // For each channel value, the modes whose channels can hold it.
    enum : uint8_t { kGrey1 = 1, kGrey2 = 2, kGrey4 = 4, kC12 = 8, kC16Outer = 16, kC16Middle = 32 };
    uint8_t holds[256];
    for (uint32_t v = 0; v < 256; ++v) {
        uint8_t h = 0;
        if (v == 0 || v == 255) h |= kGrey1;
        if (v % 85 == 0) h |= kGrey2;
        if (v % 17 == 0) h |= kGrey4 | kC12;
        holds[v] = h;
    }
    for (uint32_t c = 0; c < 32; ++c) holds[widen5(c)] |= kC16Outer;
    for (uint32_t c = 0; c < 64; ++c) holds[widen6(c)] |= kC16Middle;
    int16_t cell16[4096], cell256[4096];
    for (int16_t& e : cell16) e = -1;
    for (int16_t& e : cell256) e = -1;
    for (size_t i = 0; i < Palette16.size(); ++i)
        cell16[cellOf(Palette16[i].red, Palette16[i].green, Palette16[i].blue)] = static_cast<int16_t>(i);
    for (size_t i = 0; i < Palette256.size(); ++i)
        cell256[cellOf(Palette256[i].red, Palette256[i].green, Palette256[i].blue)] = static_cast<int16_t>(i);

    bool grey = true, in16 = true, in256 = true, opaque = true, c12 = true, c16 = true;
    uint8_t greyHolds = 0xFF;
    for (uint32_t y = 0; y < pixels.height; ++y) {
        const uint8_t* p = pixels.rgba + y * pixels.rowBytes;
        for (uint32_t x = 0; x < pixels.width; ++x, p += 4) {
            const uint8_t r = p[0], g = p[1], b = p[2];
            opaque = opaque && p[3] == 255;
            c12 = c12 && (holds[r] & holds[g] & holds[b] & kC12) != 0;
            c16 = c16 && (holds[r] & holds[b] & kC16Outer) != 0 && (holds[g] & kC16Middle) != 0;
            if (r == g && g == b) {
                greyHolds &= holds[r];
            } else {
                grey = false;
            }
            if (in16 || in256) {
                const uint32_t cell = cellOf(r, g, b);
                const Rgb colour{r, g, b};
                in16 = in16 && cell16[cell] >= 0 && Palette16[cell16[cell]] == colour;
                in256 = in256 && cell256[cell] >= 0 && Palette256[cell256[cell]] == colour;
            }
        }
    }
    if (withAlpha && !opaque) return PixelMode::Colour32Alpha;
    if (grey && (greyHolds & kGrey1)) return PixelMode::Grey1;
    if (grey && (greyHolds & kGrey2)) return PixelMode::Grey2;
    if (grey && (greyHolds & kGrey4)) return PixelMode::Grey4;
    if (in16) return PixelMode::Colour4;
    if (grey) return PixelMode::Grey8;
    if (in256) return PixelMode::Colour8;
    if (c12) return PixelMode::Colour12;
    if (c16) return PixelMode::Colour16;
    return PixelMode::Colour24;
}

ReaderStatus packPixels(const RgbaPixels& pixels, PixelMode mode, ColourRule rule, const PaletteCells* palette256,
                        ByteBuffer& scanlines, size_t& bytes, uint64_t& changedPixels) {
    if (pixels.width < 1 || pixels.height < 1 || pixels.rgba == nullptr) return kStatusBadArgument;
    const int32_t depth = modeBitsPerPixel(mode);
    if (pixels.width > 0x7FFFFFFF || pixels.height > 0x7FFFFFFF) return kStatusOutOfMemory;
    const int64_t stride = scanlineStride(static_cast<int32_t>(pixels.width), depth);
    const uint64_t total = static_cast<uint64_t>(stride) * pixels.height;
    if (stride <= 0 || total > kLargestBlock) return kStatusOutOfMemory;
    if (!scanlines.allocate(static_cast<size_t>(total))) return kStatusOutOfMemory;

    // The tables are large: on the heap, like every other buffer.
    ByteBuffer packerBlock;
    if (!packerBlock.allocate(sizeof(Packer))) return kStatusOutOfMemory;
    Packer* packer = new (packerBlock.data()) Packer;
    packer->mode = mode;
    packer->rule = rule;
    packer->bits = static_cast<uint32_t>(depth);
    preparePacker(*packer, palette256);

    uint64_t changed = 0;
    // Each row is written once: pixels, then padding set. Below 8 bits the
    // row is set first and the pixels' bits written into it.
    const size_t rowBytes = static_cast<size_t>(stride);
    const size_t pixelBytes = depth < 8 ? 0 : static_cast<size_t>(pixels.width) * static_cast<size_t>(depth == 12 ? 2 : depth / 8);
    for (uint32_t y = 0; y < pixels.height; ++y) {
        uint8_t* row = scanlines.data() + static_cast<size_t>(y) * rowBytes;
        std::memset(row + pixelBytes, 0xFF, rowBytes - pixelBytes);
        packRow(*packer, pixels.rgba + y * pixels.rowBytes, pixels.width, row, changed);
    }
    if (depth >= 24 && rule == ColourRule::Converter) changed = convertedGreys(pixels);
    packer->~Packer();
    bytes = static_cast<size_t>(total);
    changedPixels = changed;
    return kStatusOk;
}

}  // namespace plakt
