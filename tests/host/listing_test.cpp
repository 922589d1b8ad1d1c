// GetArchiveInfo: the member list of an MBM file as the host receives it.
#include <string>
#include <vector>

#include "tests/host/entry_checks.h"
#include "tests/host/module_under_test.h"
#include "tests/host/test_files.h"

namespace plakt::hosttest {
namespace {

using testing::BitmapSpec;
using testing::makeBitmap;

// 2001-09-09 01:46:40 UTC: a 2001 date in every time zone.
constexpr int64_t kFileTime = 1000000000;

// Selects which of the two writer outputs a case is stored as; the parameterised test expects the
// same records from both.
enum class Layout { FileStore, RomImage };

// Only two enum values exist, so anything other than FileStore is written as a ROM image.
Bytes writeLayout(Layout layout, const std::vector<BitmapSpec>& bitmaps) {
    return layout == Layout::FileStore ? testing::writeFileStore(bitmaps) : testing::writeRomImage(bitmaps);
}

// Lists `path` and returns the block bytes for `records` records.
Bytes listOf(const std::string& path, size_t records, uint32_t flag = 0) {
    // Starts null, so a call that stores no handle is caught below instead of being read.
    PlaktHandle list = nullptr;
    // ASSERT_* cannot be used in a function that returns a value, so a wrong result is recorded
    // with EXPECT and the null check below ends the call.
    EXPECT_EQ(getArchiveInfo(path.c_str(), 0, flag, &list), kHostOk);
    if (list == nullptr) {
        // The empty result also makes the caller's size assertion fail.
        ADD_FAILURE() << "no list";
        return {};
    }
    // Reading the whole block also shows natively (under the address
    // sanitizer) that it is as large as promised.
    Bytes bytes = blockBytes(list, records * sizeof(EntryInfo));
    // Released with the same size it was read with; on Windows the block must hold at least
    // records * sizeof(EntryInfo) bytes.
    releaseHandedBlock(list, records * sizeof(EntryInfo));
    return bytes;
}

// damagedIndices are positions in bitmaps that are replaced by damaged() before writing; name
// becomes both the test name (via CaseName) and the temporary file name.
struct ListingCase {
    const char* name;
    Layout layout;
    std::vector<BitmapSpec> bitmaps;
    std::vector<size_t> damagedIndices;
};

class ListingTest : public HostTest, public ::testing::WithParamInterface<ListingCase> {};

TEST_P(ListingTest, ListsEachLoadableBitmapThenAnEndRecord) {
    const ListingCase& c = GetParam();
    std::vector<BitmapSpec> stored = c.bitmaps;
    // Each index must be below bitmaps.size(); operator[] does not check it.
    for (size_t i : c.damagedIndices) stored[i] = damaged(stored[i]);
    const std::string path = writeTempFile(std::string(c.name) + ".mbm", writeLayout(c.layout, stored));
    // A fixed last-write time lets expectedEntryFor predict the timestamp; kFileTime fits in
    // int32_t, so the later cast loses nothing.
    ASSERT_TRUE(setLastWriteTime(path, kFileTime));

    const size_t count = stored.size();
    // One record more than stored bitmaps, for the all-zero end record: eight bitmaps give nine
    // records.
    const Bytes list = listOf(path, count + 1);
    ASSERT_EQ(list.size(), (count + 1) * sizeof(EntryInfo));

    // Loadable bitmaps are packed one after another, each with its own index.
    size_t record = 0;
    // record advances only for loadable bitmaps, while i stays the bitmap's position in the file.
    // In middle_damaged, record 0 is bitmap 0 and record 1 is bitmap 2 with index 2.
    for (size_t i = 0; i < count; ++i) {
        bool isDamaged = false;
        for (size_t d : c.damagedIndices) isDamaged = isDamaged || d == i;
        if (isDamaged) continue;
        SCOPED_TRACE("bitmap " + std::to_string(i));
        expectEntry(entryAt(list.data(), record++),
                    expectedEntryFor(stored[i], static_cast<uint32_t>(i), static_cast<int32_t>(kFileTime)), 0);
    }
    // Every record from the first unused one through count must be zero: the end record plus one
    // per damaged bitmap. In all_damaged, records 0, 1 and 2 are all zero.
    for (; record <= count; ++record) EXPECT_TRUE(allZero(entryAt(list.data(), record))) << "record " << record;
}

// The same eight specs serve both layouts, so the file store and the ROM image are checked against
// identical content.
std::vector<BitmapSpec> mixedDepths() {
    return {makeBitmap(10, 3, 8, 0), makeBitmap(3, 2, 24, 0, 4, 2), makeBitmap(7, 5, 1, 0, 0, 3),
            makeBitmap(10, 3, 32, 0, 6, 4), makeBitmap(9, 1, 4, 1, 1, 5), makeBitmap(5, 4, 16, 0, 3, 6),
            makeBitmap(6, 2, 12, 0, 2, 7), makeBitmap(1, 1, 2, 0, 0, 8)};
}

// The cases cover both layouts, a single bitmap, a damaged bitmap in the middle, two damaged
// bitmaps in a ROM image including the first, and a file where every bitmap is damaged.
INSTANTIATE_TEST_SUITE_P(
    Files, ListingTest,
    ::testing::Values(ListingCase{"file_store", Layout::FileStore, mixedDepths(), {}},
                      ListingCase{"rom_image", Layout::RomImage, mixedDepths(), {}},
                      ListingCase{"one_bitmap", Layout::FileStore, {makeBitmap(1, 1, 24, 0)}, {}},
                      ListingCase{"middle_damaged",
                                  Layout::FileStore,
                                  {makeBitmap(4, 4, 8, 0), makeBitmap(4, 4, 8, 0), makeBitmap(2, 3, 8, 1)},
                                  {1}},
                      ListingCase{"first_damaged_rom", Layout::RomImage, mixedDepths(), {0, 5}},
                      ListingCase{"all_damaged",
                                  Layout::FileStore,
                                  {makeBitmap(4, 4, 8, 0), makeBitmap(4, 4, 8, 0)},
                                  {0, 1}}),
    CaseName());

using ListingResultTest = HostTest;

// Each path, whether missing, an empty container, zero bytes, plain text or a BMP header, is
// expected to give kHostReadError.
TEST_F(ListingResultTest, FilesWithoutBitmapsGiveReadErrors) {
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"missing file", tempPath("missing.mbm")},
        {"file store with no bitmaps", writeTempFile("empty_store.mbm", testing::writeFileStore({}))},
        {"ROM image with no bitmaps", writeTempFile("empty_rom.mbm", testing::writeRomImage({}))},
        {"empty file", writeTempFile("empty.mbm", {})},
        {"text", writeTempFile("text.mbm", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'M', 'B', 'M'})},
        {"a BMP image", writeTempFile("image.mbm", Bytes{'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40,
                                                         0,   0,   0,  1, 0, 0, 0, 1, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        // Starts as a non-null value that is not a real block. Only the result code is checked,
        // and nothing is released.
        PlaktHandle list = reinterpret_cast<PlaktHandle>(0x1234);
        EXPECT_EQ(getArchiveInfo(c.path.c_str(), 0, 0, &list), kHostReadError) << c.name;
    }
}

// The values tried keep the low three bits zero (0xFFFFFFF8 sets all the others); each must give a
// listing identical byte for byte to flag 0.
TEST_F(ListingResultTest, OtherFlagBitsDoNotMatterForAPath) {
    const std::vector<BitmapSpec> bitmaps = {makeBitmap(3, 3, 8, 0), makeBitmap(2, 2, 24, 0)};
    const std::string path = writeTempFile("flags.mbm", testing::writeFileStore(bitmaps));
    ASSERT_TRUE(setLastWriteTime(path, kFileTime));
    // Two bitmaps plus the end record make three records.
    const Bytes reference = listOf(path, 3, 0);
    for (uint32_t flag : {0x8u, 0x100u, 0x700u, 0xFFFFFFF8u}) EXPECT_EQ(listOf(path, 3, flag), reference) << flag;
}

}  // namespace
}  // namespace plakt::hosttest
