// GetFile: the progress protocol, cancellation and every result.
#include <cstring>
#include <string>
#include <vector>

#include "tests/host/entry_checks.h"
#include "tests/host/module_under_test.h"
#include "tests/host/progress_recorder.h"
#include "tests/host/test_files.h"

namespace plakt::hosttest {
namespace {

using testing::makeBitmap;

// Tests that expect a result pass this flag. RefusalTest and AnyDestinationBitsMeanMemory show the
// rule: a flag is accepted when one of the 0x700 bits is set and the low three bits are clear.
constexpr uint32_t kToMemory = 0x100;
// Carried unchanged into every recorded progress call, so calls() can check that the module passes
// the host's value back each time.
constexpr int32_t kUserData = 0x5EED1234;
// Placeholder handle value that getFile must leave as it is on every path that hands nothing over;
// no test releases it.
PlaktHandle const kUntouched = reinterpret_cast<PlaktHandle>(static_cast<uintptr_t>(0xDEAD0));

// Expected progress calls numbered 0 through upTo, each with 2 and kUserData; calls(1) means the
// module stopped after the second call, calls(2) means all three were made.
std::vector<ProgressCall> calls(int32_t upTo) {
    std::vector<ProgressCall> expected;
    for (int32_t num = 0; num <= upTo; ++num) expected.push_back({num, 2, kUserData});
    return expected;
}

class ExtractionTest : public HostTest {
protected:
    // The recorder is reset first so each test sees only its own progress calls. Member 0 is a 3×2
    // 24-bit bitmap and member 1 is a 5×5 4-bit one.
    void SetUp() override {
        HostTest::SetUp();
        resetProgress();
        threeByTwo = writeTempFile("three_by_two.mbm", testing::writeFileStore({makeBitmap(3, 2, 24, 0),
                                                                                makeBitmap(5, 5, 4, 1, 1)}));
    }
    int32_t extract(const std::string& path, int32_t index, PlaktHandle& dest, uint32_t flag = kToMemory) {
        return getFile(path.c_str(), index, &dest, flag, recordingProgress, kUserData);
    }
    std::string threeByTwo;
};

TEST_F(ExtractionTest, ReportsProgressThreeTimesAndHandsOverTheImage) {
    PlaktHandle image = kUntouched;
    ASSERT_EQ(extract(threeByTwo, 0, image), kHostOk);
    EXPECT_EQ(progressScript().calls, calls(2));
    ASSERT_NE(image, kUntouched);
    ASSERT_NE(image, nullptr);
    // 78 is extractedSize(3, 2): rows of 9 bytes padded to 12, times 2 rows, plus 54 header bytes.
    const Bytes bytes = blockBytes(image, 78);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    // The BMP size field is little-endian at offsets 2 to 5, so it must equal the whole image
    // length.
    EXPECT_EQ(bytes[2] | bytes[3] << 8 | bytes[4] << 16 | bytes[5] << 24, 78);
    releaseHandedBlock(image, 78);
}

TEST_F(ExtractionTest, AnyDestinationBitsMeanMemory) {
    // Each flag has at least one 0x700 bit set and its low three bits clear, even 0xFFFFFFF8 with
    // all other bits set.
    for (uint32_t flag : {0x100u, 0x200u, 0x400u, 0x700u, 0xFFFFFFF8u}) {
        resetProgress();
        PlaktHandle image = nullptr;
        EXPECT_EQ(extract(threeByTwo, 1, image, flag), kHostOk) << flag;
        EXPECT_EQ(progressScript().calls.size(), 3u);
        // Member 1 is 5×5, so the block is 134 bytes: rows of 15 padded to 16, times 5, plus 54.
        releaseHandedBlock(image, extractedSize(5, 5));
    }
}

struct CancelCase {
    const char* name;
    int32_t cancelAt;
    bool fileExists;
    int32_t index;
};

class CancellationTest : public ExtractionTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancellationTest, StopsAtTheCallThatAsks) {
    const CancelCase& c = GetParam();
    progressScript().cancelAtCall = c.cancelAt;
    PlaktHandle image = kUntouched;
    // A missing file or a bad index still gives Cancelled when the cancel comes at call 0 or 1.
    // Cancellation is checked before any read error is reported.
    const std::string path = c.fileExists ? threeByTwo : tempPath("absent.mbm");
    EXPECT_EQ(extract(path, c.index, image), kHostCancelled);
    EXPECT_EQ(progressScript().calls, calls(c.cancelAt));
    // A cancel at call 0 or 1 hands nothing over. A cancel at call 2 comes after the image is
    // built, so the image is handed over anyway and must match a normal extraction.
    if (c.cancelAt < 2) {
        EXPECT_EQ(image, kUntouched);
        return;
    }
    // Cancelled after the work: the finished image is the host's.
    ASSERT_NE(image, kUntouched);
    ASSERT_NE(image, nullptr);
    PlaktHandle reference = nullptr;
    resetProgress();
    ASSERT_EQ(extract(path, c.index, reference), kHostOk);
    EXPECT_EQ(blockBytes(image, 78), blockBytes(reference, 78));
    releaseHandedBlock(image, 78);
    releaseHandedBlock(reference, 78);
}

INSTANTIATE_TEST_SUITE_P(Calls, CancellationTest,
                         ::testing::Values(CancelCase{"first_missing_file", 0, false, 0},
                                           CancelCase{"first", 0, true, 0},
                                           CancelCase{"second_missing_file", 1, false, 0},
                                           CancelCase{"second_bad_index", 1, true, 7},
                                           CancelCase{"second", 1, true, 0}, CancelCase{"third", 2, true, 0}),
                         CaseName());

// The file is first read after the first progress call: a file that appears
// only during that call is extracted.
std::string lateFilePath;
// Runs inside progress call 0 and creates the file only then. Extraction succeeds only if the
// module opens the file after that call returns.
void createLateFile(int32_t call) {
    if (call == 0) testing::writeFileBytes(lateFilePath, testing::writeFileStore({makeBitmap(3, 2, 24, 0)}));
}

TEST_F(ExtractionTest, TheFileIsNotTouchedBeforeTheFirstProgressCall) {
    lateFilePath = tempPath("late.mbm");
    progressScript().beforeReturn = createLateFile;
    PlaktHandle image = nullptr;
    ASSERT_EQ(extract(lateFilePath, 0, image), kHostOk);
    releaseHandedBlock(image, 78);
}

struct RefusalCase {
    const char* name;
    uint32_t flag;
};

class RefusalTest : public ExtractionTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, RefusesBeforeAnyProgressCall) {
    PlaktHandle image = kUntouched;
    EXPECT_EQ(extract(threeByTwo, 0, image, GetParam().flag), kHostNotSupported);
    // Refusal happens before any progress call, so the recorder stays empty and the handle keeps
    // its placeholder.
    EXPECT_TRUE(progressScript().calls.empty());
    EXPECT_EQ(image, kUntouched);
}

