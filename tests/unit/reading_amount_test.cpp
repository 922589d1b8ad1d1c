// How much of a file the module reads: a directory that names one record
// many times costs one check of that record, and plain data is read only as
// far as the image needs it. Counted with the byte source's own counter.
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
#include "plugin/archive_listing.h"
#include "plakt/archive_state.h"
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
    MbmFile file;
    ASSERT_EQ(file.open(source), kStatusOk);
    void* handle = nullptr;
    ASSERT_EQ(listMembers(file, 0, &handle), 0);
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
        EXPECT_LT(bytesRead, 1u << 20);
    }
}

}  // namespace
}  // namespace plakt
