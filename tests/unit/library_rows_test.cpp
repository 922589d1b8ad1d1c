// The library's rows (plakt/plakt.h) against the per-pixel reference
// readPixel: every depth and coding, widths whose units cross rows, pulled
// in bands of every size from one row to the whole image; the four row
// formats; damage found in a late band; the statuses of the header checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/row_converter.h"
#include "mbm/container.h"
#include "mbm/little_endian.h"
#include "mbm_writer/mbm_writer.h"
#include "plakt/plakt.h"
#include "tests/unit/temp_file.h"
#include "mbm_writer/whole_bitmaps.h"

namespace plakt {
namespace {

using testing::Bytes;
using testing::BitmapSpec;

// Opens an archive from memory in its constructor, keeps the status, and closes the archive when
// it goes out of scope, so a test can stop at any ASSERT without closing it by hand. closeArchive
// runs whether or not the open succeeded.
struct Opened {
    Archive* archive = nullptr;
    explicit Opened(const Bytes& file) { status = openArchiveInMemory(file.data(), file.size(), archive); }
    ~Opened() { closeArchive(archive); }
    Status status;
};

// Every row of bitmap `index` in `format`, pulled `band` rows at a time
// into one buffer laid out as a whole pull would lay them.
Status pullAll(const Bytes& file, int32_t index, RowFormat format, uint32_t band, Bytes& out) {
    // Each call opens its own archive. Every band size is therefore pulled from a fresh archive
    // and a fresh row reader, never from one an earlier pull has used.
    Opened opened(file);
    if (opened.status != kStatusOk) return opened.status;
    MemberFacts facts;
    // describeMember runs before startRows, so a member whose header fails is reported with
    // describeMember's status.
    Status status = describeMember(*opened.archive, index, facts);
    if (status != kStatusOk) return status;
    Rows* rows = nullptr;
    status = startRows(*opened.archive, index, format, rows);
    if (status != kStatusOk) return status;
    // The pull's status is kept and endRows runs before it is returned, so the rows are ended on
    // failure as well as on success.
    status = pullRowsInBands(*rows, format, band, out);
    endRows(rows);
    return status;
}

// The reference: every pixel through readPixel, in `format`.
Bytes referenceRows(const LoadedBitmap& bitmap, RowFormat format, AlphaKind alpha) {
    const int32_t w = bitmap.working.width;
    const int32_t h = bitmap.working.height;
    const uint64_t bytes = rowBytes(w, format);
    // Bytes of a row past its pixel bytes keep this fill: 0xFF for BmpBgr and 0 for the other
    // formats. Whatever the library writes there must match it.
    Bytes out(static_cast<size_t>(bytes * h), format == RowFormat::BmpBgr ? 0xFF : 0);
    // Used only to read the alpha byte straight from the stored 32-bit pixels, since readPixel
    // gives colour without alpha.
    const int64_t stride = scanlineStride(w, bitmap.working.bitsPerPixel);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const Rgb c = readPixel(bitmap, x, y);
            switch (format) {
                case RowFormat::BmpBgr: {
                    // BmpBgr rows go bottom-up. With h = 9, image row y = 0 lands in buffer row 8.
                    uint8_t* p = &out[static_cast<size_t>((h - 1 - y) * bytes + 3 * x)];
                    p[0] = c.blue;
                    p[1] = c.green;
                    p[2] = c.red;
                    break;
                }
                case RowFormat::Rgb: {
                    uint8_t* p = &out[static_cast<size_t>(y * bytes + 3 * x)];
                    p[0] = c.red;
                    p[1] = c.green;
                    p[2] = c.blue;
                    break;
                }
                case RowFormat::Rgba: {
                    uint8_t* p = &out[static_cast<size_t>(y * bytes + 4 * x)];
                    // Without alpha every pixel is opaque (255). Otherwise alpha is the fourth
                    // byte of the pixel in the stored scanline.
                    const uint8_t a = alpha == AlphaKind::None
                                          ? 255
                                          : bitmap.pixels.data()[static_cast<size_t>(y * stride + 4 * x + 3)];
                    const uint8_t rgb[3] = {c.red, c.green, c.blue};
                    for (int k = 0; k < 3; ++k) {
                        uint32_t v = rgb[k];
                        // Premultiplied colour is divided back by alpha with rounding and clamped
                        // to 255, and alpha 0 gives 0. For example v = 64, a = 128 gives (16320 +
                        // 64) / 128 = 128.
                        if (alpha == AlphaKind::Premultiplied) v = a == 0 ? 0 : std::min(255u, (v * 255u + a / 2u) / a);
                        p[k] = static_cast<uint8_t>(v);
                    }
                    p[3] = a;
                    break;
                }
                // Grey takes only the green channel of readPixel's colour.
                case RowFormat::Grey: out[static_cast<size_t>(y * bytes + x)] = c.green; break;
            }
        }
    }
    return out;
}

