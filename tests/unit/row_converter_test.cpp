// Pixel decoding for every depth, the two palettes, and the row converter
// that the BMP writer uses in place of per-pixel reads.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "image/palettes.h"
#include "image/row_converter.h"
#include "mbm_writer/mbm_writer.h"
#include "tests/unit/plain_bitmap.h"
#include "mbm_writer/whole_bitmaps.h"

namespace plakt {

void PrintTo(const Rgb& c, std::ostream* os) {
    *os << "rgb(" << int{c.red} << ", " << int{c.green} << ", " << int{c.blue} << ")";
}

namespace {

using testing::Bytes;
using testing::plainBitmap;

struct PixelCase {
    const char* name;
    int32_t bitsPerPixel;
    int32_t colourFlag;
    int32_t width;
    Bytes row;  // the first row; the bitmap is one row high
    int32_t x;
    Rgb expected;
};

TEST(ReadPixel, AnchoredValuesOfEveryDepth) {
    const Bytes fourBit = {0x5A, 0, 0, 0};
    const std::vector<PixelCase> cases = {
        {"1-bit 0x01, x 0", 1, 0, 8, {0x01, 0, 0, 0}, 0, grey(0xFF)},
        {"1-bit 0x01, x 1", 1, 0, 8, {0x01, 0, 0, 0}, 1, grey(0x00)},
        {"1-bit 0x01, x 7", 1, 0, 8, {0x01, 0, 0, 0}, 7, grey(0x00)},
        {"1-bit 0x80, x 7", 1, 0, 8, {0x80, 0, 0, 0}, 7, grey(0xFF)},
        {"1-bit second byte", 1, 0, 16, {0x00, 0x02, 0, 0}, 9, grey(0xFF)},
        {"1-bit colour flag ignored", 1, 1, 8, {0x01, 0, 0, 0}, 0, grey(0xFF)},
        {"2-bit 0xE4, x 0", 2, 0, 4, {0xE4, 0, 0, 0}, 0, grey(0x00)},
        {"2-bit 0xE4, x 1", 2, 0, 4, {0xE4, 0, 0, 0}, 1, grey(0x55)},
        {"2-bit 0xE4, x 2", 2, 0, 4, {0xE4, 0, 0, 0}, 2, grey(0xAA)},
        {"2-bit 0xE4, x 3", 2, 1, 4, {0xE4, 0, 0, 0}, 3, grey(0xFF)},
        {"4-bit colour 0x5A, x 0", 4, 1, 2, fourBit, 0, Rgb{0x00, 0xFF, 0xFF}},
        {"4-bit colour 0x5A, x 1", 4, 1, 2, fourBit, 1, Rgb{0xFF, 0x00, 0x00}},
        {"4-bit grey 0x5A, x 0", 4, 0, 2, fourBit, 0, grey(0xAA)},
        {"4-bit grey 0x5A, x 1", 4, 0, 2, fourBit, 1, grey(0x55)},
        {"4-bit colour flag 2 is grey", 4, 2, 2, fourBit, 0, grey(0xAA)},
        {"4-bit colour flag -1 is grey", 4, -1, 2, fourBit, 1, grey(0x55)},
        {"8-bit colour 0x6B", 8, 1, 1, {0x6B, 0, 0, 0}, 0, Rgb{0xFF, 0xFF, 0x66}},
        {"8-bit colour 0x6C", 8, 1, 1, {0x6C, 0, 0, 0}, 0, grey(0x11)},
        {"8-bit colour 0x94", 8, 1, 1, {0x94, 0, 0, 0}, 0, Rgb{0x00, 0x00, 0x99}},
        {"8-bit colour, x 3", 8, 1, 4, {0, 0, 0, 0xFF}, 3, grey(0xFF)},
        {"8-bit grey 0x6B", 8, 0, 1, {0x6B, 0, 0, 0}, 0, grey(0x6B)},
        {"8-bit colour flag 3 is grey", 8, 3, 1, {0x94, 0, 0, 0}, 0, grey(0x94)},
        {"12-bit 0x0123", 12, 0, 1, {0x23, 0x01, 0, 0}, 0, Rgb{0x11, 0x22, 0x33}},
        {"12-bit 0xF123", 12, 1, 1, {0x23, 0xF1, 0, 0}, 0, Rgb{0x11, 0x22, 0x33}},
        {"12-bit, x 1", 12, 0, 2, {0, 0, 0xFA, 0x0C}, 1, Rgb{0xCC, 0xFF, 0xAA}},
        {"16-bit all ones", 16, 0, 1, {0xFF, 0xFF, 0, 0}, 0, grey(0xFF)},
        {"16-bit fields of 1", 16, 0, 1, {0x21, 0x08, 0, 0}, 0, Rgb{8, 4, 8}},
        {"16-bit pure green", 16, 1, 2, {0, 0, 0xE0, 0x07}, 1, Rgb{0, 0xFF, 0}},
        {"24-bit 10 20 30", 24, 1, 1, {0x10, 0x20, 0x30, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0,
         Rgb{0x30, 0x20, 0x10}},
        {"24-bit, x 3", 24, 0, 4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x20, 0x30}, 3,
         Rgb{0x30, 0x20, 0x10}},
        {"32-bit 10 20 30 40", 32, 1, 1, {0x10, 0x20, 0x30, 0x40}, 0, Rgb{0x30, 0x20, 0x10}},
        {"32-bit alpha flag 2, x 1", 32, 2, 2, {0, 0, 0, 0, 0x10, 0x20, 0x30, 0xFF}, 1,
         Rgb{0x30, 0x20, 0x10}},
        {"depth 3 is black", 3, 1, 4, {0xFF, 0xFF, 0xFF, 0xFF}, 1, grey(0)},
        {"depth 0 is black", 0, 0, 4, {0xFF, 0xFF, 0xFF, 0xFF}, 0, grey(0)},
        {"depth 64 is black", 64, 0, 1, Bytes(8, 0xFF), 0, grey(0)},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadedBitmap bitmap = plainBitmap(c.width, 1, c.bitsPerPixel, c.colourFlag, c.row);
        EXPECT_EQ(readPixel(bitmap, c.x, 0), c.expected);
    }
}

TEST(ReadPixel, RowsStartAtMultiplesOfTheStride) {
    // 24-bit, 1 pixel wide: rows of 12 bytes, of which 3 are the pixel.
    Bytes pixels(36, 0);
    for (int row = 0; row < 3; ++row) pixels[12 * row + 2] = static_cast<uint8_t>(0x10 * (row + 1));
    const LoadedBitmap bitmap = plainBitmap(1, 3, 24, 1, pixels);
    EXPECT_EQ(readPixel(bitmap, 0, 0), (Rgb{0x10, 0, 0}));
    EXPECT_EQ(readPixel(bitmap, 0, 1), (Rgb{0x20, 0, 0}));
    EXPECT_EQ(readPixel(bitmap, 0, 2), (Rgb{0x30, 0, 0}));
}

TEST(ReadPixel, CoordinatesWrapAroundTheBitmap) {
    // 8-bit grey, 3 x 2: row 0 holds 1 2 3, row 1 holds 4 5 6.
    const LoadedBitmap bitmap = plainBitmap(3, 2, 8, 0, {1, 2, 3, 0, 4, 5, 6, 0});
    struct Case {
        int32_t x;
        int32_t y;
        uint8_t level;
    };
    for (const Case& c : {Case{3, 0, 1}, Case{-1, 0, 3}, Case{4, 1, 5}, Case{0, 2, 1}, Case{0, -1, 4},
                          Case{-4, -3, 6}, Case{INT32_MAX, 0, 2}, Case{INT32_MIN, INT32_MIN, 2}}) {
        SCOPED_TRACE(::testing::Message() << "x " << c.x << ", y " << c.y);
        EXPECT_EQ(readPixel(bitmap, c.x, c.y), grey(c.level));
    }
}

// Plain data stored shorter than its rows: nothing past the buffer is read,
// and the missing bytes read as zero.
TEST(ReadPixel, BytesPastShortPlainDataReadAsZero) {
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
        int32_t bitsPerPixel;
        Bytes pixels;
        int32_t x;
        int32_t y;
        Rgb expected;
    };
    const std::vector<Case> cases = {
        {"8-bit, last stored byte", 4, 2, 8, {9, 9, 9, 9, 0x40}, 0, 1, grey(0x40)},
        {"8-bit, first missing byte", 4, 2, 8, {9, 9, 9, 9, 0x40}, 1, 1, grey(0)},
        {"16-bit word cut in half", 2, 1, 16, {0xFF, 0xFF, 0xFF}, 1, 0, Rgb{0, 0x1C, 0xFF}},
        {"24-bit pixel cut short", 1, 1, 24, {0x10, 0x20}, 0, 0, Rgb{0, 0x20, 0x10}},
        {"32-bit, no data at all", 2, 2, 32, {}, 1, 1, grey(0)},
        {"1-bit, row past the data", 8, 3, 1, {0xFF, 0, 0, 0}, 0, 2, grey(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadedBitmap bitmap = plainBitmap(c.width, c.height, c.bitsPerPixel, 0, c.pixels);
        EXPECT_EQ(readPixel(bitmap, c.x, c.y), c.expected);
    }
}

// Anchors of each palette's layout. The complete tables (every entry of both
// palettes, every channel level) are written out in the host suite,
// tests/host/colour_tables_test.cpp, and checked there end to end.
TEST(Palettes, AnchorsOf16Colours) {
    struct Case {
        int index;
        Rgb colour;
    };
    for (const Case& c : {Case{0, grey(0)}, Case{1, grey(0x55)}, Case{2, Rgb{0x80, 0, 0}},
                          Case{5, Rgb{0xFF, 0, 0}}, Case{9, Rgb{0, 0, 0xFF}}, Case{10, Rgb{0, 0xFF, 0xFF}},
                          Case{13, Rgb{0, 0x80, 0x80}}, Case{14, grey(0xAA)}, Case{15, grey(0xFF)}}) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(Palette16[c.index], c.colour);
    }
}

TEST(Palettes, AnchorsOf256Colours) {
    struct Case {
        int index;
        Rgb colour;
    };
    const std::vector<Case> cases = {
        // The colour cube: red fastest, then green, then blue.
        {0, grey(0)},
        {1, Rgb{0x33, 0, 0}},
        {6, Rgb{0, 0x33, 0}},
        {36, Rgb{0, 0, 0x33}},
        {43, Rgb{0x33, 0x33, 0x33}},
        {107, Rgb{0xFF, 0xFF, 0x66}},
        // The ramps between the two halves of the cube.
        {108, grey(0x11)},
        {112, grey(0x77)},
        {113, Rgb{0x11, 0, 0}},
        {118, Rgb{0, 0x11, 0}},
        {123, Rgb{0, 0, 0x11}},
        {128, Rgb{0, 0, 0x88}},
        {133, Rgb{0, 0x88, 0}},
        {138, Rgb{0x88, 0, 0}},
        {142, Rgb{0xEE, 0, 0}},
        {143, grey(0x88)},
        {147, grey(0xEE)},
        // The cube resumes where it left off.
        {148, Rgb{0, 0, 0x99}},
        {149, Rgb{0x33, 0, 0x99}},
        {255, grey(0xFF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(Palette256[c.index], c.colour);
    }
}

// The writer converts whole rows; every pixel must come out as readPixel
// defines it, for every depth, both colour modes and widths that end inside
// a byte, a word or a 24-bit group.
TEST(ConvertRowToBgr, MatchesReadPixelForEveryDepth) {
    for (int32_t depth : {1, 2, 4, 8, 12, 16, 24, 32, 3, 7}) {
        for (int32_t colourFlag : {0, 1, 2}) {
            for (int32_t width = 1; width <= 19; ++width) {
                SCOPED_TRACE(::testing::Message() << "depth " << depth << ", colour flag "
                                                  << colourFlag << ", width " << width);
                const int32_t height = 2;
                Bytes pixels = testing::makePlainPixels(width, height, depth, static_cast<uint32_t>(width));
                if (pixels.empty()) pixels.assign(8, 0xFF);
                const LoadedBitmap bitmap = plainBitmap(width, height, depth, colourFlag, pixels);
                const int64_t stride = scanlineStride(width, depth);
                // Exactly the pixel bytes of the last row, so that the
                // sanitizer sees any read past them.
                const Bytes row(pixels.begin() + stride * (height - 1),
                                pixels.begin() + stride * (height - 1) + rowPixelBytes(width, depth));
                Bytes bgr(3 * static_cast<size_t>(width));
                convertRowToBgr(row.empty() ? pixels.data() : row.data(), width, depth, colourFlag, bgr.data());
                for (int32_t x = 0; x < width; ++x) {
                    const Rgb c = readPixel(bitmap, x, height - 1);
                    ASSERT_EQ((Rgb{bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]}), c) << "x " << x;
                }
            }
        }
    }
}

// Every value a 12- or 16-bit word can hold, in one row long enough for the
// converter's groups of eight and with a tail after them, against readPixel.
TEST(ConvertRowToBgr, EveryWordValueMatchesReadPixel) {
    const int32_t width = 65536 + 5;
    Bytes pixels(2 * static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x) {
        const uint16_t value = static_cast<uint16_t>(x * 40503u);  // odd: every value once in 65536
        pixels[2 * x] = static_cast<uint8_t>(value);
        pixels[2 * x + 1] = static_cast<uint8_t>(value >> 8);
    }
    for (int32_t depth : {12, 16}) {
        SCOPED_TRACE(::testing::Message() << "depth " << depth);
        const LoadedBitmap bitmap = plainBitmap(width, 1, depth, 0, pixels);
        Bytes bgr(3 * static_cast<size_t>(width));
        convertRowToBgr(pixels.data(), width, depth, 0, bgr.data());
        for (int32_t x = 0; x < width; ++x) {
            const Rgb c = readPixel(bitmap, x, 0);
            ASSERT_EQ((Rgb{bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]}), c) << "x " << x;
        }
    }
}

}  // namespace
}  // namespace plakt
