/*
 * Packs rows of RGBA pixels (4 bytes each, alpha last) into plain scanlines of one pixel mode, and
 * finds the smallest mode that holds a picture without change. preparePixelPacker checks the width
 * and stride and then builds the mode's lookup tables; packPixelRows feeds each row through
 * packRow, which either uses a per-pixel code functor or reorders the bytes, pads every row with
 * 0xFF and counts pixels whose stored code does not decode back to them. The exact-mode scan is
 * started once, fed any number of bands and then read by exactModeFound. packPixels runs the
 * packing for a whole image into a newly allocated buffer.
 */
#include "image/pixel_packing.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "image/palettes.h"
#include "image/ssse3_kernels.h"
#include "mbm/bitmap.h"
#include "mbm/little_endian.h"

namespace plakt {

namespace {

struct ModeInfo {
    PixelMode mode;
    const char* name;
    int32_t bitsPerPixel;
    int32_t colourFlag;
};

// Indexed by the numeric value of PixelMode in infoOf, so the rows must stay in the order of the
// enum's values.
constexpr ModeInfo kModes[] = {
    {PixelMode::Grey1, "1", 1, 0},       {PixelMode::Grey2, "2", 2, 0},       {PixelMode::Grey4, "4", 4, 0},
    {PixelMode::Grey8, "8", 8, 0},       {PixelMode::Colour4, "c4", 4, 1},    {PixelMode::Colour8, "c8", 8, 1},
    {PixelMode::Colour12, "c12", 12, 1}, {PixelMode::Colour16, "c16", 16, 1}, {PixelMode::Colour24, "c24", 24, 1},
    {PixelMode::Colour32, "c32", 32, 1}, {PixelMode::Colour32Alpha, "c32a", 32, 2},
};

const ModeInfo& infoOf(PixelMode mode) { return kModes[static_cast<int>(mode)]; }

// The modes whose channels can hold a channel value, as bits.
enum : uint8_t {
    kHoldsGrey1 = 1,
    kHoldsGrey2 = 2,
    kHoldsGrey4 = 4,
    // A channel value a 4-bit grey can hold is also one a 12-bit colour channel can hold (both are
    // multiples of 17), so the two bits are always set together.
    kHoldsC12 = 8,
    kHoldsC16Outer = 16,
    kHoldsC16Middle = 32
};

// The top four bits of red, green and blue, with red lowest, give one of 4096 cells: (0x33, 0x66,
// 0xFF) is 3 | 6 << 4 | 15 << 8 = 0xF63.
inline uint32_t cellOf(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint32_t>(r >> 4) | (static_cast<uint32_t>(g >> 4) << 4) | (static_cast<uint32_t>(b >> 4) << 8);
}

// A colour as one word, to be compared in one step.
inline uint32_t wordOf(uint8_t r, uint8_t g, uint8_t b) {
    return uint32_t{r} | (uint32_t{g} << 8) | (uint32_t{b} << 16);
}

// The converter's grey: (2R + 5G + B) / 8, a plain grey kept as it is.
inline uint32_t greyOf(uint8_t r, uint8_t g, uint8_t b) { return (2u * r + 5u * g + b) / 8u; }

// 16-bit channels as the reader widens them: v x 255 / 31 (or 63), truncated.
inline uint8_t widen5(uint32_t v) { return static_cast<uint8_t>(v * 255 / 31); }
// For example, widen5(16) is 4080 / 31 = 131 and widen5(31) is 255.
inline uint8_t widen6(uint32_t v) { return static_cast<uint8_t>(v * 255 / 63); }

// For each 8-bit value the code of `bits` bits whose widened value is
// nearest (the lower code on a tie); exact wherever a code widens to it.
template <typename Widen>
void nearestCodes(uint32_t codes, Widen widen, uint8_t table[256]) {
    // Every code is tried for every value; a strict < keeps the lower code on a tie. Example v =
    // 4: widen5(0) = 0 and widen5(1) = 8 are both 4 away, so the code is 0.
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

// Reads mode, rule and bits, so preparePixelPacker sets these before calling it. Only the tables
// of the packer's own mode are filled; the others are left as they are.
void preparePacker(PixelPacker& p, const PaletteCells* palette256) {
    if (p.mode == PixelMode::Colour4 || p.mode == PixelMode::Colour8) {
        const bool sixteen = p.mode == PixelMode::Colour4;
        p.palette = sixteen ? Palette16.data() : Palette256.data();
        p.paletteSize = sixteen ? Palette16.size() : Palette256.size();
        // A caller's 256-colour cell table is used only under the converter's rule; otherwise the
        // cells are built here from the palette, which takes 4096 searches over it.
        if (!sixteen && palette256 != nullptr && p.rule == ColourRule::Converter)
            p.cells = *palette256;
        else
            buildPaletteCells(p.palette, p.paletteSize, p.cells);
        // -1 marks a cell that holds no palette colour.
        for (int16_t& e : p.exactInCell) e = -1;
        for (size_t i = 0; i < p.paletteSize; ++i) {
            const Rgb c = p.palette[i];
            p.paletteWords[i] = wordOf(c.red, c.green, c.blue);
            int16_t& e = p.exactInCell[cellOf(c.red, c.green, c.blue)];
            // The lowest palette index whose colour lies in the cell is kept; later ones in the
            // same cell are not recorded.
            if (e < 0) e = static_cast<int16_t>(i);
        }
    }
    const bool converter = p.rule == ColourRule::Converter;
    if (p.bits <= 8 && p.mode != PixelMode::Colour4 && p.mode != PixelMode::Colour8) {
        const uint32_t top = (1u << p.bits) - 1;
        for (uint32_t v = 0; v < 256; ++v) {
            // The converter keeps the top bits; the other rule rounds v x top / 255. Example with
            // 2 bits (top 3) and v = 128: (768 + 255) / 510 = 2, while the converter gives 128 >>
            // 6 = 2 as well.
            const uint32_t level = converter ? v >> (8 - p.bits) : (v * top * 2 + 255) / 510;
            p.greyLevel[v] = static_cast<uint8_t>(level);
            // Exact when the level widens back to v: 2 x 255 / 3 = 170, not 128, so 128 is not
            // exact in 2 bits.
            p.greyExact[v] = level * 255 / top == v ? 1 : 0;
        }
    }
    if (p.mode == PixelMode::Colour12) {
        for (uint32_t v = 0; v < 256; ++v) {
            // Rounded 4-bit code: v = 136 gives (2040 + 127) / 255 = 8, and 8 x 17 = 136 makes it
            // exact.
            const uint32_t code = converter ? v >> 4 : (v * 15 + 127) / 255;
            for (int c = 0; c < 3; ++c) {
                p.channelCode[c][v] = static_cast<uint8_t>(code);
                p.channelExact[c][v] = code * 17 == v ? 1 : 0;
            }
        }
        // Red, green and blue codes land at bits 8, 4 and 0 of the code, which packCodes stores as
        // a 16-bit word.
        p.redShift = 8;
        p.greenShift = 4;
    }
    if (p.mode == PixelMode::Colour16) {
        uint8_t five[256], six[256];
        if (converter) {
            for (uint32_t v = 0; v < 256; ++v) {
                five[v] = static_cast<uint8_t>(v >> 3);
                six[v] = static_cast<uint8_t>(v >> 2);
            }
        } else {
            nearestCodes(32, widen5, five);
            nearestCodes(64, widen6, six);
        }
        // 5-6-5 codes: red and blue share the 5-bit table, green has the 6-bit one.
        for (uint32_t v = 0; v < 256; ++v) {
            p.channelCode[0][v] = p.channelCode[2][v] = five[v];
            p.channelCode[1][v] = six[v];
            p.channelExact[0][v] = p.channelExact[2][v] = widen5(five[v]) == v ? 1 : 0;
            p.channelExact[1][v] = widen6(six[v]) == v ? 1 : 0;
        }
        p.redShift = 11;
        p.greenShift = 5;
    }
}

// The converter first turns the greys 128 and 192 into 127 and 187.
inline void converterGreys(uint8_t& r, uint8_t& g, uint8_t& b) {
    // Only exact greys of 128 or 192 change; every other colour passes untouched.
    if (r == g && g == b && (r == 128 || r == 192)) r = g = b = r == 128 ? 127 : 187;
}

// One pixel's code (the bits stored) in a grey mode, and whether decoding
// the code gives the pixel back.
struct GreyCode {
    // The code is the grey level of the weighted grey; exact only for a pixel that is grey and
    // whose (possibly remapped) value a level widens to exactly.
    const PixelPacker& p;
    bool converter;
    uint32_t operator()(uint8_t r, uint8_t g, uint8_t b, bool& exact) const {
        if (converter) converterGreys(r, g, b);
        exact = r == g && g == b && p.greyExact[r] != 0;
        return p.greyLevel[greyOf(r, g, b)];
    }
};

// ... in c4 and c8: the palette's colour where the pixel is one (plakt's
// rule), else the converter's cell.
struct PaletteCode {
    const PixelPacker& p;
    bool converter;
    uint32_t operator()(uint8_t r, uint8_t g, uint8_t b, bool& exact) const {
        if (converter) converterGreys(r, g, b);
        const uint32_t cell = cellOf(r, g, b);
        const uint32_t colour = wordOf(r, g, b);
        uint32_t index = p.cells.index[cell];
        if (!converter) {
            const int16_t e = p.exactInCell[cell];
            if (e >= 0 && p.paletteWords[e] == colour) index = static_cast<uint32_t>(e);
        }
        exact = index < p.paletteSize && p.paletteWords[index] == colour;
        return index;
    }
};

// ... in c12 and c16: each channel's code from its table.
struct ChannelCode {
    const PixelPacker& p;
    bool converter;
    uint32_t operator()(uint8_t r, uint8_t g, uint8_t b, bool& exact) const {
        if (converter) converterGreys(r, g, b);
        // The exact flags are 1 or 0, so the bitwise AND is nonzero only when all three channels
        // are exact.
        exact = (p.channelExact[0][r] & p.channelExact[1][g] & p.channelExact[2][b]) != 0;
        return (uint32_t{p.channelCode[0][r]} << p.redShift) | (uint32_t{p.channelCode[1][g]} << p.greenShift) |
               p.channelCode[2][b];
    }
};

// The codes of a row of pixels, `bits` each: 16-bit words, bytes, or
// pixels from the least significant bits of each byte.
template <typename Code>
void packCodes(const uint8_t* src, uint32_t width, uint32_t bits, uint8_t* row, uint64_t& changed, Code code) {
    // Source pixels are 4 bytes apart and their alpha is never read. Below 8 bits the row must
    // already be filled: each pixel's bits are cleared by the mask and then set, from the low end
    // of each byte. Example with 2 bits, x = 5: bit 10, so byte 1 at shift 2.
    uint64_t inexact = 0;
    if (bits == 16) {
        for (uint32_t x = 0; x < width; ++x, src += 4, row += 2) {
            bool exact = true;
            const uint32_t c = code(src[0], src[1], src[2], exact);
            // 16-bit codes are stored little-endian, low byte first.
            row[0] = static_cast<uint8_t>(c);
            row[1] = static_cast<uint8_t>(c >> 8);
            inexact += exact ? 0 : 1;
        }
    } else if (bits == 8) {
        for (uint32_t x = 0; x < width; ++x, src += 4) {
            bool exact = true;
            row[x] = static_cast<uint8_t>(code(src[0], src[1], src[2], exact));
            inexact += exact ? 0 : 1;
        }
    } else {
        const uint32_t mask = (1u << bits) - 1;
        for (uint32_t x = 0; x < width; ++x, src += 4) {
            bool exact = true;
            const uint32_t c = code(src[0], src[1], src[2], exact);
            const uint32_t bit = x * bits;
            uint8_t& byte = row[bit / 8];
            const uint32_t shift = bit % 8;
            byte = static_cast<uint8_t>((byte & ~(mask << shift)) | (c << shift));
            inexact += exact ? 0 : 1;
        }
    }
    changed += inexact;
}

// The converter's two greys in 24- and 32-bit rows already packed: blue,
// green, red `step` bytes apart.
void convertGreys(uint8_t* row, uint32_t width, uint32_t step) {
    // Applied after packing: compares the stored blue, green and red of each pixel, `step` bytes
    // apart.
    for (uint32_t x = 0; x < width; ++x, row += step) {
        if (row[0] == row[1] && row[1] == row[2] && (row[0] == 128 || row[0] == 192))
            row[0] = row[1] = row[2] = row[0] == 128 ? 127 : 187;
    }
}

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// RGBA pixels as blue, green, red and (`fourth` = 0) a zero byte or
// (`fourth` = 0xFF000000) their alpha, `step` bytes apart: four pixels a
// shuffle where the processor has them (short of the last pixels at step 3,
// whose 16-byte store would pass the row), then a pixel at a time. Each
// pixel is loaded whole before its bytes are stored, so `row` may be `src`
// itself at step 4. A 4-byte store at step 3 runs into the next pixel, so
// the last pixel is stored a byte at a time.
void bgrFromRgba(const uint8_t* src, uint32_t width, uint32_t step, uint32_t fourth, uint8_t* row) {
    uint32_t x = 0;
    if (ssse3KernelsAvailable()) {
        static const uint8_t kToBgr[16] = {2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 0x80, 0x80, 0x80, 0x80};
        static const uint8_t kToBgra[16] = {2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15};
        static const uint8_t kToBgr0[16] = {2, 1, 0, 0x80, 6, 5, 4, 0x80, 10, 9, 8, 0x80, 14, 13, 12, 0x80};
        // At step 4 the groups cover width / 4 exactly. At step 3 each group's 16-byte store
        // writes 4 bytes past its 12, so at least two pixels are left after the groups: width 10
        // gives 2 groups, whose last store ends at byte 28 of a 30-byte row.
        const uint32_t groups = step == 4 ? width / 4 : width >= 6 ? (width - 2) / 4 : 0;
        shufflePixelGroupsSsse3(src, 16, groups, step == 3 ? kToBgr : fourth != 0 ? kToBgra : kToBgr0, 0, row, 4 * step);
        x = 4 * groups;
        src += size_t{x} * 4;
        row += size_t{x} * step;
    }
    if (kLittleEndianHost) {
        for (; x + 1 < width; ++x, src += 4, row += step) {
            // Red moves from byte 0 to byte 2 and blue from byte 2 to byte 0, green stays, and
            // `fourth` keeps alpha in byte 3 or clears it. At step 3 that fourth byte falls on the
            // next pixel's blue, which the next pixel's store then writes.
            const uint32_t v = load32(src);  // R G B A
            store32(row, ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16) | (v & fourth));
        }
    }
    for (; x < width; ++x, src += 4, row += step) {
        const uint8_t r = src[0], g = src[1], b = src[2], a = src[3];
        row[0] = b;
        row[1] = g;
        row[2] = r;
        if (step == 4) row[3] = fourth != 0 ? a : 0;
    }
}

// 12-bit pixels are packed as 16-bit words, as the scanline stores each in 2 bytes. The
// converter's two greys are applied to 24- and 32-bit rows after their bytes are reordered, and
// inside the code functors for the other modes.
void packRow(const PixelPacker& p, const uint8_t* src, uint32_t width, uint8_t* row, uint64_t& changed) {
    switch (p.mode) {
        case PixelMode::Colour24:
            bgrFromRgba(src, width, 3, 0, row);
            if (p.rule == ColourRule::Converter) convertGreys(row, width, 3);
            return;
        case PixelMode::Colour32:
        case PixelMode::Colour32Alpha:
            bgrFromRgba(src, width, 4, p.mode == PixelMode::Colour32Alpha ? 0xFF000000u : 0, row);
            if (p.rule == ColourRule::Converter) convertGreys(row, width, 4);
            return;
        case PixelMode::Colour12:
        case PixelMode::Colour16:
            packCodes(src, width, 16, row, changed, ChannelCode{p, p.rule == ColourRule::Converter});
            return;
        case PixelMode::Colour4:
        case PixelMode::Colour8:
            packCodes(src, width, p.bits, row, changed, PaletteCode{p, p.rule == ColourRule::Converter});
            return;
        default:  // grey levels
            packCodes(src, width, p.bits, row, changed, GreyCode{p, p.rule == ColourRule::Converter});
            return;
    }
}

// The pixels the converter's two greys change.
uint64_t convertedGreys(const RgbaPixels& pixels) {
    // Counts on the RGBA source, one band row at a time in packPixelRows, before that row is
    // packed.
    uint64_t count = 0;
    for (uint32_t y = 0; y < pixels.height; ++y) {
        const uint8_t* src = pixels.rgba + y * pixels.rowBytes;
        for (uint32_t x = 0; x < pixels.width; ++x, src += 4)
            if (src[0] == src[1] && src[1] == src[2] && (src[0] == 128 || src[0] == 192)) ++count;
    }
    return count;
}

}  // namespace

// Each lookup indexes the mode table by the enum's value.
int32_t modeBitsPerPixel(PixelMode mode) { return infoOf(mode).bitsPerPixel; }
int32_t modeColourFlag(PixelMode mode) { return infoOf(mode).colourFlag; }
const char* modeName(PixelMode mode) { return infoOf(mode).name; }

// Exact, case-sensitive name match over the table; `mode` is written only on success.
bool modeFromName(const char* name, PixelMode& mode) {
    for (const ModeInfo& info : kModes) {
        if (std::strcmp(info.name, name) == 0) {
            mode = info.mode;
            return true;
        }
    }
    return false;
}

// The colour flag only matters at 4, 8 and 32 bits; 1 and 2 bits are always grey, 12, 16 and 24
// always colour. Other depths return false with `mode` unchanged.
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
        // Each cell is represented by its nibbles times 17, so cell 0xF63 stands for (51, 102,
        // 255).
        const int r = static_cast<int>(cell & 15) * 17;
        const int g = static_cast<int>((cell >> 4) & 15) * 17;
        const int b = static_cast<int>(cell >> 8) * 17;
        size_t best = 0;
        int bestDistance = 1 << 20;
        for (size_t i = 0; i < count; ++i) {
            // Nearest by the sum of absolute channel differences; a strict < keeps the lowest
            // index on a tie.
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

namespace {

// A packer for one call, its tables on the heap like every other buffer
// (PixelPacker needs no destructor).
struct HeapPacker {
    // Owns the memory; the packer is built in it by placement new and is never destroyed, only
    // freed with the block.
    ByteBuffer block;
    PixelPacker* packer = nullptr;
    ReaderStatus prepare(uint32_t width, PixelMode mode, ColourRule rule, const PaletteCells* palette256) {
        if (!block.allocate(sizeof(PixelPacker))) return kStatusOutOfMemory;
        packer = new (block.data()) PixelPacker;
        return preparePixelPacker(*packer, width, mode, rule, palette256);
    }
};

}  // namespace

ReaderStatus preparePixelPacker(PixelPacker& packer, uint32_t width, PixelMode mode, ColourRule rule,
                                const PaletteCells* palette256) {
    // A zero width is a bad argument; a width beyond int32_t is refused as too large before
    // scanlineStride, which takes int32_t, sees it.
    if (width < 1) return kStatusBadArgument;
    const int32_t depth = modeBitsPerPixel(mode);
    if (width > 0x7FFFFFFF) return kStatusOutOfMemory;
    const int64_t stride = scanlineStride(static_cast<int32_t>(width), depth);
    // The whole row must fit one allocation of kLargestBlock bytes.
    if (stride <= 0 || static_cast<uint64_t>(stride) > kLargestBlock) return kStatusOutOfMemory;
    packer.mode = mode;
    packer.rule = rule;
    packer.bits = static_cast<uint32_t>(depth);
    packer.width = width;
    packer.scanlineStride = static_cast<size_t>(stride);
    preparePacker(packer, palette256);
    return kStatusOk;
}

ReaderStatus packPixelRows(const PixelPacker& packer, const RgbaPixels& band, uint8_t* scanlines,
                           uint64_t& changedPixels) {
    // The band must match the packer's width; null pointers are accepted only for an empty band.
    if (band.width != packer.width || (band.height > 0 && (band.rgba == nullptr || scanlines == nullptr)))
        return kStatusBadArgument;
    // Each row is written once: pixels, then padding set. Below 8 bits the
    // row is set first and the pixels' bits written into it.
    const uint32_t depth = packer.bits;
    const size_t rowBytes = packer.scanlineStride;
    // Bytes the pixels fill at 8 bits and more, the rest being padding: width 3 at 24 bits fills 9
    // bytes, at 12 bits 6.
    const size_t pixelBytes = depth < 8 ? 0 : size_t{band.width} * (depth == 12 ? 2 : depth / 8);
    // 24- and 32-bit pixels change only under the converter's two greys,
    // counted before the row is packed (which may be where they lie).
    const bool countGreys = depth >= 24 && packer.rule == ColourRule::Converter;
    uint64_t changed = 0;
    for (uint32_t y = 0; y < band.height; ++y) {
        const uint8_t* src = band.rgba + y * band.rowBytes;
        uint8_t* row = scanlines + size_t{y} * rowBytes;
        if (countGreys) changed += convertedGreys(RgbaPixels{src, band.width, 1, band.rowBytes});
        // Sub-byte pixels are merged into the row's bytes, so the padding and the unused bits of
        // the last byte stay 0xFF.
        if (depth < 8) std::memset(row, 0xFF, rowBytes);
        packRow(packer, src, band.width, row, changed);
        if (depth >= 8) std::memset(row + pixelBytes, 0xFF, rowBytes - pixelBytes);
    }
    // Added to the caller's count, not assigned, so counts over several bands add up.
    changedPixels += changed;
    return kStatusOk;
}

void startExactModeScan(ExactModeScan& scan) {
    // For each channel value, the modes whose channels can hold it.
    for (uint32_t v = 0; v < 256; ++v) {
        uint8_t h = 0;
        // One bit of grey holds only 0 and 255, two bits the multiples of 85, four bits (and a
        // 12-bit channel) the multiples of 17.
        if (v == 0 || v == 255) h |= kHoldsGrey1;
        if (v % 85 == 0) h |= kHoldsGrey2;
        if (v % 17 == 0) h |= kHoldsGrey4 | kHoldsC12;
        scan.holds[v] = h;
    }
    // A value suits a 16-bit outer or middle channel only when some 5- or 6-bit code widens to it
    // exactly.
    for (uint32_t c = 0; c < 32; ++c) scan.holds[widen5(c)] |= kHoldsC16Outer;
    for (uint32_t c = 0; c < 64; ++c) scan.holds[widen6(c)] |= kHoldsC16Middle;
    for (int16_t& e : scan.cell16) e = -1;
    for (int16_t& e : scan.cell256) e = -1;
    // A later palette entry in the same cell replaces an earlier one; scanExactMode counts a pixel
    // as in the palette only when the recorded entry has exactly its colour.
    for (size_t i = 0; i < Palette16.size(); ++i)
        scan.cell16[cellOf(Palette16[i].red, Palette16[i].green, Palette16[i].blue)] = static_cast<int16_t>(i);
    for (size_t i = 0; i < Palette256.size(); ++i)
        scan.cell256[cellOf(Palette256[i].red, Palette256[i].green, Palette256[i].blue)] = static_cast<int16_t>(i);
    // Every flag starts true and a scan can only clear it, so bands may be scanned in any number
    // of calls.
    scan.grey = scan.in16 = scan.in256 = scan.opaque = scan.c12 = scan.c16 = true;
    scan.greyHolds = 0xFF;
}

void scanExactMode(ExactModeScan& scan, const RgbaPixels& band) {
    const uint8_t* holds = scan.holds;
    // Copied into locals for the loop and written back at its end.
    bool grey = scan.grey, in16 = scan.in16, in256 = scan.in256, opaque = scan.opaque, c12 = scan.c12, c16 = scan.c16;
    uint8_t greyHolds = scan.greyHolds;
    for (uint32_t y = 0; y < band.height; ++y) {
        const uint8_t* p = band.rgba + y * band.rowBytes;
        for (uint32_t x = 0; x < band.width; ++x, p += 4) {
            const uint8_t r = p[0], g = p[1], b = p[2];
            opaque = opaque && p[3] == 255;
            c12 = c12 && (holds[r] & holds[g] & holds[b] & kHoldsC12) != 0;
            c16 = c16 && (holds[r] & holds[b] & kHoldsC16Outer) != 0 && (holds[g] & kHoldsC16Middle) != 0;
            if (r == g && g == b) {
                // greyHolds keeps only the grey modes that every grey pixel so far fits; a pixel
                // that is not grey clears `grey` instead.
                greyHolds &= holds[r];
            } else {
                grey = false;
            }
            // The palette lookups stop once neither palette can still hold every pixel.
            if (in16 || in256) {
                const uint32_t cell = cellOf(r, g, b);
                const Rgb colour{r, g, b};
                in16 = in16 && scan.cell16[cell] >= 0 && Palette16[scan.cell16[cell]] == colour;
                in256 = in256 && scan.cell256[cell] >= 0 && Palette256[scan.cell256[cell]] == colour;
            }
        }
    }
    scan.grey = grey, scan.in16 = in16, scan.in256 = in256, scan.opaque = opaque, scan.c12 = c12, scan.c16 = c16;
    scan.greyHolds = greyHolds;
}

PixelMode exactModeFound(const ExactModeScan& scan, bool withAlpha) {
    const bool grey = scan.grey;
    // Alpha decides only when asked for; otherwise transparency is ignored.
    if (withAlpha && !scan.opaque) return PixelMode::Colour32Alpha;
    if (grey && (scan.greyHolds & kHoldsGrey1)) return PixelMode::Grey1;
    if (grey && (scan.greyHolds & kHoldsGrey2)) return PixelMode::Grey2;
    if (grey && (scan.greyHolds & kHoldsGrey4)) return PixelMode::Grey4;
    // The 16-colour palette (4 bits) is preferred to 8-bit grey, and 8-bit grey to the 256-colour
    // palette; when nothing smaller holds every pixel the answer is 24-bit colour.
    if (scan.in16) return PixelMode::Colour4;
    if (grey) return PixelMode::Grey8;
    if (scan.in256) return PixelMode::Colour8;
    if (scan.c12) return PixelMode::Colour12;
    if (scan.c16) return PixelMode::Colour16;
    return PixelMode::Colour24;
}

// One scan over the whole picture, for callers that hold it all at once.
PixelMode smallestExactMode(const RgbaPixels& pixels, bool withAlpha) {
    ExactModeScan scan;
    startExactModeScan(scan);
    scanExactMode(scan, pixels);
    return exactModeFound(scan, withAlpha);
}

bool anyTransparent(const RgbaPixels& band) {
    for (uint32_t y = 0; y < band.height; ++y) {
        const uint8_t* p = band.rgba + y * band.rowBytes + 3;
        uint8_t all = 255;
        // ANDing the alpha bytes leaves 255 only when all are 255; the search returns at the first
        // row with a transparent pixel.
        for (uint32_t x = 0; x < band.width; ++x) all &= p[4 * x];
        if (all != 255) return true;
    }
    return false;
}

ReaderStatus packPixels(const RgbaPixels& pixels, PixelMode mode, ColourRule rule, const PaletteCells* palette256,
                        ByteBuffer& scanlines, size_t& bytes, uint64_t& changedPixels) {
    if (pixels.width < 1 || pixels.height < 1 || pixels.rgba == nullptr) return kStatusBadArgument;
    // Heights beyond int32_t are refused as too large before any allocation.
    if (pixels.height > 0x7FFFFFFF) return kStatusOutOfMemory;
    HeapPacker packer;
    ReaderStatus status = packer.prepare(pixels.width, mode, rule, palette256);
    if (status != kStatusOk) return status;
    const uint64_t total = uint64_t{packer.packer->scanlineStride} * pixels.height;
    // Stride times height must fit one block of at most kLargestBlock bytes.
    if (total > kLargestBlock || !scanlines.allocate(static_cast<size_t>(total))) return kStatusOutOfMemory;
    uint64_t changed = 0;
    status = packPixelRows(*packer.packer, pixels, scanlines.data(), changed);
    if (status != kStatusOk) return status;
    // `bytes` and `changedPixels` are written only on success; on any failure they keep the
    // caller's values.
    bytes = static_cast<size_t>(total);
    changedPixels = changed;
    return kStatusOk;
}

}  // namespace plakt