struct Shape {
    int32_t depth;
    int32_t colourFlag;
    int32_t coding;
};

// Each shape is depth, colour flag and coding. Every coding from 0 to 6 appears at least once, and
// coding 1 appears at depths 1, 8, 16 and 24.
const Shape kShapes[] = {
    {1, 0, 0},  {2, 0, 0},  {4, 0, 0},  {4, 1, 0},  {8, 0, 0},  {8, 1, 0},  {12, 0, 0}, {16, 0, 0},
    {24, 0, 0}, {32, 0, 0}, {32, 2, 0}, {32, 3, 0}, {1, 0, 1},  {8, 1, 1},  {16, 0, 1}, {12, 0, 2},
    {12, 0, 3}, {16, 0, 3}, {24, 0, 4}, {32, 0, 5}, {32, 0, 6}, {32, 3, 6}, {24, 0, 1},
};

TEST(LibraryRows, EveryDepthAndCodingInBandsOfEverySizeAgainstReadPixel) {
    for (const Shape& shape : kShapes) {
        for (const int32_t width : {1, 3, 17, 130}) {
            // Nine rows, so band 4 is pulled as 4, 4 and 1 rows, band 9 in a single pull, and band
            // 100 asks for more rows than there are.
            const int32_t height = 9;
            const BitmapSpec recipe = testing::makeBitmap(width, height, shape.depth, shape.colourFlag, shape.coding,
                                                        static_cast<uint32_t>(width));
            const Bytes file = testing::writeFileStore({recipe});
            LoadedBitmap bitmap;
            const testing::TempFile onDisk(file);
            // The reference is read from a file on disk by readBitmap, while the rows come from
            // the same bytes opened in memory. The two paths must agree.
            ASSERT_EQ(readBitmap(onDisk.path(), 0, bitmap), kStatusOk);
            Opened opened(file);
            MemberFacts facts;
            ASSERT_EQ(describeMember(*opened.archive, 0, facts), kStatusOk);
            for (const RowFormat format : {RowFormat::BmpBgr, RowFormat::Rgb, RowFormat::Rgba, RowFormat::Grey}) {
                // Built once per format and compared against every band size.
                const Bytes expected = referenceRows(bitmap, format, facts.alpha);
                for (const uint32_t band : {1u, 2u, 4u, 8u, 9u, 100u}) {
                    SCOPED_TRACE("depth " + std::to_string(shape.depth) + " flag " +
                                 std::to_string(shape.colourFlag) + " coding " + std::to_string(shape.coding) +
                                 " width " + std::to_string(width) + " format " +
                                 std::to_string(static_cast<int>(format)) + " band " + std::to_string(band));
                    Bytes got;
                    ASSERT_EQ(pullAll(file, 0, format, band, got), kStatusOk);
                    EXPECT_EQ(got, expected);
                }
            }
        }
    }
}

TEST(LibraryRows, PlainDataShortOfItsRowsGivesBlackRowsInEveryBand) {
    BitmapSpec recipe = testing::makeBitmap(5, 6, 24, 0);
    // Keeps just over half of the plain 24-bit data, so the later rows have no bytes behind them.
    recipe.data.resize(recipe.data.size() / 2 + 1);
    const Bytes file = testing::writeFileStore({recipe});
    Bytes whole;
    // Band 6 pulls all six rows at once; this is the result each smaller band must reproduce.
    ASSERT_EQ(pullAll(file, 0, RowFormat::BmpBgr, 6, whole), kStatusOk);
    for (const uint32_t band : {1u, 2u, 4u}) {
        Bytes got;
        ASSERT_EQ(pullAll(file, 0, RowFormat::BmpBgr, band, got), kStatusOk);
        EXPECT_EQ(got, whole);
    }
    // The last row is black, with its padding.
    EXPECT_EQ(Bytes(whole.begin(), whole.begin() + 15), Bytes(15, 0));
}

