// Files that change under the host: between the progress calls of GetFile,
// and between listing a file and extracting from it. The module opens the
// file afresh for each call and never trusts what an earlier call saw.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/host/entry_checks.h"
#include "tests/host/module_under_test.h"
#include "tests/host/progress_recorder.h"
#include "tests/host/test_files.h"

namespace plakt::hosttest {
namespace {

using testing::BitmapSpec;
using testing::makeBitmap;

constexpr uint32_t kToMemory = 0x100;
constexpr int32_t kUserData = 0x600D;
PlaktHandle const kUntouched = reinterpret_cast<PlaktHandle>(static_cast<uintptr_t>(0xDEAD0));

std::vector<ProgressCall> calls(int32_t upTo) {
    std::vector<ProgressCall> expected;
    for (int32_t num = 0; num <= upTo; ++num) expected.push_back({num, 2, kUserData});
    return expected;
}

int32_t extract(const std::string& path, int32_t index, PlaktHandle& dest) {
    return getFile(path.c_str(), index, &dest, kToMemory, recordingProgress, kUserData);
}

// --- During the second progress call -------------------------------------
// The bitmap is checked between the first and the second call, with the file
// held open; its image is written after the second call, in a second pass
// over the file. A file removed meanwhile is still read through the open
// handle (Windows refuses to remove it at all), so the image is the one
// checked. A file cut, grown or rewritten meanwhile has changed between the passes:
// the extraction fails as a read error and hands nothing over. The bitmap
// (90000 bytes) is far larger than a read-ahead buffer, so that pixels read
// only after the second call are read from the changed file.

enum class Change { Remove, Truncate, Append, Overwrite };

struct DuringCallCase {
    const char* name;
    Change change;
    int32_t result;
};

void PrintTo(const DuringCallCase& c, std::ostream* out) { *out << c.name; }

std::string changingPath;
Change changeToMake;
std::string changeFailure;  // why the change could not be made, if it could not
std::string changeMade;     // what was done to the file

void changeFileAtSecondCall(int32_t call) {
    if (call != 1) return;
    std::error_code error;
    switch (changeToMake) {
        case Change::Remove:
            changeMade = "removed";
            if (std::filesystem::remove(changingPath, error)) break;
#ifdef _WIN32
            // Windows refuses to remove a file that a handle opened without
            // delete sharing still holds: the file stays as it was.
            changeMade = "held open, so not removable";
            break;
#endif
            changeFailure = "the file could not be removed: " + error.message();
            break;
        case Change::Truncate:
            changeMade = "cut to nothing";
            std::filesystem::resize_file(changingPath, 0, error);
            if (error) changeFailure = "the file could not be truncated: " + error.message();
            break;
        case Change::Append: {
            // One byte more after the directory: the bitmap itself is untouched.
            changeMade = "grown by one byte";
            std::FILE* file = std::fopen(changingPath.c_str(), "ab");
            const bool appended = file != nullptr && std::fputc(0, file) != EOF;
            if ((file != nullptr && std::fclose(file) != 0) || !appended)
                changeFailure = "a byte could not be appended";
            break;
        }
        case Change::Overwrite:
            // Another valid file, of other dimensions and pixels.
            changeMade = "rewritten with another bitmap";
            testing::writeFileBytes(changingPath, testing::writeFileStore({makeBitmap(5, 4, 8, 1, 1, 9)}));
            break;
    }
}

class ChangeDuringSecondCallTest : public HostTest, public ::testing::WithParamInterface<DuringCallCase> {};

TEST_P(ChangeDuringSecondCallTest, TheImageIsTheCheckedOneOrNone) {
    // Bitmap 1: plain 24-bit rows of 600 bytes.
    const std::vector<BitmapSpec> bitmaps = {makeBitmap(3, 2, 24, 0), makeBitmap(200, 150, 24, 0)};
    const Bytes file = testing::writeFileStore(bitmaps);
    changingPath = writeTempFile(std::string("changing_") + GetParam().name + ".mbm", file);
    const size_t size = extractedSize(200, 150);

    resetProgress();
    PlaktHandle reference = nullptr;
    ASSERT_EQ(extract(changingPath, 1, reference), kHostOk);
    const Bytes expected = blockBytes(reference, size);
    releaseHandedBlock(reference, size);

    ProgressScript& script = resetProgress();
    script.beforeReturn = changeFileAtSecondCall;
    changeToMake = GetParam().change;
    changeFailure.clear();
    changeMade.clear();
    PlaktHandle image = kUntouched;
    EXPECT_EQ(extract(changingPath, 1, image), GetParam().result)
        << "the file was " << changeMade << " during the second progress call, after the bitmap was checked";
    EXPECT_EQ(changeFailure, "");
    if (GetParam().result != kHostOk) {
        // Nothing half-written is handed over; the caller's handle is as it was.
        EXPECT_EQ(progressScript().calls, calls(1));
        EXPECT_EQ(image, kUntouched);
        return;
    }
    EXPECT_EQ(progressScript().calls, calls(2));
    ASSERT_NE(image, kUntouched);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(blockBytes(image, size), expected);
    releaseHandedBlock(image, size);
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangeDuringSecondCallTest,
                         ::testing::Values(DuringCallCase{"removed", Change::Remove, kHostOk},
                                           DuringCallCase{"truncated", Change::Truncate, kHostReadError},
                                           DuringCallCase{"grown", Change::Append, kHostReadError},
                                           DuringCallCase{"overwritten", Change::Overwrite, kHostReadError}),
                         CaseName());

// The pixels rewritten in place during the second call: same size, same
// record, other pixel bytes. Every pixel handed over is read after that
// call (nothing read before it, such as the read-ahead that brought the
// record, is used for the image), so the image is wholly the new file's, or
// the extraction fails; never rows of both.
std::string rewrittenPath;
Bytes rewrittenWith;

void rewritePixelsAtSecondCall(int32_t call) {
    if (call == 1) testing::writeFileBytes(rewrittenPath, rewrittenWith);
}

TEST_F(HostTest, PixelsRewrittenInPlaceDuringTheSecondCallGiveOneFilesImage) {
    // Plain 24-bit rows, in both layouts and in a file store whose directory
    // comes before its record: reading the directory then reads ahead into
    // the record and the first rows of the data, before the second call.
    const BitmapSpec bitmap = makeBitmap(200, 150, 24, 0);
    BitmapSpec inverted = bitmap;
    for (uint8_t& byte : inverted.data) byte = static_cast<uint8_t>(~byte);
    const size_t size = extractedSize(200, 150);
    const auto directoryFirst = [](const BitmapSpec& recipe) {
        Bytes file = testing::writeFileStore({});
        file.resize(20);
        for (int i = 0; i < 4; ++i) file[16 + i] = static_cast<uint8_t>(20 >> (8 * i));  // the directory at 20
        const uint8_t directory[8] = {1, 0, 0, 0, 28, 0, 0, 0};  // one bitmap, its record at 28
        file.insert(file.end(), directory, directory + 8);
        const Bytes header = testing::encodeHeader(recipe);
        file.insert(file.end(), header.begin(), header.end());
        file.insert(file.end(), recipe.data.begin(), recipe.data.end());
        return file;
    };
    for (const int layout : {0, 1, 2}) {
        SCOPED_TRACE(layout == 0 ? "file store" : layout == 1 ? "ROM image" : "file store, directory first");
        const auto write = [&](const BitmapSpec& recipe) {
            return layout == 0 ? testing::writeFileStore({recipe})
                               : layout == 1 ? testing::writeRomImage({recipe}) : directoryFirst(recipe);
        };
        const Bytes before = write(bitmap);
        const Bytes after = write(inverted);
        ASSERT_EQ(before.size(), after.size());
        std::vector<Bytes> images;
        for (const Bytes* file : {&before, &after}) {
            const std::string path = writeTempFile("reference.mbm", *file);
            resetProgress();
            PlaktHandle image = nullptr;
            ASSERT_EQ(extract(path, 0, image), kHostOk);
            images.push_back(blockBytes(image, size));
            releaseHandedBlock(image, size);
        }
        ASSERT_NE(images[0], images[1]);

        rewrittenPath = writeTempFile("rewritten.mbm", before);
        rewrittenWith = after;
        ProgressScript& script = resetProgress();
        script.beforeReturn = rewritePixelsAtSecondCall;
        PlaktHandle image = kUntouched;
        const int32_t result = extract(rewrittenPath, 0, image);
        if (result == kHostReadError) {
            EXPECT_EQ(image, kUntouched);
            continue;
        }
        ASSERT_EQ(result, kHostOk);
        const Bytes got = blockBytes(image, size);
        releaseHandedBlock(image, size);
        EXPECT_EQ(got, images[1]) << (got == images[0] ? "the image is the file before the change"
                                                       : "the image mixes rows of both files");
    }
}

// --- Between listing and extracting --------------------------------------
// The host lists a file, the file shrinks or is rewritten with other bytes,
// then the host asks for a member it was shown: a read error, the caller's
// handle and record untouched, no crash (the sanitizer build also sees every
// read past a buffer).

// Bitmap 0 plain 24-bit, bitmap 1 a coded 8-bit bitmap: each edit below
// damages bitmap 1 only, or the whole file.
std::vector<BitmapSpec> twoBitmaps() { return {makeBitmap(3, 2, 24, 0), makeBitmap(4, 4, 8, 0, 1, 2)}; }

uint32_t le32At(const Bytes& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Where bitmap 1's record starts: the directory follows the 8-byte ROM header;
// in the file-store layout the header's last field locates it.
size_t recordOfBitmapOne(const Bytes& file, bool rom) {
    if (rom) return le32At(file, 8 + 4);
    return le32At(file, le32At(file, 16) + 4 + 4);
}

// Offset of bitmap 1's 40-byte header, and of its pixel data.
size_t headerOfBitmapOne(const Bytes& file, bool rom) { return recordOfBitmapOne(file, rom) + (rom ? 20 : 0); }
size_t dataOfBitmapOne(const Bytes& file, bool rom) { return recordOfBitmapOne(file, rom) + (rom ? 68 : 40); }

struct AfterListingCase {
    const char* name;
    bool rom;
    Bytes (*edit)(Bytes file, bool rom);
    int32_t listingAfter;  // GetArchiveInfo on the changed file: 8, or 0 without bitmap 1
};

void PrintTo(const AfterListingCase& c, std::ostream* out) { *out << c.name; }

Bytes emptied(Bytes, bool) { return {}; }
Bytes cutInsideHeaderOfBitmapOne(Bytes file, bool rom) {
    file.resize(headerOfBitmapOne(file, rom) + 10);
    return file;
}
Bytes cutByOneByte(Bytes file, bool) {
    file.pop_back();
    return file;
}
Bytes compressionOverwritten(Bytes file, bool rom) {
    file[headerOfBitmapOne(file, rom) + 36] = 9;  // no such coding
    return file;
}
Bytes headerOverwritten(Bytes file, bool rom) {
    std::memset(file.data() + headerOfBitmapOne(file, rom), 0xFF, 40);
    return file;
}
Bytes codedDataOverwritten(Bytes file, bool rom) {
    // Runs of 128 bytes: far more than the 16 bytes of the image.
    const size_t length = le32At(file, headerOfBitmapOne(file, rom)) - 40;
    std::memset(file.data() + dataOfBitmapOne(file, rom), 0x7F, length);
    return file;
}

class ChangeAfterListingTest : public HostTest, public ::testing::WithParamInterface<AfterListingCase> {};

TEST_P(ChangeAfterListingTest, TheMemberIsAReadErrorAndNothingIsHandedOver) {
    const AfterListingCase& c = GetParam();
    const Bytes original = c.rom ? testing::writeRomImage(twoBitmaps()) : testing::writeFileStore(twoBitmaps());
    const std::string path = writeTempFile(std::string("after_listing_") + c.name + ".mbm", original);

    PlaktHandle list = nullptr;
    ASSERT_EQ(getArchiveInfo(path.c_str(), 0, 0, &list), kHostOk);
    ASSERT_NE(list, nullptr);
    const Bytes listed = blockBytes(list, 3 * sizeof(EntryInfo));
    releaseHandedBlock(list, 3 * sizeof(EntryInfo));
    ASSERT_STREQ(entryAt(listed.data(), 1).fileName, "1.bmp");

    // Rewritten in place, as an editor saving over it would.
    testing::writeFileBytes(path, c.edit(original, c.rom));

    resetProgress();
    PlaktHandle image = kUntouched;
    EXPECT_EQ(extract(path, 1, image), kHostReadError);
    EXPECT_EQ(image, kUntouched);
    EXPECT_EQ(progressScript().calls, calls(1));

    EntryInfo info;
    std::memset(&info, 0xA5, sizeof(info));
    EXPECT_EQ(getFileInfo(path.c_str(), 0, "1.bmp", 0, &info), kHostReadError);
    EntryInfo untouched;
    std::memset(&untouched, 0xA5, sizeof(untouched));
    EXPECT_EQ(std::memcmp(&info, &untouched, sizeof(info)), 0) << "the caller's record was written";

    // Listing again sees the change: bitmap 1 is left out (its record zero,
    // or the end of a list cut short where the directory ends).
    list = kUntouched;
    ASSERT_EQ(getArchiveInfo(path.c_str(), 0, 0, &list), c.listingAfter);
    if (c.listingAfter != kHostOk) return;
    const Bytes relisted = blockBytes(list, 2 * sizeof(EntryInfo));
    releaseHandedBlock(list, 2 * sizeof(EntryInfo));
    EXPECT_STREQ(entryAt(relisted.data(), 0).fileName, "0.bmp");
    EXPECT_TRUE(allZero(entryAt(relisted.data(), 1))) << "bitmap 1 is still listed";
}

INSTANTIATE_TEST_SUITE_P(
    Edits, ChangeAfterListingTest,
    ::testing::Values(
        AfterListingCase{"store_emptied", false, emptied, kHostReadError},
        // The file-store directory is at the end: the cut takes bitmap 1's entry.
        AfterListingCase{"store_cut_by_one_byte", false, cutByOneByte, kHostOk},
        AfterListingCase{"store_compression_overwritten", false, compressionOverwritten, kHostOk},
        AfterListingCase{"store_header_overwritten", false, headerOverwritten, kHostOk},
        AfterListingCase{"store_coded_data_overwritten", false, codedDataOverwritten, kHostOk},
        AfterListingCase{"rom_emptied", true, emptied, kHostReadError},
        // The ROM directory is at the start: the cut leaves bitmap 0 whole.
        AfterListingCase{"rom_cut_inside_a_header", true, cutInsideHeaderOfBitmapOne, kHostOk},
        AfterListingCase{"rom_cut_by_one_byte", true, cutByOneByte, kHostOk},
        AfterListingCase{"rom_compression_overwritten", true, compressionOverwritten, kHostOk},
        AfterListingCase{"rom_header_overwritten", true, headerOverwritten, kHostOk},
        AfterListingCase{"rom_coded_data_overwritten", true, codedDataOverwritten, kHostOk}),
    CaseName());

}  // namespace
}  // namespace plakt::hosttest
