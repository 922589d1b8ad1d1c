// The 24-bit bottom-up BMP images the writer produces.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "image/bmp_writer.h"
#include "image/row_converter.h"
#include "mbm_writer/mbm_writer.h"
#include "tests/unit/plain_bitmap.h"
#include "mbm_writer/whole_bitmaps.h"

namespace plakt {
namespace {

using testing::Bytes;
using testing::plainBitmap;

// Writes into a buffer of exactly `capacity` bytes (the image size unless
// given) that starts as 0xAB, so untouched bytes show.
ReaderStatus writeImage(const LoadedBitmap& bitmap, Bytes& image, size_t capacity = 0) {
    // Capacity 0 stands for the exact size that bmpImageSize gives for the working header.
    if (capacity == 0) capacity = bmpImageSize(bitmap.working.width, bitmap.working.height);
    image.assign(capacity, 0xAB);
    return writeBmpImage(bitmap, image.data(), image.size());
}

// The 54 header bytes the writer is expected to produce: 'BM', file size, reserved 0 and pixel
// offset 54, then a 40-byte info header with width, positive height (bottom-up), one plane, 24
// bits and six zero fields.
Bytes headerBytes(uint32_t fileSize, int32_t width, int32_t height) {
    Bytes h = {'B', 'M'};
    auto put32 = [&h](uint32_t v) {
        for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put32(fileSize);
    put32(0);
    put32(54);
    put32(40);
    put32(static_cast<uint32_t>(width));
    put32(static_cast<uint32_t>(height));
    h.insert(h.end(), {1, 0, 24, 0});
    for (int i = 0; i < 6; ++i) put32(0);
    return h;
}

TEST(WriteBmpImage, OneRedPixelByteForByte) {
    const LoadedBitmap bitmap = plainBitmap(1, 1, 24, 1, {0x00, 0x00, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Bytes image;
    ASSERT_EQ(writeImage(bitmap, image), kStatusOk);
    // One 3-byte pixel padded to 4 gives 54 + 4 = 58. The source bytes 00 00 FF come out in the
    // same order, then one 0xFF pad byte.
    Bytes expected = headerBytes(58, 1, 1);
    expected.insert(expected.end(), {0x00, 0x00, 0xFF, 0xFF});
    EXPECT_EQ(image, expected);
}

// Rows are stored bottom-up, three bytes per pixel in blue-green-red order,
// padded with 0xFF to a multiple of 4.
TEST(WriteBmpImage, RowOrderAndPadding) {
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
        size_t rowBytes;
    };
    // rowBytes is 3 × width rounded up to 4: 6 → 8, 9 → 12, 12, 15 → 16, 3 → 4, 21 → 24.
    const std::vector<Case> cases = {
        {"2 x 2", 2, 2, 8}, {"3 wide", 3, 2, 12}, {"4 wide, no padding", 4, 3, 12},
        {"5 wide", 5, 2, 16}, {"1 wide, 4 rows", 1, 4, 4}, {"7 wide", 7, 1, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 24-bit source: pixel (x, y) holds blue x, green y, red 0x80.
        const int64_t stride = scanlineStride(c.width, 24);
        // The 0x77 fill survives only in the source's own row padding, which must not reach the
        // output.
        Bytes pixels(static_cast<size_t>(stride * c.height), 0x77);
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x) {
                uint8_t* p = pixels.data() + y * stride + 3 * x;
                p[0] = static_cast<uint8_t>(x);
                p[1] = static_cast<uint8_t>(y);
                p[2] = 0x80;
            }
        const LoadedBitmap bitmap = plainBitmap(c.width, c.height, 24, 1, pixels);
        Bytes image;
        ASSERT_EQ(writeImage(bitmap, image), kStatusOk);
        ASSERT_EQ(image.size(), 54 + c.rowBytes * c.height);
        EXPECT_EQ(Bytes(image.begin(), image.begin() + 54),
                  headerBytes(static_cast<uint32_t>(image.size()), c.width, c.height));
        for (int32_t y = 0; y < c.height; ++y) {
            SCOPED_TRACE(::testing::Message() << "source row " << y);
            // Source row y lands at output row height − 1 − y, since the image is bottom-up.
            const uint8_t* out = image.data() + 54 + (c.height - 1 - y) * c.rowBytes;
            Bytes expected;
            for (int32_t x = 0; x < c.width; ++x)
                expected.insert(expected.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0x80});
            expected.resize(c.rowBytes, 0xFF);
            EXPECT_EQ(Bytes(out, out + c.rowBytes), expected);
        }
    }
}

TEST(WriteBmpImage, EmptyDimensionGivesHeaderOnly) {
    struct Case {
        int32_t width;
        int32_t height;
    };
    for (const Case& c : {Case{0, 5}, Case{5, 0}, Case{0, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        // A zero row count or zero row length gives 0 pixel bytes, so only the 54-byte header
        // remains.
        EXPECT_EQ(bmpImageSize(c.width, c.height), 54u);
        const LoadedBitmap bitmap = plainBitmap(c.width, c.height, 8, 0, {});
        Bytes image;
        ASSERT_EQ(writeImage(bitmap, image), kStatusOk);
        EXPECT_EQ(image, headerBytes(54, c.width, c.height));
    }
}

// Dimensions that have no image, and destinations too small for the image,
// are refused without writing a byte.
TEST(WriteBmpImage, RefusesWithoutWriting) {
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
        size_t capacity;
    };
    // Worked numbers: 2 × 2 needs 54 + 2 × 8 = 70, 1 × 1 needs 58 and 0 × 0 needs 54, each given
    // one byte less; 30000 × 50000 needs 90000 × 50000 = 4.5e9 bytes; width 1431655765 makes a row
    // of exactly 2^32 − 1 bytes, which padding to 4 carries to 2^32.
    const std::vector<Case> cases = {
        {"negative width", -1, 1, 256},
        {"negative height", 1, -1, 256},
        {"most negative height", 2, INT32_MIN, 256},
        {"image beyond 32 bits", 30000, 50000, 256},
        {"row beyond 32 bits", 1431655765, 1, 256},
        {"one byte short of 2 x 2", 2, 2, 69},
        {"one byte short of 1 x 1", 1, 1, 57},
        {"no room for the header", 0, 0, 53},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadedBitmap bitmap = plainBitmap(c.width, c.height, 24, 1, Bytes(64, 0));
        Bytes image;
        // Every refusal reports kStatusOutOfMemory, whether the dimensions or a short destination
        // cause it.
        EXPECT_EQ(writeImage(bitmap, image, c.capacity), kStatusOutOfMemory);
        EXPECT_EQ(image, Bytes(c.capacity, 0xAB));
    }
}

TEST(BmpImageSizeFits, OnlyNonNegativeDimensionsWithin32Bits) {
    struct Case {
        int32_t width;
        int32_t height;
        bool fits;
        uint32_t size;
    };
    // Width 1431655746: 3 × 1431655746 = 4294967238, padded to 4294967240, plus 54 gives
    // 4294967294. One pixel more: 4294967241 pads to 4294967244, plus 54 is 4294967298, past 2^32
    // − 1. A zero width gives 54 whatever the height.
    const std::vector<Case> cases = {
        {1, 1, true, 58},
        {5, 2, true, 86},
        {0, INT32_MAX, true, 54},
        {INT32_MAX, 0, true, 54},
        {-1, 0, false, 0},
        {0, -1, false, 0},
        {30000, 50000, false, 0},
        // The widest single row whose image still fits in 32 bits, and one more.
        {1431655746, 1, true, 4294967294u},
        {1431655747, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        uint32_t size = 0;
        EXPECT_EQ(bmpImageSizeFits(c.width, c.height, size), c.fits);
        if (c.fits) {
            EXPECT_EQ(size, c.size);
            // bmpImageSize agrees with bmpImageSizeFits wherever the size fits.
            EXPECT_EQ(bmpImageSize(c.width, c.height), c.size);
        }
    }
}

TEST(WriteBmpImage, UndefinedDepthIsBlackWithPadding) {
    // Depth 7 has no defined pixel form: the all-0xFF source still gives black pixels, 9 bytes per
    // row plus 3 pad bytes, 24 bytes for the two rows.
    const LoadedBitmap bitmap = plainBitmap(3, 2, 7, 1, Bytes(32, 0xFF));
    Bytes image;
    ASSERT_EQ(writeImage(bitmap, image), kStatusOk);
    Bytes row(9, 0x00);
    row.resize(12, 0xFF);
    Bytes expected = headerBytes(54 + 24, 3, 2);
    expected.insert(expected.end(), row.begin(), row.end());
    expected.insert(expected.end(), row.begin(), row.end());
    EXPECT_EQ(image, expected);
}

// Plain data stored shorter than its rows: the row it ends in is read pixel
// by pixel (missing bytes as zero), the rows after it are black.
TEST(WriteBmpImage, PlainDataShorterThanItsRows) {
    // 8-bit grey, 5 x 3, stride 8; 11 bytes stored: row 0 whole, 3 bytes of row 1.
    const Bytes stored = {10, 11, 12, 13, 14, 0, 0, 0, 20, 21, 22};
    const LoadedBitmap bitmap = plainBitmap(5, 3, 8, 0, stored);
    Bytes image;
    ASSERT_EQ(writeImage(bitmap, image), kStatusOk);
    auto greyRow = [](std::vector<uint8_t> levels) {
        Bytes row;
        for (uint8_t level : levels) row.insert(row.end(), {level, level, level});
        row.push_back(0xFF);
        return row;
    };
    // Each grey row is 15 bytes plus one pad byte, 48 in all. Bottom-up, source row 2, wholly
    // missing, comes first, then row 1 with its last two pixels as zero, then row 0.
    Bytes expected = headerBytes(54 + 48, 5, 3);
    for (const Bytes& row : {greyRow({0, 0, 0, 0, 0}), greyRow({20, 21, 22, 0, 0}),
                             greyRow({10, 11, 12, 13, 14})})
        expected.insert(expected.end(), row.begin(), row.end());
    EXPECT_EQ(image, expected);
}

// Whatever path the writer takes per row, every pixel is readPixel's colour
// and every padding byte is 0xFF.
TEST(WriteBmpImage, EveryPixelAsReadPixelGivesIt) {
    for (int32_t depth : {1, 2, 4, 8, 12, 16, 24, 32}) {
        for (int32_t width : {1, 2, 3, 5, 8, 13}) {
            SCOPED_TRACE(::testing::Message() << "depth " << depth << ", width " << width);
            const int32_t height = 4;
            Bytes pixels = testing::makePlainPixels(width, height, depth, static_cast<uint32_t>(depth + width));
            // Cutting a third from the end leaves the last rows short or missing, so both whole
            // rows and short data are checked against readPixel.
            pixels.resize(pixels.size() - pixels.size() / 3);  // the last rows cut short
            const LoadedBitmap bitmap = plainBitmap(width, height, depth, 1, pixels);
            Bytes image;
            ASSERT_EQ(writeImage(bitmap, image), kStatusOk);
            // The output row length, 3 × width rounded up to a multiple of 4.
            const size_t rowBytes = (3 * static_cast<size_t>(width) + 3) & ~size_t{3};
            for (int32_t y = 0; y < height; ++y) {
                const uint8_t* out = image.data() + 54 + (height - 1 - y) * rowBytes;
                for (int32_t x = 0; x < width; ++x) {
                    // readPixel is the reference; each colour must appear in blue, green, red
                    // order.
                    const Rgb c = readPixel(bitmap, x, y);
                    ASSERT_EQ(out[3 * x], c.blue) << "x " << x << ", y " << y;
                    ASSERT_EQ(out[3 * x + 1], c.green) << "x " << x << ", y " << y;
                    ASSERT_EQ(out[3 * x + 2], c.red) << "x " << x << ", y " << y;
                }
                for (size_t i = 3 * static_cast<size_t>(width); i < rowBytes; ++i) ASSERT_EQ(out[i], 0xFF);
            }
        }
    }
}

}  // namespace
}  // namespace plakt
