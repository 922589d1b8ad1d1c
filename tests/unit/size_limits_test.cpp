// Very wide rows and the one size limit (1 GiB for stored data, decoded
// scanlines, images and lists) through the exports: the native build gives
// the answers the 32-bit module must give, and the widest image that fits is
// written without an offset overflowing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "mbm/little_endian.h"
#include "mbm_writer/mbm_writer.h"
#include "plugin/plakt_api.h"
#include "tests/unit/temp_file.h"

namespace plakt {
namespace {

using testing::BitmapSpec;
using testing::Bytes;
using testing::TempFile;

constexpr uint32_t kToMemory = 0x100;

// One 8-bit grey row of `width` pixels, coded as runs of 128 whose value
// counts up, the last run as long as what is left.
BitmapSpec wideCodedRow(int32_t width) {
    BitmapSpec recipe;
    recipe.width = width;
    recipe.height = 1;
    recipe.bitsPerPixel = 8;
    recipe.compression = 1;
    const int64_t stride = (static_cast<int64_t>(width) + 3) / 4 * 4;
    recipe.data.reserve(static_cast<size_t>(stride / 128 * 2 + 4));
    uint8_t value = 0;
    for (int64_t left = stride; left > 0; left -= 128) {
        const int64_t run = left < 128 ? left : 128;
        recipe.data.push_back(static_cast<uint8_t>(run - 1));
        recipe.data.push_back(value++);
    }
    return recipe;
}

BitmapSpec claimed(int32_t width, int32_t height, int32_t depth, int32_t compression, Bytes data) {
    BitmapSpec recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.bitsPerPixel = depth;
    recipe.compression = compression;
    recipe.data = std::move(data);
    return recipe;
}

int32_t extract(const char* path, void** image) {
    *image = nullptr;
    return GetFile(path, 0, image, kToMemory, nullptr, 0);
}

bool listed(const char* path) {
    void* list = nullptr;
    const int32_t result = GetArchiveInfo(path, 0, 0, &list);
    const bool one = result == 0 && list != nullptr && static_cast<EntryInfo*>(list)[0].method[0] != 0;
    std::free(list);
    return one;
}

TEST(SizeLimits, HugeRowsGiveTheResultsOfEveryBuild) {
    struct Case {
        const char* name;
        BitmapSpec bitmap;
        bool listed;
        int32_t result;
    };
    const std::vector<Case> cases = {
        // 720 MB of scanlines decode, but the 2.1 GB image is no block any
        // build hands over.
        {"8-bit coded row 720,000,000 wide", wideCodedRow(720000000), true, 4},
        // 1.4 GB of scanlines: over the limit before any data is read.
        {"8-bit coded row 1,431,655,746 wide", claimed(1431655746, 1, 8, 1, {0x00, 0x00}), false, 8},
        // A 3 GiB image from 52 bytes of plain data.
        {"16-bit plain row 2^30 wide", claimed(1 << 30, 1, 16, 0, Bytes(52, 0x11)), true, 4},
        // A row of 2.4 GB does not fit 32 bits, whatever the height.
        {"32-bit coded row 600,000,000 wide, height 0", claimed(600000000, 0, 32, 6, {}), false, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(testing::writeFileStore({c.bitmap}));
        EXPECT_EQ(listed(file.path()), c.listed);
        void* image = nullptr;
        EXPECT_EQ(extract(file.path(), &image), c.result);
        EXPECT_EQ(image, nullptr);
        std::free(image);
    }
}

// A ROM image whose 2,600,000 directory entries all lie in the file (10 MB)
// asks for a list of 1.1 GB: an allocation no build makes.
TEST(SizeLimits, AListOverTheLimitIsAnAllocationFailure) {
    const int32_t entries = 2600000;
    Bytes bytes = testing::writeRomImage({testing::makeBitmap(2, 2, 8, 0)});
    const uint32_t record = readLe32(bytes.data() + 8);
    Bytes file(bytes.begin(), bytes.begin() + 8);
    writeLe32(file.data() + 4, static_cast<uint32_t>(entries));
    const uint32_t moved = 8 + 4 * static_cast<uint32_t>(entries);
    for (int32_t i = 0; i < entries; ++i) {
        uint8_t word[4];
        writeLe32(word, moved);
        file.insert(file.end(), word, word + 4);
    }
    file.insert(file.end(), bytes.begin() + record, bytes.end());
    TempFile mbm(file);
    void* list = reinterpret_cast<void*>(1);
    EXPECT_EQ(GetArchiveInfo(mbm.path(), 0, 0, &list), 4);
    EXPECT_EQ(list, nullptr);
    void* image = nullptr;
    EXPECT_EQ(GetFile(mbm.path(), entries - 1, &image, kToMemory, nullptr, 0), 0);
    std::free(image);
}

// The widest 8-bit row whose image fits 1 GiB: every offset into the row is
// near the limit. Coded, so that every pixel is converted from decoded bytes.
TEST(SizeLimits, TheWidestImageThatFitsIsWrittenWhole) {
    const int32_t width = 357913922;  // (3 x width + 3) & ~3, plus 54, is just under 2^30
    TempFile file(testing::writeFileStore({wideCodedRow(width)}));
    void* block = nullptr;
    ASSERT_EQ(extract(file.path(), &block), 0);
    ASSERT_NE(block, nullptr);
    const uint8_t* image = static_cast<const uint8_t*>(block);
    const size_t rowBytes = (3 * static_cast<size_t>(width) + 3) & ~size_t{3};
    const uint8_t* row = image + 54;
    // Pixel x lies in run x / 128, whose grey level is that run's number mod 256.
    for (size_t x : {size_t{0}, size_t{127}, size_t{128}, size_t{1} << 20, static_cast<size_t>(width) - 1}) {
        const uint8_t grey = static_cast<uint8_t>(x / 128);
        EXPECT_EQ(row[3 * x], grey) << "x " << x;
        EXPECT_EQ(row[3 * x + 2], grey) << "x " << x;
    }
    for (size_t k = 3 * static_cast<size_t>(width); k < rowBytes; ++k) EXPECT_EQ(row[k], 0xFF) << "padding";
    std::free(block);
}

}  // namespace
}  // namespace plakt
