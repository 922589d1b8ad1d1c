// Row lengths of the plain scanline layout and the image size they give.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "mbm/bitmap.h"

namespace plakt {
namespace {

TEST(ScanlineStride, RowLengthOfEveryDepth) {
    struct Case {
        int32_t width;
        int32_t bitsPerPixel;
        int64_t stride;
    };
    const std::vector<Case> cases = {
        {1, 1, 4},   {32, 1, 4},  {33, 1, 8},   {3, 2, 4},   {16, 2, 4},  {17, 2, 8},
        {8, 4, 4},   {9, 4, 8},   {4, 8, 4},    {5, 8, 8},   {3, 12, 8},  {3, 16, 8},
        {2, 16, 4},  {1, 24, 12}, {4, 24, 12},  {5, 24, 24}, {8, 24, 24}, {9, 24, 36},
        {3, 32, 12}, {1, 32, 4},  {0, 8, 0},    {0, 24, 0},
        // Depths the format does not define have no bytes.
        {10, 7, 0},  {10, 0, 0},  {10, 3, 0},   {10, 64, 0}, {10, -1, 0},
        // Widths near the 32-bit limit give the exact value, not a wrapped one.
        {INT32_MAX, 32, int64_t{INT32_MAX} * 4},
        {INT32_MAX, 24, (3 * int64_t{INT32_MAX} + 11) / 12 * 12},
        {INT32_MAX, 1, (int64_t{INT32_MAX} + 31) / 32 * 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "width " << c.width << ", depth " << c.bitsPerPixel);
        EXPECT_EQ(scanlineStride(c.width, c.bitsPerPixel), c.stride);
    }
}

TEST(ScanlineStride, EveryDefinedDepthPadsToFourBytesAnd24BitToTwelve) {
    for (int32_t depth : {1, 2, 4, 8, 12, 16, 24, 32}) {
        for (int32_t width = 1; width <= 70; ++width) {
            SCOPED_TRACE(::testing::Message() << "width " << width << ", depth " << depth);
            const int64_t stride = scanlineStride(width, depth);
            const int64_t pixelBits = int64_t{width} * (depth == 12 ? 16 : depth);
            EXPECT_EQ(stride % (depth == 24 ? 12 : 4), 0);
            EXPECT_GE(stride * 8, pixelBits);
            EXPECT_LT((stride - (depth == 24 ? 12 : 4)) * 8, pixelBits) << "more padding than needed";
        }
    }
}

TEST(PlainImageBytes, StrideTimesHeightWithoutWrapping) {
    struct Case {
        int32_t width;
        int32_t height;
        int32_t bitsPerPixel;
        int64_t bytes;
    };
    const std::vector<Case> cases = {
        {5, 3, 24, 72},
        {10, 4, 7, 0},
        {30000, 30000, 32, int64_t{30000} * 30000 * 4},
        {40000, 40000, 32, int64_t{40000} * 40000 * 4},
        {4, -2, 8, -8},
        // More than 63 bits: saturated, never wrapped into a small or negative size.
        {INT32_MAX, INT32_MAX, 32, INT64_MAX},
        {INT32_MAX, INT32_MIN, 32, INT64_MIN},
        {INT32_MIN, INT32_MAX, 32, INT64_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " x " << c.bitsPerPixel);
        BitmapHeader header = {};
        header.width = c.width;
        header.height = c.height;
        header.bitsPerPixel = c.bitsPerPixel;
        EXPECT_EQ(plainImageBytes(header), c.bytes);
    }
}

}  // namespace
}  // namespace plakt
