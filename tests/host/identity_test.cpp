// What the host learns before it opens anything: the information strings and
// recognition of MBM files by name.
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/host/module_under_test.h"
#include "tests/host/test_files.h"

namespace plakt::hosttest {
namespace {

using IdentityTest = HostTest;

// The first calls the host makes right after loading, as firstContact gathered them: string 0
// comes back whole with its length 4, ".mbm" files are recognized, and stackLeftover must be 0.
TEST_F(IdentityTest, FirstCallsAfterLoadingNeedNoSetUp) {
    const FirstContact& first = firstContact();
    EXPECT_EQ(first.infoLength, 4);
    EXPECT_STREQ(first.info, "00AM");
    EXPECT_EQ(first.supported, 1);
    EXPECT_EQ(first.stackLeftover, 0);
}

// One getPluginInfo call: the string number, the buffer length the host claims, and what must come
// back.
struct InfoCase {
    int32_t infoNo;
    int32_t bufLen;
    const char* expectedText;  // null: nothing may be written
    int32_t expectedResult;
};

// Lets gtest name each case by string number and length instead of printing the struct's raw
// bytes.
void PrintTo(const InfoCase& c, std::ostream* out) { *out << "string " << c.infoNo << " into " << c.bufLen; }

class InformationStringTest : public HostTest, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(InformationStringTest, CopiesAsMuchAsTheBufferHolds) {
    const InfoCase& c = GetParam();
    char buffer[64];
    // The '#' fill shows every byte written: past the expected text and its terminator, no byte
    // may change.
    std::memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(getPluginInfo(c.infoNo, buffer, c.bufLen), c.expectedResult);
    size_t untouchedFrom = 0;
    if (c.expectedText != nullptr) {
        EXPECT_STREQ(buffer, c.expectedText);
        // The terminator counts: for string 0 into 3 bytes, "00\0" fills bytes 0 to 2, so checking
        // starts at byte 3.
        untouchedFrom = std::strlen(c.expectedText) + 1;
    }
    for (size_t i = untouchedFrom; i < sizeof(buffer); ++i)
        ASSERT_EQ(buffer[i], '#') << "byte " << i << " was written";
}

// The result is the count of characters copied, and a buffer of n bytes takes at most n-1 of them
// plus a terminator: string 1 into 3 bytes gives "mb" and 2. A length of 0 or less, or a string
// number outside 0 to 3, writes nothing and returns 0.
INSTANTIATE_TEST_SUITE_P(
    Strings, InformationStringTest,
    ::testing::Values(InfoCase{0, 64, "00AM", 4}, InfoCase{1, 64, "mbm extract library ver0.001", 28},
                      InfoCase{2, 64, "*.mbm", 5}, InfoCase{3, 64, "MBM(Multi BitMap)", 17},
                      InfoCase{0, 5, "00AM", 4}, InfoCase{0, 3, "00", 2}, InfoCase{1, 3, "mb", 2},
                      InfoCase{3, 1, "", 0}, InfoCase{0, 0, nullptr, 0}, InfoCase{0, -1, nullptr, 0},
                      InfoCase{2, -100, nullptr, 0}, InfoCase{4, 64, nullptr, 0},
                      InfoCase{-1, 64, nullptr, 0}));

struct NameCase {
    const char* name;
    int32_t expected;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }

class RecognitionTest : public HostTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(RecognitionTest, ServesNamesEndingInMbm) {
    const NameCase& c = GetParam();
    // The second argument plays no part, whatever it holds.
    for (uint32_t data : {0u, 1u, 0x80000000u, 0xFFFFFFFFu})
        EXPECT_EQ(isSupported(c.name, data), c.expected) << c.name << " with " << data;
}

// A name is served when it ends in ".mbm" in any letter case, a bare ".mbm" included; "mbm" alone,
// "ambm" or ".mbmx" is not.
INSTANTIATE_TEST_SUITE_P(
    Names, RecognitionTest,
    ::testing::Values(NameCase{"a.MBM", 1}, NameCase{"a.mbm", 1}, NameCase{"pictures.MbM", 1},
                      NameCase{".mbm", 1}, NameCase{".MbM", 1}, NameCase{"mbm", 0}, NameCase{"bm", 0},
                      NameCase{"a.mbm.bak", 0}, NameCase{"ambm", 0}, NameCase{"xmbm", 0}, NameCase{".mbmx", 0},
                      NameCase{"a.bmp", 0}, NameCase{"", 0}));

TEST_F(IdentityTest, RecognitionNeverOpensTheFile) {
    // Neither a missing file nor one that is no MBM changes the answer.
    EXPECT_EQ(isSupported(tempPath("missing-folder/none.mbm").c_str(), 0), 1);
    const std::string notMbm = writeTempFile("text.mbm", Bytes{'h', 'e', 'l', 'l', 'o'});
    EXPECT_EQ(isSupported(notMbm.c_str(), 0), 1);
    // A real file store named ".bin" is refused, because only the name is looked at.
    const std::string mbm = writeTempFile("real.bin", testing::writeFileStore({testing::makeBitmap(2, 2, 8, 0)}));
    EXPECT_EQ(isSupported(mbm.c_str(), 0), 0);
}

}  // namespace
}  // namespace plakt::hosttest
