// GetFileInfo: one member described by the name the host gives.
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/host/entry_checks.h"
#include "tests/host/module_under_test.h"
#include "tests/host/test_files.h"

namespace plakt::hosttest {
namespace {

using testing::BitmapSpec;
using testing::makeBitmap;

constexpr int64_t kFileTime = 1000000000;
// Fill pattern for the caller's EntryInfo; bytes the module does not write keep it, and
// expectEntry is told the value to look for.
constexpr uint8_t kCallerFill = 0xA5;

// Eight bitmaps of different sizes, every other one coded, so that each
// index has a record of its own.
std::vector<BitmapSpec> eightBitmaps() {
    std::vector<BitmapSpec> bitmaps;
    for (int32_t i = 0; i < 8; ++i)
        bitmaps.push_back(makeBitmap(3 + i, 2 + i % 3, 8, i % 2, i % 2 == 0 ? 0 : 1, static_cast<uint32_t>(i + 1)));
    return bitmaps;
}

struct NameCase {
    const char* fileName;
    int32_t expectedResult;
    int32_t expectedIndex;  // when the result is 0
};

// Gives gtest a readable parameter in failure messages; the quotes make empty and whitespace names
// visible.
void PrintTo(const NameCase& c, std::ostream* out) { *out << '"' << c.fileName << '"'; }

class MemberInfoTest : public HostTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(MemberInfoTest, TheLeadingNumberNamesTheBitmap) {
    const NameCase& c = GetParam();
    const std::vector<BitmapSpec> bitmaps = eightBitmaps();
    const std::string path = writeTempFile("eight.mbm", testing::writeFileStore(bitmaps));
    ASSERT_TRUE(setLastWriteTime(path, kFileTime));

    EntryInfo info;
    // Filling first shows which bytes the module writes: every byte it skips stays kCallerFill.
    std::memset(&info, kCallerFill, sizeof(info));
    EXPECT_EQ(getFileInfo(path.c_str(), 0, c.fileName, 0, &info), c.expectedResult);
    // For an error result only the code is checked, not what info holds.
    if (c.expectedResult != kHostOk) return;
    // Strings are written with their NUL and nothing after; crc is the caller's.
    expectEntry(info,
                expectedEntryFor(bitmaps[static_cast<size_t>(c.expectedIndex)],
                                 static_cast<uint32_t>(c.expectedIndex), static_cast<int32_t>(kFileTime)),
                kCallerFill);
}

// The cases expect the leading decimal number, after optional whitespace and sign, to pick the
// index: "007" gives 7 and "6abc" gives 6. A name without digits, or an empty one, gives 0. 8 and
// 2147483647 lie past the eight bitmaps, and negative or overflowing numbers are read errors.
INSTANTIATE_TEST_SUITE_P(
    Names, MemberInfoTest,
    ::testing::Values(NameCase{"0.bmp", kHostOk, 0}, NameCase{"5.bmp", kHostOk, 5}, NameCase{"007.png", kHostOk, 7},
                      NameCase{"3", kHostOk, 3}, NameCase{"6abc", kHostOk, 6}, NameCase{" \t\n+2.bmp", kHostOk, 2},
                      NameCase{"picture.bmp", kHostOk, 0}, NameCase{"", kHostOk, 0},
                      NameCase{"8.bmp", kHostReadError, 0}, NameCase{"-1.bmp", kHostReadError, 0},
                      NameCase{"2147483647.bmp", kHostReadError, 0},
                      NameCase{"99999999999999999999999.bmp", kHostReadError, 0},
                      NameCase{"-99999999999999999999999.bmp", kHostReadError, 0}));

using MemberInfoResultTest = HostTest;

TEST_F(MemberInfoResultTest, AnIndexPastTheDirectoryIsAReadError) {
    const std::string path =
        writeTempFile("two.mbm", testing::writeFileStore({makeBitmap(2, 2, 8, 0), makeBitmap(3, 3, 8, 0)}));
    EntryInfo info;
    std::memset(&info, kCallerFill, sizeof(info));
    // With two bitmaps, 1 is the last valid index and 2 is one past it.
    EXPECT_EQ(getFileInfo(path.c_str(), 0, "1.bmp", 0, &info), kHostOk);
    EXPECT_EQ(getFileInfo(path.c_str(), 0, "2.bmp", 0, &info), kHostReadError);
    EXPECT_EQ(getFileInfo(tempPath("missing.mbm").c_str(), 0, "0.bmp", 0, &info), kHostReadError);
}

TEST_F(MemberInfoResultTest, OtherFlagBitsAndLenPlayNoPartForAPath) {
    const std::string path = writeTempFile("flags.mbm", testing::writeFileStore({makeBitmap(2, 2, 8, 0)}));
    EntryInfo info;
    // len is 12345 and every flag bit above the low three is set; with a path, neither is expected
    // to change the result.
    EXPECT_EQ(getFileInfo(path.c_str(), 12345, "0.bmp", 0xFFFFFFF8u, &info), kHostOk);
    EXPECT_STREQ(info.fileName, "0.bmp");
}

}  // namespace
}  // namespace plakt::hosttest