INSTANTIATE_TEST_SUITE_P(Flags, RefusalTest,
                         ::testing::Values(RefusalCase{"to_disk", 0x0}, RefusalCase{"to_disk_other_bits", 0xFFFFF8F8u},
                                           RefusalCase{"from_memory", 0x101}, RefusalCase{"from_memory_7", 0x707},
                                           RefusalCase{"from_memory_to_disk", 0x4}),
                         CaseName());

TEST_F(ExtractionTest, AMemberThatCannotBeReadIsAReadErrorAfterTwoCalls) {
    const std::string damagedFile =
        writeTempFile("damaged.mbm", testing::writeFileStore({damaged(makeBitmap(4, 4, 8, 0))}));
    const struct {
        const char* name;
        std::string path;
        int32_t index;
    } cases[] = {{"index equal to the count", threeByTwo, 2}, {"negative index", threeByTwo, -1},
                 {"missing file", tempPath("absent.mbm"), 0}, {"damaged record", damagedFile, 0}};
    for (const auto& c : cases) {
        resetProgress();
        PlaktHandle image = kUntouched;
        EXPECT_EQ(extract(c.path, c.index, image), kHostReadError) << c.name;
        // Each of these failures is found between the second and third calls: calls 0 and 1 are
        // made, and call 2 never is.
        EXPECT_EQ(progressScript().calls, calls(1)) << c.name;
        EXPECT_EQ(image, kUntouched) << c.name;
    }
}

// For 70000×70000, extractedSize needs 210000 × 70000 + 54 = 14,700,000,054 bytes, which is more
// than 2^32. Negative sides have no valid size either.
TEST_F(ExtractionTest, DimensionsWithoutAnImageAreAnAllocationFailure) {
    const struct {
        const char* name;
        int32_t width, height;
    } cases[] = {
        {"14.7 GB, more than 32 bits can size", 70000, 70000},
        {"negative width", -3, 2},
        {"negative height", 3, -2},
    };
    for (const auto& c : cases) {
        testing::BitmapSpec recipe;
        recipe.width = c.width;
        recipe.height = c.height;
        recipe.bitsPerPixel = 8;
        // Only 64 bytes of pixels are stored. The dimensions alone must cause the failure, before
        // any row is read.
        recipe.data = Bytes(64, 0x80);  // plain data, far shorter than the rows
        const std::string path = writeTempFile("no_image.mbm", testing::writeFileStore({recipe}));
        resetProgress();
        PlaktHandle image = kUntouched;
        EXPECT_EQ(extract(path, 0, image), kHostOutOfMemory) << c.name;
        // Unlike read errors, this failure writes nullptr into the caller's handle instead of
        // leaving the placeholder.
        EXPECT_EQ(image, nullptr) << c.name;
        EXPECT_EQ(progressScript().calls, calls(1)) << c.name;
    }
}

TEST_F(ExtractionTest, WithoutAProgressFunctionExtractsSilently) {
    PlaktHandle image = nullptr;
    // A null progress function must give the same image bytes as an extraction with the recorder
    // installed.
    ASSERT_EQ(getFile(threeByTwo.c_str(), 0, &image, kToMemory, nullptr, kUserData), kHostOk);
    PlaktHandle reference = nullptr;
    ASSERT_EQ(extract(threeByTwo, 0, reference), kHostOk);
    EXPECT_EQ(blockBytes(image, 78), blockBytes(reference, 78));
    releaseHandedBlock(image, 78);
    releaseHandedBlock(reference, 78);
}

}  // namespace
}  // namespace plakt::hosttest
