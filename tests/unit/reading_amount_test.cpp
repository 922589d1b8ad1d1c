// How much of a file the module reads: a directory that names one record
// many times costs one check of that record, records whose coded data
// overlap cost one walk of the shared bytes, and plain data is read only as
// far as the image needs it. Counted with the byte source's own counter;
// the ordering of the directory counts its own steps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/bmp_writer.h"
#include "mbm/bitmap_record.h"
#include "mbm/little_endian.h"
#include "mbm/mbm_file.h"
#include "mbm/scanline_stream.h"
#include "mbm_writer/mbm_writer.h"
#include "plakt/archive_state.h"
#include "plugin/archive_listing.h"
#include "plugin/entry_info.h"
#include "tests/unit/overlapping_records.h"
#include "tests/unit/temp_file.h"

namespace plakt {
namespace {

using testing::BitmapSpec;
using testing::Bytes;
using testing::TempFile;

// A file store whose directory names its one record `entries` times.
Bytes oneRecordNamedOften(const BitmapSpec& bitmap, int32_t entries) {
    Bytes bytes = testing::writeFileStore({bitmap});
    const uint32_t directory = readLe32(bytes.data() + 16);
    const uint32_t record = readLe32(bytes.data() + directory + 4);
    bytes.resize(directory + 4 + 4 * static_cast<size_t>(entries));
    writeLe32(bytes.data() + directory, static_cast<uint32_t>(entries));
    for (int32_t i = 0; i < entries; ++i) writeLe32(bytes.data() + directory + 4 + 4 * i, record);
    return bytes;
}

TEST(ReadingAmount, ARecordNamedManyTimesIsCheckedOnce) {
    // About 100 KB of coded data, mostly literals.
    const BitmapSpec bitmap = testing::makeBitmap(320, 320, 8, 1, 1);
    const int32_t entries = 1000;
    const Bytes bytes = oneRecordNamedOften(bitmap, entries);
    uint64_t delivered = 0;
    ByteSource source = memorySource(bytes.data(), bytes.size());
    source.bytesDelivered = &delivered;
    Archive archive;
    ASSERT_EQ(archive.file.open(source), kStatusOk);
    void* handle = nullptr;
    ASSERT_EQ(listArchiveMembers(archive, 0, &handle), kHostOk);
    const EntryInfo* list = static_cast<const EntryInfo*>(handle);
    for (int32_t i = 0; i < entries; ++i) {
        ASSERT_EQ(list[i].position, static_cast<uint32_t>(i));
        ASSERT_EQ(std::string(list[i].fileName), std::to_string(i) + ".bmp");
        ASSERT_STREQ(list[i].method, "-RLE-");
        ASSERT_EQ(list[i].compressedSize, list[0].compressedSize);
        ASSERT_EQ(list[i].fileSize, list[0].fileSize);
    }
    EXPECT_EQ(list[entries].method[0], 0);
    std::free(handle);
    // The header, the directory and the record once, with a buffer's worth
    // of lookahead at most, against a hundred megabytes if each entry were
    // checked afresh.
    EXPECT_LT(delivered, 2 * bytes.size() + ReadBuffers::kInputBytes);
}

TEST(ReadingAmount, RecordsInsideOneLongStreamCostOneWalkOfIt) {
    const testing::OverlappingRecords fixture = testing::recordsInsideOneStream(4096);
    const Bytes& bytes = fixture.file;
    uint64_t delivered = 0;
    ByteSource source = memorySource(bytes.data(), bytes.size());
    source.bytesDelivered = &delivered;
    Archive archive;
    ASSERT_EQ(archive.file.open(source), kStatusOk);
    void* handle = nullptr;
    ASSERT_EQ(listArchiveMembers(archive, 0, &handle), kHostOk);
    const EntryInfo* list = static_cast<const EntryInfo*>(handle);
    const size_t entries = fixture.heightOfEntry.size();
    for (size_t i = 0; i < entries; ++i) {
        ASSERT_EQ(list[i].position, static_cast<uint32_t>(i));
        ASSERT_STREQ(list[i].method, "-RLE-");
        ASSERT_EQ(list[i].fileSize, bmpImageSize(4, fixture.heightOfEntry[i])) << "entry " << i;
    }
    EXPECT_EQ(list[entries].method[0], 0);
    std::free(handle);
    // The headers read once each and the stream walked about once, against
    // half the stream again for every record (over 500 MB) one at a time.
    EXPECT_LT(delivered, 4 * bytes.size() + ReadBuffers::kInputBytes);
}

// 65,536 directory entries naming distinct offsets past the end of the file,
// chosen so that a table hashed by offset * 2654435761 in 2^17 slots would
// put them all within four slots of each other: ordering the entries takes
// about n log n steps whatever the offsets.
TEST(ReadingAmount, OffsetsAimedAtOneHashHomeAreOrderedInNLogNSteps) {
    const uint32_t inverse = [] {
        uint32_t x = 1;  // Newton's iteration for the inverse of an odd number modulo 2^32
        for (int i = 0; i < 5; ++i) x *= 2 - 2654435761u * x;
        return x;
    }();
    ASSERT_EQ(inverse * 2654435761u, 1u);
    Bytes bytes = testing::writeFileStore({testing::makeBitmap(256, 256, 32, 0)});
    const uint32_t directory = readLe32(bytes.data() + 16);
    bytes.resize(directory + 4);
    std::vector<uint32_t> offsets;
    for (uint32_t t = 0; offsets.size() < 65536; ++t) {
        const uint32_t offset = (((t >> 2) << 17) | (t & 3)) * inverse;
        if (offset < 0x80000000u && offset > bytes.size() + 4 * 65536) offsets.push_back(offset);
    }
    for (uint32_t offset : offsets) {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        writeLe32(bytes.data() + at, offset);
    }
    writeLe32(bytes.data() + directory, static_cast<uint32_t>(offsets.size()));
    ByteSource source = memorySource(bytes.data(), bytes.size());
    Archive archive;
    ASSERT_EQ(archive.file.open(source), kStatusOk);
    uint64_t orderingSteps = 0;
    size_t sound = 0;
    const auto countSound = [](void* context, const MemberFacts&, Status status) {
        *static_cast<size_t*>(context) += status == kStatusOk;
    };
    ASSERT_EQ(listMembersCounted(archive, countSound, &sound, &orderingSteps), kStatusOk);
    EXPECT_EQ(sound, 0u) << "no entry leads to a record";
    const uint64_t n = offsets.size();
    EXPECT_LT(orderingSteps, 3 * n * 16) << "about n log n, against n * n / 2 for a flooded table";
}

// A 1 x 1 plain bitmap whose stored length says 900 MB (a sparse file):
// extraction reads a few bytes of it; the length still has to lie in the file.
TEST(ReadingAmount, PlainDataIsReadOnlyAsFarAsTheImageNeedsIt) {
    BitmapSpec bitmap;
    bitmap.width = 1;
    bitmap.height = 1;
    bitmap.bitsPerPixel = 24;
    bitmap.data = {0x10, 0x20, 0x30, 0x00};
    const int32_t claimed = 900000000;
    bitmap.bitmapSize = 40 + claimed;
    const Bytes bytes = testing::writeRomImage({bitmap});  // the data runs to the end
    const uint64_t dataStart = bytes.size() - bitmap.data.size();
    for (int64_t shortBy : {0, 1}) {
        SCOPED_TRACE(shortBy);
        TempFile file(bytes);
        ASSERT_EQ(truncate(file.path(), static_cast<off_t>(dataStart + claimed - shortBy)), 0);
        FileSource opened;
        ASSERT_TRUE(opened.open(file.path()));
        uint64_t bytesRead = 0;
        ByteSource source = opened.source();
        source.bytesDelivered = &bytesRead;
        Archive archive;
        ASSERT_EQ(archive.file.open(source), kStatusOk);
        MemberFacts facts;
        const Status found = describeMember(archive, 0, facts);
        if (shortBy != 0) {
            EXPECT_EQ(found, kStatusCutShort);
            continue;
        }
        ASSERT_EQ(found, kStatusOk);
        Rows* rows = nullptr;
        ASSERT_EQ(startRows(archive, 0, RowFormat::BmpBgr, rows), kStatusOk);
        Bytes row(4);
        uint32_t delivered = 0;
        EXPECT_EQ(readRows(*rows, row.data(), 1, delivered), kStatusOk);
        endRows(rows);
        EXPECT_EQ(row, Bytes({0x10, 0x20, 0x30, 0xFF}));
        // The file's start with one look-ahead, which holds the record and
        // its four bytes of pixels, and the record read again for the rows:
        // less than one buffer, which a read filling the whole buffer past
        // the pixels would take.
        EXPECT_LT(bytesRead, ReadBuffers::kInputBytes);
    }
}

}  // namespace
}  // namespace plakt
