// Row lengths of the plain scanline layout and the image size they give.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "mbm/bitmap.h"

namespace plakt {
namespace {

// Row lengths written out from the format's rule, depth by depth: rows of
// 1-bit pixels are padded to 32 pixels (4 bytes), 2-bit to 16, 4-bit to 8,
// 8-bit to 4, 12- and 16-bit to 2, 24-bit to 4 pixels (12 bytes), and 32-bit
// rows need no padding. For each depth: no pixels, one, the last width before
// the row grows and the first after it (twice), then the widths near the
// 32-bit limit where the row length itself, or the sum the rule rounds, no
// longer fits in 32 bits. Negative widths follow the same arithmetic with
// division truncating toward zero.
struct WidthAndStride {
    int32_t width;
    int64_t stride;
};

struct DepthRows {
    int32_t bitsPerPixel;
    std::vector<WidthAndStride> rows;
};

const std::vector<DepthRows>& rowLengthsByDepth() {
    static const std::vector<DepthRows> table = {
        {1,
         {{0, 0}, {1, 4}, {32, 4}, {33, 8}, {64, 8}, {65, 12},
          {2147483616, 268435452}, {2147483617, 268435456}, {2147483647, 268435456},
          {-1, 0}, {-33, 0}, {-63, -4}, {INT32_MIN, -268435452}}},
        {2,
         {{0, 0}, {1, 4}, {3, 4}, {16, 4}, {17, 8}, {32, 8}, {33, 12},
          {2147483632, 536870908}, {2147483633, 536870912}, {2147483647, 536870912},
          {-1, 0}, {-31, -4}, {INT32_MIN, -536870908}}},
        {4,
         {{0, 0}, {1, 4}, {8, 4}, {9, 8}, {16, 8}, {17, 12},
          {2147483640, 1073741820}, {2147483641, 1073741824}, {2147483647, 1073741824},
          {-1, 0}, {-15, -4}, {INT32_MIN, -1073741820}}},
        {8,
         {{0, 0}, {1, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 12},
          {2147483644, 2147483644}, {2147483645, 2147483648}, {2147483647, 2147483648},
          {-1, 0}, {-7, -4}, {INT32_MIN, -2147483644}}},
        {12,
         {{0, 0}, {1, 4}, {2, 4}, {3, 8}, {4, 8}, {5, 12},
          {2147483646, 4294967292}, {2147483647, 4294967296},
          {-1, 0}, {-3, -4}, {INT32_MIN, -4294967292}}},
        {16,
         {{0, 0}, {1, 4}, {2, 4}, {3, 8}, {4, 8}, {5, 12},
          {2147483646, 4294967292}, {2147483647, 4294967296},
          {-1, 0}, {-3, -4}, {INT32_MIN, -4294967292}}},
        {24,
         {{0, 0}, {1, 12}, {4, 12}, {5, 24}, {8, 24}, {9, 36},
          // 3 x width + 11 passes 2^31 from 715827879 on; the row length
          // itself from 715827882 on.
          {715827878, 2147483640}, {715827879, 2147483640}, {715827882, 2147483652},
          {715827883, 2147483652}, {2147483647, 6442450944},
          {-1, 0}, {-4, 0}, {-8, -12}, {INT32_MIN, -6442450932}}},
        {32,
         {{0, 0}, {1, 4}, {2, 8}, {3, 12},
          {536870911, 2147483644}, {536870912, 2147483648}, {2147483647, 8589934588},
          {-1, -4}, {INT32_MIN, -8589934592}}},
        // Depths the format does not define have no bytes, at any width.
        {0, {{10, 0}, {2147483647, 0}}},
        {3, {{10, 0}, {2147483647, 0}}},
        {7, {{10, 0}, {2147483647, 0}}},
        {64, {{10, 0}, {2147483647, 0}}},
        {-1, {{10, 0}, {2147483647, 0}}},
    };
    return table;
}

TEST(ScanlineStride, RowLengthOfEveryDepthWrittenOut) {
    for (const DepthRows& depth : rowLengthsByDepth()) {
        for (const WidthAndStride& c : depth.rows) {
            SCOPED_TRACE(::testing::Message() << "width " << c.width << ", depth " << depth.bitsPerPixel);
            EXPECT_EQ(scanlineStride(c.width, depth.bitsPerPixel), c.stride);
        }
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
        {30000, 30000, 32, 3600000000},
        {40000, 40000, 32, 6400000000},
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
