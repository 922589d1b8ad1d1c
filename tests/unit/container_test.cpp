// Opening both container layouts, the bitmap count and the directory.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "mbm/container.h"
#include "mbm/mbm_file.h"
#include "mbm_writer/mbm_writer.h"
#include "tests/unit/temp_file.h"
#include "mbm_writer/whole_bitmaps.h"

namespace plakt {
namespace {

using testing::Bytes;
using testing::TempFile;

// Stores the value little-endian at byte `at`, so 0x10000037 becomes 37 00 00 10; `operator[]`
// does no bounds check, so `at + 4` must not pass the file's size.
void put32At(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Takes its own copy, so the caller's bytes stay whole; every use here passes a length below the
// size, cutting the file.
Bytes truncated(Bytes bytes, size_t length) {
    bytes.resize(length);
    return bytes;
}

// Three bitmaps give every file a count of 3, which is why the tests below expect 3 and treat
// index 2 as the last one.
std::vector<testing::BitmapSpec> threeSmallBitmaps() {
    return {testing::makeBitmap(3, 2, 8, 0), testing::makeBitmap(5, 1, 1, 0),
            testing::makeBitmap(2, 2, 24, 1)};
}

// A file-store file with one field of its fixed header replaced.
Bytes fileStoreWithWord(size_t at, uint32_t value) {
    // Builds a fresh intact file each call, so each case damages only the one word it names.
    Bytes bytes = testing::writeFileStore(threeSmallBitmaps());
    put32At(bytes, at, value);
    return bytes;
}

// A single case: the file's bytes, the status both `MbmFile::open` and `countBitmaps` must return,
// and the count both must report.
struct OpenCase {
    const char* name;
    Bytes file;
    ReaderStatus status;
    int32_t count;  // checked when the status is 0
};

TEST(OpenContainer, StatusOfEachHeaderDefect) {
    const Bytes good = testing::writeFileStore(threeSmallBitmaps());
    // The size is kept signed so that `size - 2` and `size + 100` are worked out before the cast
    // to 32 bits.
    const int64_t size = static_cast<int64_t>(good.size());
    // The words the cases replace sit at 0 (first UID), 4 (second UID), 8 (third UID), 12
    // (checksum, intact 0x47396439) and 16 (directory offset). Offsets at or past the end, or only
    // 2 bytes before it, leave no whole count word and give cut-short. Offsets with the top bit
    // set give a damaged header instead. Offset 0 reads the file's own first word, 0x10000037, as
    // the count.
    const std::vector<OpenCase> cases = {
        {"intact file store", good, kStatusOk, 3},
        {"intact ROM image", testing::writeRomImage(threeSmallBitmaps()), kStatusOk, 3},
        {"empty file", {}, kStatusNotMbm, 0},
        {"3-byte file", truncated(good, 3), kStatusCutShort, 0},
        {"first word only", truncated(good, 4), kStatusCutShort, 0},
        {"cut inside the checksum", truncated(good, 14), kStatusCutShort, 0},
        {"cut before the directory offset", truncated(good, 16), kStatusCutShort, 0},
        {"cut inside the directory offset", truncated(good, 19), kStatusCutShort, 0},
        {"ROM image without its count", {0x41, 0x00, 0x00, 0x10, 0x05}, kStatusCutShort, 0},
        {"3 bytes of neither layout", {0x41, 0x42, 0x43}, kStatusNotMbm, 0},
        {"first word neither layout", fileStoreWithWord(0, 0x10000038), kStatusNotMbm, 0},
        {"ROM record UID as first word", fileStoreWithWord(0, 0x10000040), kStatusNotMbm, 0},
        {"second UID one more", fileStoreWithWord(4, 0x10000043), kStatusNotMbm, 0},
        {"second UID one less", fileStoreWithWord(4, 0x10000041), kStatusNotMbm, 0},
        {"third UID one", fileStoreWithWord(8, 0x00000001), kStatusNotMbm, 0},
        {"checksum one less", fileStoreWithWord(12, 0x47396438), kStatusDamagedHeader, 0},
        {"checksum one more", fileStoreWithWord(12, 0x4739643A), kStatusDamagedHeader, 0},
        {"directory offset at the end", fileStoreWithWord(16, static_cast<uint32_t>(size)),
         kStatusCutShort, 0},
        {"directory offset past the end", fileStoreWithWord(16, static_cast<uint32_t>(size + 100)),
         kStatusCutShort, 0},
        {"directory offset negative", fileStoreWithWord(16, static_cast<uint32_t>(-4)),
         kStatusDamagedHeader, 0},
        {"directory offset most negative", fileStoreWithWord(16, 0x80000000u), kStatusDamagedHeader, 0},
        {"directory count word cut short", fileStoreWithWord(16, static_cast<uint32_t>(size - 2)),
         kStatusCutShort, 0},
        // The count is read as it stands, even from inside the header.
        {"directory offset zero", fileStoreWithWord(16, 0), kStatusOk, 0x10000037},
        {"file store without bitmaps", testing::writeFileStore({}), kStatusOk, 0},
        {"ROM image without bitmaps", testing::writeRomImage({}), kStatusOk, 0},
    };
    // Each file is opened both ways, and the two statuses must agree; the container is read only
    // after a successful open.
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(c.file);
        MbmFile opened;
        ASSERT_EQ(opened.open(file.path()), c.status);
        const Container& container = opened.container();
        // Starts at -7 so that a count `countBitmaps` failed to write would not pass for an
        // expected one.
        int32_t count = -7;
        ASSERT_EQ(countBitmaps(file.path(), count), c.status);
        if (c.status == kStatusOk) {
            EXPECT_EQ(container.count, c.count);
            EXPECT_EQ(count, c.count);
        }
    }
}

// The temporary path is made unique and the test never creates it, so opening must fail before any
// byte is read.
TEST(OpenContainer, MissingPathCannotBeOpened) {
    const std::string missing = testing::uniqueTempPath(".mbm");
    MbmFile opened;
    EXPECT_EQ(opened.open(missing.c_str()), kStatusCannotOpen);
    int32_t count = 0;
    EXPECT_EQ(countBitmaps(missing.c_str(), count), kStatusCannotOpen);
}

// A file store's first entry lies 4 bytes past its directory offset, just after the count word. A
// ROM image's lies at 8, after its first word and the count at offset 4.
TEST(OpenContainer, RecognisesTheLayoutAndStandsAtTheFirstEntry) {
    struct Case {
        const char* name;
        Bytes file;
        MbmLayout layout;
        int64_t firstEntry;
    };
    const Bytes fileStore = testing::writeFileStore(threeSmallBitmaps());
    // Only the three low bytes of the offset are joined, which suffices while these small files
    // stay under 16 MiB.
    const int64_t directory = fileStore[16] | fileStore[17] << 8 | fileStore[18] << 16;
    const std::vector<Case> cases = {
        {"file store", fileStore, MbmLayout::FileStore, directory + 4},
        {"ROM image", testing::writeRomImage(threeSmallBitmaps()), MbmLayout::RomImage, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(c.file);
        MbmFile opened;
        ASSERT_EQ(opened.open(file.path()), kStatusOk);
        const Container& container = opened.container();
        EXPECT_EQ(container.layout, c.layout);
        EXPECT_EQ(container.directoryStart, static_cast<uint64_t>(c.firstEntry));
    }
}

// A count word of -3 is not an error for `countBitmaps`: it returns OK and passes the signed value
// on unchanged.
TEST(CountBitmaps, NegativeCountIsReportedAsRead) {
    Bytes bytes = testing::writeRomImage({});
    put32At(bytes, 4, static_cast<uint32_t>(-3));
    TempFile file(bytes);
    int32_t count = 0;
    ASSERT_EQ(countBitmaps(file.path(), count), kStatusOk);
    EXPECT_EQ(count, -3);
}

// The optional third argument counts the whole 4-byte directory entries actually in the file,
// apart from the count the file claims.
TEST(CountBitmaps, EntriesInFileCountsTheDirectoryWordsPresent) {
    struct Case {
        const char* name;
        Bytes file;
        int32_t count;
        int32_t entriesInFile;
    };
    const Bytes fileStore = testing::writeFileStore(threeSmallBitmaps());
    Bytes overstated = fileStore;
    // The file store ends with its directory: a count word and three 4-byte entries, 16 bytes in
    // all, so the count sits at `size - 16`.
    put32At(overstated, fileStore.size() - 16, 1000000);  // the count word
    Bytes rom8 = testing::writeRomImage({});
    put32At(rom8, 4, 5);
    Bytes rom12 = rom8;
    // Seven bytes make one whole entry at offset 8 and three leftover bytes, so the entries
    // counted are 1 while the claimed count stays 5.
    rom12.insert(rom12.end(), {0x20, 0, 0, 0, 0x21, 0, 0});  // one entry and 3 bytes
    const std::vector<Case> cases = {
        {"complete directory at the end", fileStore, 3, 3},
        {"last entry cut short", truncated(fileStore, fileStore.size() - 1), 3, 2},
        {"count beyond the entries", overstated, 1000000, 3},
        {"8-byte ROM image", rom8, 5, 0},
        {"ROM image with one whole entry", rom12, 5, 1},
        {"empty file store", testing::writeFileStore({}), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(c.file);
        int32_t count = -1;
        int32_t entries = -1;
        // Both outputs start at -1, so one left unset by the call would fail the comparison.
        ASSERT_EQ(countBitmaps(file.path(), count, &entries), kStatusOk);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(entries, c.entriesInFile);
    }
}

// The record offsets the writer chose, read back from the directory.
std::vector<int64_t> recordOffsets(const Bytes& file, size_t firstEntry, size_t count) {
    // Each entry is a little-endian 32-bit word, entry `i` at `firstEntry + 4 * i`.
    std::vector<int64_t> offsets;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = firstEntry + 4 * i;
        offsets.push_back(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24);
    }
    return offsets;
}

TEST(ReadRecordOffset, SeeksToEveryRecordOfBothLayouts) {
    struct Case {
        const char* name;
        Bytes file;
        size_t firstEntry;
    };
    const Bytes fileStore = testing::writeFileStore(threeSmallBitmaps());
    // The file store's three entries are its last 12 bytes; the ROM image's start right after its
    // 8-byte head.
    const std::vector<Case> cases = {
        {"file store", fileStore, fileStore.size() - 12},
        {"ROM image", testing::writeRomImage(threeSmallBitmaps()), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(c.file);
        const std::vector<int64_t> offsets = recordOffsets(c.file, c.firstEntry, 3);
        for (int32_t index = 0; index < 3; ++index) {
            SCOPED_TRACE(index);
            // A fresh open for each index, so each offset read starts from the container as `open`
            // left it, not from an earlier seek.
            MbmFile opened;
            ASSERT_EQ(opened.open(file.path()), kStatusOk);
            const Container& container = opened.container();
            int64_t offset = -1;
            ASSERT_EQ(readRecordOffset(opened.reader(), container, index, offset), kStatusOk);
            EXPECT_EQ(offset, offsets[index]);
        }
    }
}

TEST(ReadRecordOffset, StatusOfEachIndexAndDirectoryDefect) {
    struct Case {
        const char* name;
        Bytes file;
        int32_t index;
        ReaderStatus status;
    };
    const Bytes three = testing::writeFileStore(threeSmallBitmaps());
    Bytes rom8 = testing::writeRomImage({});
    put32At(rom8, 4, 5);
    Bytes negativeCount = testing::writeRomImage(threeSmallBitmaps());
    put32At(negativeCount, 4, static_cast<uint32_t>(-1));
    // Indices outside 0 to count - 1 give a bad index, and so does any index when the count is
    // negative. The 8-byte ROM image claims 5 entries but holds none, so valid indices 0 and 4 are
    // cut short rather than bad. The same holds for entry 2 once the file's last byte is gone.
    const std::vector<Case> cases = {
        {"count 0, index 0", testing::writeFileStore({}), 0, kStatusBadIndex},
        {"index equal to the count", three, 3, kStatusBadIndex},
        {"index -1", three, -1, kStatusBadIndex},
        {"most negative index", three, INT32_MIN, kStatusBadIndex},
        {"largest index", three, INT32_MAX, kStatusBadIndex},
        {"negative count", negativeCount, 0, kStatusBadIndex},
        {"last index", three, 2, kStatusOk},
        {"8-byte ROM image, index 0", rom8, 0, kStatusCutShort},
        {"8-byte ROM image, index 4", rom8, 4, kStatusCutShort},
        {"entry cut short", truncated(three, three.size() - 1), 2, kStatusCutShort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(c.file);
        MbmFile opened;
        ASSERT_EQ(opened.open(file.path()), kStatusOk);
        const Container& container = opened.container();
        int64_t offset = -1;
        EXPECT_EQ(readRecordOffset(opened.reader(), container, c.index, offset), c.status);
    }
}

// The checksum word is the CRC-16/CCITT of the even and the odd bytes of the
// three UIDs, worked here bit by bit, apart from the reader's own.
uint32_t checksumWorkedOut(uint32_t uid2) {
    // The third UID is fixed at 0 here, as in both headers checked below.
    const uint32_t uids[3] = {kFileStoreUid1, uid2, 0};
    uint32_t halves[2] = {0, 0};
    // Half 0 takes the even bytes 0, 2, …, 10 of the twelve little-endian UID bytes, and half 1
    // the odd ones. For instance i = 5 picks byte 1 of the second UID.
    for (int half = 0; half < 2; ++half) {
        uint32_t crc = 0;
        for (int i = half; i < 12; i += 2) {
            crc ^= ((uids[i / 4] >> (8 * (i % 4))) & 0xFF) << 8;
            // The CRC starts at 0 and runs MSB-first with polynomial 0x1021, kept to 16 bits after
            // each shift.
            for (int bit = 0; bit < 8; ++bit) crc = ((crc << 1) ^ ((crc & 0x8000) ? 0x1021 : 0)) & 0xFFFF;
        }
        halves[half] = crc;
    }
    // The even-byte CRC fills the low 16 bits and the odd-byte CRC the high 16.
    return halves[0] | halves[1] << 16;
}

TEST(UidChecksum, MatchesTheTwoKnownFileStoreHeaders) {
    // Both the worked-out checksum and the reader's `uidChecksum` must give the same two values
    // for each known second UID.
    EXPECT_EQ(checksumWorkedOut(kFileStoreUid2), 0x47396439u);
    EXPECT_EQ(checksumWorkedOut(kOplFileStoreUid2), 0x4739525Eu);
    EXPECT_EQ(uidChecksum(kFileStoreUid1, kFileStoreUid2, 0), 0x47396439u);
    EXPECT_EQ(uidChecksum(kFileStoreUid1, kOplFileStoreUid2, 0), 0x4739525Eu);
}

// Files written by Psion OPL programs carry their own second UID; every other
// UID triple is not an MBM file.
TEST(OpenContainer, AcceptsTheOplSecondUidWithItsOwnChecksumOnly) {
    struct Case {
        const char* name;
        uint32_t uid2;
        uint32_t uid3;
        uint32_t checksum;
        ReaderStatus status;
    };
    // The cases show a mismatched checksum giving a damaged header. A matching checksum on a
    // foreign second UID gives another EPOC file. The OPL second UID with a nonzero third UID
    // gives not-MBM, even with its checksum matching.
    const std::vector<Case> cases = {
        {"OPL second UID", kOplFileStoreUid2, 0, 0x4739525E, kStatusOk},
        {"OPL second UID with the usual checksum", kOplFileStoreUid2, 0, 0x47396439, kStatusDamagedHeader},
        {"usual second UID with the OPL checksum", kFileStoreUid2, 0, 0x4739525E, kStatusDamagedHeader},
        {"OPL second UID, third UID not 0", kOplFileStoreUid2, 1, uidChecksum(kFileStoreUid1, kOplFileStoreUid2, 1),
         kStatusNotMbm},
        // Another kind of EPOC file (an application information file):
        // three UIDs and their checksum, the second not an MBM's.
        {"another second UID with its own checksum", 0x10000043, 0, uidChecksum(kFileStoreUid1, 0x10000043, 0),
         kStatusOtherEpocFile},
        {"an application information file", 0x1000006A, 0x10005E1E, uidChecksum(kFileStoreUid1, 0x1000006A, 0x10005E1E),
         kStatusOtherEpocFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = testing::writeFileStore(threeSmallBitmaps());
        // UIDs and checksum are rewritten on an intact file store, so the directory and bitmaps
        // after them stay valid.
        put32At(bytes, 4, c.uid2);
        put32At(bytes, 8, c.uid3);
        put32At(bytes, 12, c.checksum);
        TempFile file(bytes);
        int32_t count = -1;
        EXPECT_EQ(countBitmaps(file.path(), count), c.status);
        if (c.status == kStatusOk) {
            EXPECT_EQ(count, 3);
        }
    }
}

}  // namespace
}  // namespace plakt