// Coded data that goes wrong only near its end is found by the pull that
// reaches it, and every later pull gives the same status.
TEST(LibraryRows, DamageInTheLastBandIsFoundThereAndSticks) {
    for (const int32_t coding : {1, 2, 3, 4, 5, 6}) {
        // The depth each coding works on: coding 1 at 8 bits, 2 at 12, 3 at 16, 4 at 24, and 5 and
        // 6 at 32.
        const int32_t depth = coding == 1 ? 8 : coding == 2 ? 12 : coding == 3 ? 16 : coding == 4 ? 24 : 32;
        for (const int cut : {-1, +1}) {
            SCOPED_TRACE("coding " + std::to_string(coding) + (cut < 0 ? " one byte short" : " a word over"));
            BitmapSpec recipe = testing::makeBitmap(16, 16, depth, 0, coding);
            if (cut < 0) recipe.data.pop_back();
            else recipe.data.insert(recipe.data.end(), {0, 0});  // a unit more (an odd byte of coding 2 is outside it)
            const Bytes file = testing::writeFileStore({recipe});
            Opened opened(file);
            Rows* rows = nullptr;
            const Status started = startRows(*opened.archive, 0, RowFormat::BmpBgr, rows);
            // One byte short can already be refused when the rows start. Either that refusal or
            // the later failure is accepted.
            if (started != kStatusOk) {
                // Too short to fill the image at all: refused from the header.
                EXPECT_EQ(started, kStatusBadCodedData);
                continue;
            }
            // Four rows per pull, so four pulls cover all 16 rows.
            Bytes band(static_cast<size_t>(rowBytes(16, RowFormat::BmpBgr)) * 4);
            uint32_t delivered = 0;
            Status status = kStatusOk;
            // Stops at the first status that is not OK, so the failing pull is the one that
            // reaches the damage.
            for (int pull = 0; pull < 4 && status == kStatusOk; ++pull) status = readRows(*rows, band.data(), 4, delivered);
            EXPECT_EQ(status, kStatusBadCodedData);
            // After the failure no rows are left.
            EXPECT_EQ(rowsLeft(*rows), 0u);
            // A further pull repeats the same status and delivers no rows.
            EXPECT_EQ(readRows(*rows, band.data(), 4, delivered), kStatusBadCodedData);
            EXPECT_EQ(delivered, 0u);
            endRows(rows);
        }
    }
}

// A ROM image with two members: a 2-bit grey one and a 32-bit one with alpha and twips set.
TEST(LibraryArchive, FactsOfEveryKindOfMember) {
    BitmapSpec alpha = testing::makeBitmap(7, 3, 32, 3, 6);
    alpha.twipsWidth = 105;
    alpha.twipsHeight = 45;
    const Bytes file = testing::writeRomImage({testing::makeBitmap(4, 2, 2, 0), alpha});
    Opened opened(file);
    ASSERT_EQ(opened.status, kStatusOk);
    const ArchiveFacts archive = archiveFacts(*opened.archive);
    EXPECT_EQ(archive.layout, Layout::RomImage);
    EXPECT_EQ(archive.count, 2);
    EXPECT_EQ(archive.listable, 2);
    EXPECT_EQ(archive.fileSize, file.size());
    MemberFacts facts;
    ASSERT_EQ(describeMember(*opened.archive, 1, facts), kStatusOk);
    EXPECT_EQ(facts.index, 1);
    EXPECT_EQ(facts.width, 7);
    EXPECT_EQ(facts.height, 3);
    EXPECT_EQ(facts.depth, 32);
    EXPECT_EQ(facts.palette, Palette::Colour);
    EXPECT_EQ(facts.coding, 6);
    EXPECT_EQ(facts.alpha, AlphaKind::Premultiplied);
    EXPECT_EQ(facts.twipsWidth, 105);
    EXPECT_EQ(facts.twipsHeight, 45);
    // The stored size is the 40-byte record header plus the data.
    EXPECT_EQ(facts.storedSize, 40 + alpha.data.size());
    EXPECT_EQ(facts.dataLength, alpha.data.size());
    // The size as a BMP: a 54-byte header, then 7 pixels at 3 bytes (21 bytes) padded to 24, times
    // 3 rows.
    EXPECT_EQ(facts.imageSize, 54u + 24u * 3u);
    EXPECT_TRUE(facts.imageFits);
    ASSERT_EQ(describeMember(*opened.archive, 0, facts), kStatusOk);
    EXPECT_EQ(facts.palette, Palette::Grey);
    EXPECT_EQ(facts.alpha, AlphaKind::None);
    // Index 2 is one past the last member. It is refused, but the index is still written into the
    // facts.
    EXPECT_EQ(describeMember(*opened.archive, 2, facts), kStatusBadIndex);
    EXPECT_EQ(facts.index, 2);
}

