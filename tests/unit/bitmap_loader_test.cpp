// Loading bitmaps by path and index: both record forms, every depth and
// coding, and the status of each damaged record.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "mbm/run_length.h"
#include "mbm_writer/mbm_writer.h"
#include "tests/unit/allocation_probe.h"
#include "tests/unit/temp_file.h"
#include "mbm_writer/whole_bitmaps.h"

namespace plakt {
namespace {

using testing::BitmapSpec;
using testing::Bytes;
using testing::TempFile;

// The two record forms a test file can take, written by writeFileStore or writeRomImage; the tests
// read both through readBitmap alone.
enum class Layout { FileStore, Rom };

Bytes writeLayout(Layout layout, const std::vector<BitmapSpec>& bitmaps) {
    return layout == Layout::FileStore ? testing::writeFileStore(bitmaps)
                                       : testing::writeRomImage(bitmaps);
}

const char* nameOf(Layout layout) { return layout == Layout::FileStore ? "file store" : "ROM image"; }

// Copies the loaded pixels into Bytes so that EXPECT_EQ can compare and print them.
Bytes pixelsOf(const LoadedBitmap& bitmap) {
    return Bytes(bitmap.pixels.data(), bitmap.pixels.data() + bitmap.pixels.size());
}

// Byte i is (i × 7 + 1) mod 256: 1, 8, 15, 22 and so on. Since 7 is odd, the first 256 bytes are
// all distinct, so data copied from a wrong offset cannot match.
Bytes countingBytes(size_t length) {
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return bytes;
}

// One row of 8-bit pixels whose width equals the data length, so each stored byte is one pixel.
BitmapSpec plainSpec(const Bytes& data) {
    BitmapSpec recipe;
    recipe.width = static_cast<int32_t>(data.size());
    recipe.height = 1;
    recipe.bitsPerPixel = 8;
    recipe.data = data;
    return recipe;
}

// bitmapSize and compression are passed in because they differ between the two headers: the
// working header takes compression 0 after decoding, while the stored one keeps the record's
// coding. A recipe without headerLength is written with 40.
void expectHeader(const BitmapHeader& h, const BitmapSpec& recipe, int32_t bitmapSize,
                  int32_t compression) {
    EXPECT_EQ(h.bitmapSize, bitmapSize);
    EXPECT_EQ(h.headerLength, recipe.headerLength.value_or(40));
    EXPECT_EQ(h.width, recipe.width);
    EXPECT_EQ(h.height, recipe.height);
    EXPECT_EQ(h.twipsWidth, recipe.twipsWidth);
    EXPECT_EQ(h.twipsHeight, recipe.twipsHeight);
    EXPECT_EQ(h.bitsPerPixel, recipe.bitsPerPixel);
    EXPECT_EQ(h.colourFlag, recipe.colourFlag);
    EXPECT_EQ(h.paletteEntries, recipe.paletteEntries);
    EXPECT_EQ(h.compression, compression);
}

// Every depth with every coding, many bitmaps to one file, each read back by
// index through the directory. Heights are multiples of 3 so that every
// image is a whole number of 3- and 4-byte units.
TEST(ReadBitmap, EveryDepthAndCodingInBothLayouts) {
    const int32_t depths[] = {1, 2, 4, 8, 12, 16, 24, 32};
    std::vector<BitmapSpec> recipes;
    std::vector<Bytes> plains;
    // seed advances once per bitmap, so widths run 14, 15, 16, 17, 13 and repeat, and each of the
    // 8 × 7 = 56 bitmaps gets its own content.
    uint32_t seed = 1;
    for (int32_t depth : depths) {
        for (int32_t coding = 0; coding <= 6; ++coding) {
            const int32_t width = 13 + static_cast<int32_t>(seed % 5);
            BitmapSpec recipe = testing::makeBitmap(width, 9, depth, depth <= 8 ? 1 : 0, coding, seed);
            recipe.twipsWidth = 1000 + static_cast<int32_t>(seed);
            recipe.twipsHeight = 2000;
            recipe.paletteEntries = 3;
            recipes.push_back(recipe);
            plains.push_back(testing::makePlainPixels(width, 9, depth, seed));
            ++seed;
        }
    }
    for (Layout layout : {Layout::FileStore, Layout::Rom}) {
        TempFile file(writeLayout(layout, recipes));
        for (size_t i = 0; i < recipes.size(); ++i) {
            const BitmapSpec& recipe = recipes[i];
            SCOPED_TRACE(::testing::Message() << nameOf(layout) << ", bitmap " << i << ": depth "
                                              << recipe.bitsPerPixel << ", coding " << recipe.compression);
            LoadedBitmap bitmap;
            ASSERT_EQ(readBitmap(file.path(), static_cast<int32_t>(i), bitmap), kStatusOk);
            // For coding 0 the loader's pixels are the plain pixels themselves; for any other
            // coding they are compared with decodedForm of them.
            const Bytes expected = recipe.compression == 0
                                       ? plains[i]
                                       : testing::decodedForm(recipe.compression, plains[i]);
            EXPECT_EQ(pixelsOf(bitmap), expected);
            // Without an override the writer's bitmapSize is the 40 header bytes plus the stored
            // data, and both headers carry it.
            const int32_t storedSize = 40 + static_cast<int32_t>(recipe.data.size());
            expectHeader(bitmap.stored, recipe, storedSize, recipe.compression);
            expectHeader(bitmap.working, recipe, storedSize, 0);
        }
    }
}

// Where the data of a record starts and how long it is.
TEST(ReadBitmap, DataPlacementOfBothRecordForms) {
    struct Case {
        const char* name;
        Layout layout;
        int32_t bitmapSize;
        int32_t headerLength;
        size_t expectedLength;
    };
    const std::vector<Case> cases = {
        // The data starts right after the 40 header bytes; headerLength only
        // shortens it.
        {"file store, headerLength 44, bitmapSize 144", Layout::FileStore, 144, 44, 100},
        {"file store, headerLength 40, bitmapSize 140", Layout::FileStore, 140, 40, 100},
        {"file store, empty data", Layout::FileStore, 40, 40, 0},
        // ROM data starts at record offset 68, and headerLength is not consulted.
        {"ROM, bitmapSize 140", Layout::Rom, 140, 40, 100},
        {"ROM, bitmapSize 140, headerLength 99", Layout::Rom, 140, 99, 100},
        {"ROM, empty data", Layout::Rom, 40, 40, 0},
    };
    // 104 bytes are written, four more than any case expects: file store 144 − 44, file store 140
    // − 40 and ROM 140 − 40 all give 100. A loader that started the data at headerLength, or read
    // all the written data, would see shifted or extra bytes.
    const Bytes data = countingBytes(104);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapSpec recipe = plainSpec(data);
        recipe.bitmapSize = c.bitmapSize;
        recipe.headerLength = c.headerLength;
        TempFile file(writeLayout(c.layout, {recipe}));
        LoadedBitmap bitmap;
        ASSERT_EQ(readBitmap(file.path(), 0, bitmap), kStatusOk);
        // The buffer counts as held even when the data is empty.
        EXPECT_TRUE(bitmap.pixels.held());
        EXPECT_EQ(pixelsOf(bitmap), Bytes(data.begin(), data.begin() + c.expectedLength));
        // The stored header keeps headerLength as written, even in ROM records where it plays no
        // part in placement.
        EXPECT_EQ(bitmap.stored.headerLength, c.headerLength);
    }
}

struct DamageCase {
    const char* name;
    Layout layout;
    BitmapSpec recipe;
    ReaderStatus status;
};

BitmapSpec withSizes(BitmapSpec recipe, std::optional<int32_t> bitmapSize,
                     std::optional<int32_t> headerLength) {
    recipe.bitmapSize = bitmapSize;
    recipe.headerLength = headerLength;
    return recipe;
}

BitmapSpec withCompression(BitmapSpec recipe, int32_t compression) {
    recipe.compression = compression;
    return recipe;
}

std::vector<DamageCase> damagedRecords() {
    // Shared by two tests: the 16 plain bytes fill a one-row bitmap, and the coded bitmap is 8 × 4
    // at 8 bits with coding 1.
    const BitmapSpec plain = plainSpec(countingBytes(16));
    const BitmapSpec coded = testing::makeBitmap(8, 4, 8, 0, 1);
    // Worked limits: headerLength INT32_MAX against bitmapSize 56 gives a negative length;
    // INT32_MAX − INT32_MIN is 2^32 − 1, which no 31-bit length holds; (1 << 30) + 40 claims
    // exactly 2^30 bytes, at the limit, so only the file's end refuses it, while one byte more is
    // over the limit; 40 + 17 claims 17 bytes where 16 are stored.
    return {
        {"bitmapSize below headerLength", Layout::FileStore, withSizes(plain, 39, 40),
         kStatusDamagedHeader},
        {"headerLength huge", Layout::FileStore, withSizes(plain, 56, INT32_MAX), kStatusDamagedHeader},
        {"bitmapSize most negative", Layout::FileStore, withSizes(plain, INT32_MIN, 40),
         kStatusDamagedHeader},
        {"data length beyond 31 bits", Layout::FileStore, withSizes(plain, INT32_MAX, INT32_MIN),
         kStatusTooLarge},
        {"ROM bitmapSize below 40", Layout::Rom, withSizes(plain, 39, 40), kStatusDamagedHeader},
        // A 100-byte file whose header claims 1 GiB of data, the most any
        // build holds: the file is too short.
        {"file store length past the end", Layout::FileStore, withSizes(plain, (1 << 30) + 40, 40),
         kStatusCutShort},
        {"ROM length past the end", Layout::Rom, withSizes(plain, (1 << 30) + 40, 40), kStatusCutShort},
        // Past 1 GiB the length is over the size limit, said before the
        // file's end is looked at.
        {"file store length over 1 GiB", Layout::FileStore, withSizes(plain, (1 << 30) + 41, 40),
         kStatusTooLarge},
        {"ROM length of about 2 GB", Layout::Rom, withSizes(plain, INT32_MAX, 40), kStatusTooLarge},
        {"ROM data one byte short", Layout::Rom, withSizes(plain, 40 + 17, 40), kStatusCutShort},
        {"compression 7", Layout::FileStore, withCompression(coded, 7), kStatusBadCompression},
        {"compression -1", Layout::Rom, withCompression(coded, -1), kStatusBadCompression},
        {"plain data decoded as 16-bit words", Layout::FileStore, withCompression(coded, 3),
         kStatusBadCodedData},
    };
}

TEST(ReadBitmap, StatusOfEachDamagedRecord) {
    for (const DamageCase& c : damagedRecords()) {
        SCOPED_TRACE(c.name);
        TempFile file(writeLayout(c.layout, {c.recipe}));
        // Made after the file is written, because construction resets the largest request: only
        // allocations from readBitmap onward count.
        testing::AllocationProbe probe;
        LoadedBitmap bitmap;
        EXPECT_EQ(readBitmap(file.path(), 0, bitmap), c.status);
        if (probe.available()) {
            // Staying below 1 MiB shows no buffer was sized from a header's claim, such as the
            // 2^30 bytes of the cut-short cases.
            EXPECT_LT(probe.largestRequest(), 1u << 20) << "allocated what the header claims";
        }
    }
}

// An unknown coding is refused before any of its data is read or held.
TEST(ReadBitmap, UnknownCodingIsRefusedBeforeItsDataIsRead) {
    for (Layout layout : {Layout::FileStore, Layout::Rom}) {
        SCOPED_TRACE(nameOf(layout));
        const BitmapSpec recipe = withCompression(testing::makeBitmap(6, 4, 8, 1, 1), 7);
        TempFile file(writeLayout(layout, {recipe}));
        LoadedBitmap bitmap;
        ASSERT_EQ(readBitmap(file.path(), 0, bitmap), kStatusBadCompression);
        // Nothing is held, and the working header keeps coding 7, unlike a loaded bitmap, whose
        // working header has coding 0.
        EXPECT_FALSE(bitmap.pixels.held());
        const int32_t storedSize = 40 + static_cast<int32_t>(recipe.data.size());
        expectHeader(bitmap.stored, recipe, storedSize, 7);
        expectHeader(bitmap.working, recipe, storedSize, 7);
    }
}

// Sizes no buffer can have are refused whatever their arithmetic gives.
TEST(ReadBitmap, HostileDimensionsOfACodedBitmap) {
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
        int32_t bitsPerPixel;
        ReaderStatus status;
    };
    // 4096 × 4096 at 24 bits is 48 MiB of pixels, well under the 1 GiB limit of the damage cases,
    // so the status comes from the coded data of the 4 × 4 recipe, far too short to fill them.
    const std::vector<Case> cases = {
        {"widest and tallest 32-bit", INT32_MAX, INT32_MAX, 32, kStatusTooLarge},
        {"most negative width", INT32_MIN, INT32_MAX, 32, kStatusTooLarge},
        {"negative height", 16, -16, 8, kStatusDamagedHeader},
        {"more than the data can expand to", 4096, 4096, 24, kStatusBadCodedData},
        // An undefined depth has no scanline bytes: nothing to fill, so the
        // coded data is left over.
        {"depth 7", 16, 16, 7, kStatusBadCodedData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapSpec recipe = testing::makeBitmap(4, 4, 8, 0, 1);
        recipe.width = c.width;
        recipe.height = c.height;
        recipe.bitsPerPixel = c.bitsPerPixel;
        TempFile file(testing::writeFileStore({recipe}));
        LoadedBitmap bitmap;
        EXPECT_EQ(readBitmap(file.path(), 0, bitmap), c.status);
    }
}

// The file store's directory follows its records, so the data of its last
// record can run exactly to the end of the file, or one byte past it.
TEST(ReadBitmap, FileStoreDataRunningToTheEndOfTheFile) {
    const BitmapSpec recipe = plainSpec(countingBytes(16));
    const Bytes bytes = testing::writeFileStore({recipe});
    const int32_t toEnd = static_cast<int32_t>(bytes.size()) - 20;  // record at offset 20
    struct Case {
        int32_t bitmapSize;
        ReaderStatus status;
    };
    for (const Case& c : {Case{toEnd, kStatusOk}, Case{toEnd + 1, kStatusCutShort}}) {
        SCOPED_TRACE(c.bitmapSize);
        Bytes file = bytes;
        // Overwrites bitmapSize, the record's first four bytes, little-endian. With toEnd the
        // claimed data covers the directory and ends on the file's last byte; toEnd + 1 claims one
        // byte past it.
        for (int i = 0; i < 4; ++i) file[20 + i] = static_cast<uint8_t>(c.bitmapSize >> (8 * i));
        TempFile temp(file);
        LoadedBitmap bitmap;
        EXPECT_EQ(readBitmap(temp.path(), 0, bitmap), c.status);
    }
}

TEST(ReadBitmap, StatusOfContainerAndDirectoryFaults) {
    struct Case {
        const char* name;
        Bytes file;
        int32_t index;
        ReaderStatus status;
    };
    const BitmapSpec recipe = plainSpec(countingBytes(8));
    const Bytes fileStore = testing::writeFileStore({recipe, recipe});
    const Bytes rom = testing::writeRomImage({recipe, recipe});
    // Replaces the 32-bit little-endian value at `at`, here the directory's offset of bitmap 1.
    auto withEntry = [](Bytes bytes, size_t at, uint32_t offset) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(offset >> (8 * i));
        return bytes;
    };
    // The directory ends the file, so its last four bytes are the offset of bitmap 1.
    const size_t lastEntry = fileStore.size() - 4;
    // 0xFFFFFFF0 read as a signed offset is −16, a damaged header rather than a short file;
    // fileStore.size() − 39 leaves 39 of the 40 header bytes; index 2 equals the count of two
    // bitmaps.
    const std::vector<Case> cases = {
        {"not an MBM file", Bytes(64, 0x41), 0, kStatusNotMbm},
        {"index equal to the count", fileStore, 2, kStatusBadIndex},
        {"index -1", rom, -1, kStatusBadIndex},
        {"record offset past the end", withEntry(fileStore, lastEntry, 100000), 1, kStatusCutShort},
        {"record offset negative", withEntry(fileStore, lastEntry, 0xFFFFFFF0u), 1, kStatusDamagedHeader},
        {"record header cut short", withEntry(fileStore, lastEntry, static_cast<uint32_t>(fileStore.size() - 39)), 1,
         kStatusCutShort},
        {"ROM record header cut short", Bytes(rom.begin(), rom.end() - 8 - 9), 1, kStatusCutShort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(c.file);
        LoadedBitmap bitmap;
        EXPECT_EQ(readBitmap(file.path(), c.index, bitmap), c.status);
    }
    LoadedBitmap bitmap;
    // The path from uniqueTempPath is never written here, so there is no file to open.
    EXPECT_EQ(readBitmap(testing::uniqueTempPath(".mbm").c_str(), 0, bitmap), kStatusCannotOpen);
}

// Every bitmap is reached through the directory alone: a damaged bitmap 0
// does not keep bitmap 1 from loading.
TEST(ReadBitmap, LaterBitmapLoadsAfterADamagedOne) {
    const BitmapSpec good = testing::makeBitmap(7, 5, 16, 0, 3, 9);
    const Bytes goodPixels = testing::makePlainPixels(7, 5, 16, 9);
    for (Layout layout : {Layout::FileStore, Layout::Rom}) {
        for (const DamageCase& c : damagedRecords()) {
            SCOPED_TRACE(::testing::Message() << nameOf(layout) << ": bitmap 0 " << c.name);
            // Damaged records come first; those whose bitmapSize reaches past the end of the file
            // show that bitmap 1's position is not derived from bitmap 0's length.
            TempFile file(writeLayout(layout, {c.recipe, good}));
            LoadedBitmap second;
            ASSERT_EQ(readBitmap(file.path(), 1, second), kStatusOk);
            // Bitmap 1 is 7 × 5 at 16 bits with coding 3, so it is compared with decodedForm(3) of
            // its plain pixels.
            EXPECT_EQ(pixelsOf(second), testing::decodedForm(3, goodPixels));
        }
    }
}

}  // namespace
}  // namespace plakt
