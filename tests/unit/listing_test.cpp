// A listing reads every record through one open file: a directory entry
// that leads nowhere must not spoil the entries after it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mbm/little_endian.h"
#include "mbm_writer/mbm_writer.h"
#include "plugin/plakt_api.h"
#include "tests/unit/temp_file.h"

namespace plakt {
namespace {

using testing::Bytes;
using testing::TempFile;

TEST(Listing, ABadDirectoryEntrySpoilsNoOtherEntry) {
    struct Case {
        const char* name;
        uint32_t firstOffset;  // entry 0; entries 1 and 2 are sound
    };
    const std::vector<Case> cases = {
        {"negative offset", 0xFFFF0014u},
        {"most negative offset", 0x80000000u},
        {"offset past the end", 0x7FFFFFF0u},
        {"offset of the file's own header", 0},
        {"offset inside the last record", 0},  // set below
    };
    const std::vector<testing::BitmapSpec> bitmaps = {testing::makeBitmap(3, 2, 8, 1, 1),
                                                      testing::makeBitmap(4, 4, 24, 0, 4),
                                                      testing::makeBitmap(5, 3, 16, 0, 0)};
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        for (bool rom : {false, true}) {
            SCOPED_TRACE(rom ? "ROM image" : "file store");
            Bytes bytes = rom ? testing::writeRomImage(bitmaps) : testing::writeFileStore(bitmaps);
            const size_t firstEntry = rom ? 8 : readLe32(bytes.data() + 16) + 4;
            if (std::string(c.name) == "offset inside the last record")
                c.firstOffset = readLe32(bytes.data() + firstEntry + 8) + 2;
            writeLe32(bytes.data() + firstEntry, c.firstOffset);
            TempFile file(bytes);
            void* block = nullptr;
            ASSERT_EQ(GetArchiveInfo(file.path(), 0, 0, &block), 0);
            const EntryInfo* list = static_cast<const EntryInfo*>(block);
            EXPECT_STREQ(list[0].fileName, "1.bmp");
            EXPECT_STREQ(list[1].fileName, "2.bmp");
            EXPECT_EQ(list[2].method[0], 0);
            std::free(block);
        }
    }
}

// A 128 x 40887 8-bit coding-1 bitmap whose runs of 128 bytes end at data
// offset 81752 with a literal of 128: as the file store places it, the
// literal starts exactly 128 bytes before the end of what the check has
// buffered at that moment, and is whole only with the next read.
TEST(Listing, ALongestLiteralAtTheEndOfABufferedPieceIsWaitedFor) {
    testing::BitmapSpec bitmap;
    bitmap.width = 128;
    bitmap.height = 40887;
    bitmap.bitsPerPixel = 8;
    bitmap.compression = 1;
    for (int k = 0; k < 81752 / 2; ++k) bitmap.data.insert(bitmap.data.end(), {0x7F, static_cast<uint8_t>(k)});
    bitmap.data.push_back(0x80);
    for (int k = 0; k < 128; ++k) bitmap.data.push_back(static_cast<uint8_t>(k));
    for (int k = 0; k < 10; ++k) bitmap.data.insert(bitmap.data.end(), {0x7F, 0x22});
    const TempFile file(testing::writeFileStore({bitmap}));
    PlaktHandle list = nullptr;
    ASSERT_EQ(GetArchiveInfo(file.path(), 0, 0, &list), 0);
    const EntryInfo* entries = static_cast<const EntryInfo*>(list);
    EXPECT_STREQ(entries[0].fileName, "0.bmp");
    EXPECT_EQ(entries[1].method[0], 0);
    std::free(list);
}

}  // namespace
}  // namespace plakt