// Each value of the vocabulary from a file that shows it, through the
// library's own calls.
TEST(LibraryArchive, StatusesSayWhatIsWrong) {
    const Bytes good = testing::writeFileStore({testing::makeBitmap(8, 8, 8, 0, 1)});
    struct Case {
        const char* name;
        Bytes file;
        Status open;
        Status member;
    };
    Bytes cut = good;
    // Twelve bytes, which ends inside the file header.
    cut.resize(12);
    Bytes aif = good;
    const uint32_t uid2 = 0x1000006A;
    const uint32_t checksum = uidChecksum(kFileStoreUid1, uid2, 0);
    // Writes a different second UID and the checksum matching it, little-endian at bytes 4 and 12.
    // The header is consistent but names another kind of file.
    for (int i = 0; i < 4; ++i) {
        aif[4 + i] = static_cast<uint8_t>(uid2 >> (8 * i));
        aif[12 + i] = static_cast<uint8_t>(checksum >> (8 * i));
    }
    BitmapSpec lie = testing::makeBitmap(8, 8, 8, 0, 1);
    lie.width = 32768;
    // 32768 × 32768 pixels at 8 bits is exactly 2^30 bytes, from coded data far too short to fill
    // it.
    lie.height = 32768;  // 1 GiB from a few bytes
    BitmapSpec huge = lie;
    // One row more passes 1 GiB, which is refused as too large rather than as bad data.
    huge.height = 32769;
    BitmapSpec negative = testing::makeBitmap(8, 8, 8, 0, 0);
    // A stored size of 10 is smaller than the 40-byte header, so the data length comes out as 10 −
    // 40 = −30.
    negative.bitmapSize = 10;
    const std::vector<Case> cases = {
        {"text", Bytes(40, 'x'), kStatusNotMbm, kStatusOk},
        {"cut inside the header", cut, kStatusCutShort, kStatusOk},
        {"application information file", aif, kStatusOtherEpocFile, kStatusOk},
        {"coded data that cannot fill 1 GiB", testing::writeFileStore({lie}), kStatusOk, kStatusBadCodedData},
        {"over 1 GiB", testing::writeFileStore({huge}), kStatusOk, kStatusTooLarge},
        {"negative data length", testing::writeFileStore({negative}), kStatusOk, kStatusDamagedHeader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened opened(c.file);
        EXPECT_EQ(opened.status, c.open);
        // A failed open leaves no archive, and every open failure here counts as damage.
        if (opened.status != kStatusOk) {
            EXPECT_EQ(opened.archive, nullptr);
            EXPECT_TRUE(isDamage(opened.status));
            continue;
        }
        MemberFacts facts;
        EXPECT_EQ(describeMember(*opened.archive, 0, facts), c.member);
        Rows* rows = nullptr;
        // Starting rows must give the same status as describing the member.
        EXPECT_EQ(startRows(*opened.archive, 0, RowFormat::Rgb, rows), c.member);
        endRows(rows);
    }
    // Every status from 0 through kStatusBadArgument has non-empty text.
    for (int s = 0; s <= kStatusBadArgument; ++s)
        EXPECT_STRNE(statusText(static_cast<Status>(s)), "") << s;
}

// Records inside another file (as an EPOC store keeps them), read by
// offset: the same facts, statuses and rows as the same records read as
// members of an MBM file; no header or directory of their own.
TEST(LibraryArchive, RecordsAtAnOffsetReadAsTheMembersTheyAre) {
    BitmapSpec damaged = testing::makeBitmap(9, 5, 24, 0, 4, 2);
    damaged.data.pop_back();
    const Bytes mbm = testing::writeFileStore({testing::makeBitmap(13, 7, 8, 1, 1), testing::makeBitmap(6, 9, 32, 2, 6),
                                               testing::makeBitmap(5, 4, 2, 0, 0), damaged});
    // Thirty-seven bytes, an odd count, so each record's offset in the outer file is shifted off
    // word alignment.
    const Bytes junk(37, 0x5A);  // what a store holds before the records
    Bytes inside = junk;
    inside.insert(inside.end(), mbm.begin(), mbm.end());
    const testing::TempFile file(inside);
    Opened members(mbm);
    ASSERT_EQ(members.status, kStatusOk);
    Archive* records = nullptr;
    ASSERT_EQ(openRecordArchive(file.path(), records), kStatusOk);
    // Opened by offset there is no directory, so the archive counts no members.
    EXPECT_EQ(archiveFacts(*records).count, 0);
    MemberFacts facts;
    EXPECT_EQ(describeMember(*records, 0, facts), kStatusBadIndex) << "no directory";
    const uint32_t directory = readLe32(mbm.data() + 16);
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The record's offset in the outer file: the 37 junk bytes plus the record's directory
        // entry in the MBM file.
        const int64_t offset = static_cast<int64_t>(junk.size()) + readLe32(mbm.data() + directory + 4 + 4 * i);
        MemberFacts member;
        MemberFacts record;
        const Status checked = checkMember(*members.archive, i, &member);
        EXPECT_EQ(checkRecordAt(*records, offset, &record), checked);
        EXPECT_EQ(describeRecordAt(*records, offset, facts), describeMember(*members.archive, i, member));
        // A record read by offset has no member index and reports −1.
        EXPECT_EQ(facts.index, -1);
        EXPECT_EQ(facts.width, member.width);
        EXPECT_EQ(facts.coding, member.coding);
        // The data offset is measured from the start of the outer file, so it includes the 37 junk
        // bytes.
        EXPECT_EQ(facts.dataOffset, member.dataOffset + junk.size());
        for (const RowFormat format : {RowFormat::BmpBgr, RowFormat::Rgb, RowFormat::Rgba, RowFormat::Grey}) {
            Rows* rows = nullptr;
            ASSERT_EQ(startRowsAt(*records, offset, format, rows), kStatusOk);
            Bytes got;
            const Status status = pullRowsInBands(*rows, format, 3, got);
            endRows(rows);
            Bytes expected;
            // Both sides are pulled in bands of three rows. The statuses must match, and the rows
            // must match when the status is OK.
            EXPECT_EQ(status, pullAll(mbm, i, format, 3, expected));
            EXPECT_EQ(status, checked);
            if (status == kStatusOk) {
                EXPECT_EQ(got, expected);
            }
        }
    }
    Rows* rows = nullptr;
    // A negative offset is refused as a damaged header and gives no rows.
    EXPECT_EQ(startRowsAt(*records, -4, RowFormat::Rgb, rows), kStatusDamagedHeader);
    EXPECT_EQ(rows, nullptr);
    // Only 20 bytes remain after this offset, fewer than the 40-byte header, so the record is cut
    // short.
    EXPECT_EQ(startRowsAt(*records, static_cast<int64_t>(inside.size()) - 20, RowFormat::Rgb, rows), kStatusCutShort);
    closeArchive(records);
    // A path that cannot be opened gives kStatusCannotOpen and leaves no archive.
    EXPECT_EQ(openRecordArchive("/nonexistent/plakt", records), kStatusCannotOpen);
    EXPECT_EQ(records, nullptr);
}

}  // namespace
}  // namespace plakt
