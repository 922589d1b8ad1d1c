/*
 * Finds the colour of one pixel of a plain bitmap from its `working` header. The coordinates are
 * wrapped into the bitmap, the row is found with scanlineStride, and the pixel is then decoded by
 * its depth. Packed depths take pixels from the low bits of each byte first, 12- and 16-bit pixels
 * are little-endian words, and 24- and 32-bit pixels are stored blue first. Bytes past the data
 * read as zero.
 */
#include "image/read_pixel.h"

#include "image/palettes.h"
#include "image/pixel_slots.h"

namespace plakt {

namespace {

// Four bits a channel, red highest; x * 0x11 spreads 0..15 over 0..255, so word 0x0F80 gives red
// 255, green 136, blue 0.
Rgb twelveBitColour(uint16_t w) {
    return Rgb{static_cast<uint8_t>(((w >> 8) & 0xF) * 0x11),
               static_cast<uint8_t>(((w >> 4) & 0xF) * 0x11), static_cast<uint8_t>((w & 0xF) * 0x11)};
}

// Red in the top five bits, green in the middle six and blue in the low five, each widened through
// its level table.
Rgb sixteenBitColour(uint16_t w) {
    return Rgb{kFiveBitLevels[(w >> 11) & 0x1F], kSixBitLevels[(w >> 5) & 0x3F],
               kFiveBitLevels[w & 0x1F]};
}

}  // namespace

Rgb readPixel(const LoadedBitmap& bitmap, int32_t x, int32_t y) {
    const BitmapHeader& h = bitmap.working;
    if (h.width < 1 || h.height < 1) return grey(0);
    // C++ % keeps the sign of x, so a negative remainder is moved up by the width: x = -1 with
    // width 10 gives column 9.
    int64_t column = x % h.width;
    if (column < 0) column += h.width;
    int64_t row = y % h.height;
    if (row < 0) row += h.height;

    const int64_t size = static_cast<int64_t>(bitmap.pixels.size());
    const int64_t stride = scanlineStride(h.width, h.bitsPerPixel);
    // A row that starts past the data reads as zero wherever it starts; taking
    // it as starting at the end keeps hostile dimensions from overflowing.
    const int64_t rowStart = (stride > 0 && row > size / stride) ? size : row * stride;
    const uint8_t* pixels = bitmap.pixels.data();
    auto byteAt = [&](int64_t offset) -> uint8_t {
        const int64_t at = rowStart + offset;
        return at < size ? pixels[at] : 0;  // short plain data reads as zero
    };
    auto wordAt = [&](int64_t offset) -> uint16_t {
        // Low byte first.
        return static_cast<uint16_t>(byteAt(offset) | (byteAt(offset + 1) << 8));
    };
    // Only a flag of exactly 1 selects the palettes; any other value reads as grey.
    const bool colour = h.colourFlag == 1;

    switch (h.bitsPerPixel) {
        // Bit 0 is the leftmost pixel of its byte: column 9 is bit 1 of byte 1.
        case 1: return grey(((byteAt(column / 8) >> (column % 8)) & 1) ? 0xFF : 0x00);
        case 2: return grey(static_cast<uint8_t>(((byteAt(column / 4) >> (2 * (column % 4))) & 3) * 0x55));
        case 4: {
            const uint8_t b = byteAt(column / 2);
            // An even column takes the low nibble.
            const uint8_t n = (column % 2) ? (b >> 4) : (b & 0xF);
            return colour ? Palette16[n] : grey(static_cast<uint8_t>(n * 0x11));
        }
        case 8: {
            const uint8_t b = byteAt(column);
            return colour ? Palette256[b] : grey(b);
        }
        case 12: return twelveBitColour(wordAt(2 * column));
        case 16: return sixteenBitColour(wordAt(2 * column));
        case 24: return Rgb{byteAt(3 * column + 2), byteAt(3 * column + 1), byteAt(3 * column)};
        // The fourth byte of each pixel is ignored.
        case 32: return Rgb{byteAt(4 * column + 2), byteAt(4 * column + 1), byteAt(4 * column)};
        default: return grey(0);
    }
}

}  // namespace plakt
