// Coded units written straight into BMP rows, against the per-unit reference
// decoder and readPixel: every pairing whose units are pixels, widths that
// leave row padding in the source and in the image, runs and literals that
// cross row ends, and coded data read in pieces of every size so that units
// straddle refills. Damaged streams must stop with the reference's status.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image/bmp_writer.h"
#include "image/coded_rows.h"
#include "image/row_converter.h"
#include "mbm/byte_source.h"
#include "mbm/scanline_stream.h"
#include "mbm_writer/mbm_writer.h"
#include "mbm_writer/reference_decoder.h"
#include "mbm_writer/whole_bitmaps.h"

namespace plakt {
namespace {

using Bytes = std::vector<uint8_t>;

struct Pairing {
    int32_t coding;
    int32_t depth;
    int32_t colourFlag;
};

// Scanlines of runs (some longer than a row, up to the longest unit) and
// noise, in pixels of `pixelBytes`.
Bytes scanlinesWithRuns(std::mt19937& random, size_t length, size_t pixelBytes) {
    Bytes plain;
    while (plain.size() < length) {
        Bytes pixel(pixelBytes);
        for (uint8_t& b : pixel) b = static_cast<uint8_t>(random());
        const auto kind = random() % 6;
        const size_t repeats = kind == 0 ? 1 + random() % 300 : kind == 1 ? 2 + random() % 6 : 1;
        for (size_t k = 0; k < repeats; ++k) plain.insert(plain.end(), pixel.begin(), pixel.end());
    }
    plain.resize(length);
    return plain;
}

// The image as readPixel sees the reference decoder's scanlines.
Bytes referenceImage(const Pairing& p, int32_t width, int32_t height, const Bytes& decoded) {
    LoadedBitmap bitmap;
    bitmap.working.width = width;
    bitmap.working.height = height;
    bitmap.working.bitsPerPixel = p.depth;
    bitmap.working.colourFlag = p.colourFlag;
    EXPECT_TRUE(bitmap.pixels.allocate(decoded.size()));
    std::copy(decoded.begin(), decoded.end(), bitmap.pixels.data());
    const size_t rowBytes = (3 * static_cast<size_t>(width) + 3) & ~size_t{3};
    Bytes image(kBmpHeaderBytes + rowBytes * height, 0xFF);
    // The headers as the writer makes them; the pixels from readPixel.
    Bytes headers(kBmpHeaderBytes + rowBytes * height);
    ImageShape shape;
    EXPECT_TRUE(shapeImage(bitmap.working, shape));
    BmpRowWriter writer;
    startBmpImage(writer, shape, headers.data());
    std::copy(headers.begin(), headers.begin() + kBmpHeaderBytes, image.begin());
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const Rgb c = readPixel(bitmap, x, y);
            uint8_t* at = &image[kBmpHeaderBytes + (height - 1 - y) * rowBytes + 3 * x];
            at[0] = c.blue;
            at[1] = c.green;
            at[2] = c.red;
        }
    }
    return image;
}

struct WrittenImage {
    ReaderStatus status;
    Bytes image;
};

struct Taking {
    BmpRowWriter* writer;
    int32_t coding;
};

UnitsStop takeUnits(void* context, CodedTally& units) {
    const Taking& t = *static_cast<const Taking*>(context);
    return writeCodedUnits(*t.writer, t.coding, units);
}

// Writes the image from `input` through the reader's smallest buffers and
// reads of at most `largestRead` bytes, into a block of exactly the image's
// size, so that the sanitizer sees any byte written outside it.
WrittenImage writeThroughUnits(const Pairing& p, int32_t width, int32_t height, const Bytes& input,
                               uint32_t largestRead, size_t readerBytes) {
    BitmapRecord record;
    record.header.width = width;
    record.header.height = height;
    record.header.bitsPerPixel = p.depth;
    record.header.colourFlag = p.colourFlag;
    record.header.compression = p.coding;
    record.dataLength = static_cast<uint32_t>(input.size());
    ImageShape shape;
    EXPECT_TRUE(shapeImage(record.header, shape));
    EXPECT_TRUE(unitsArePixels(shape, p.coding));
    std::unique_ptr<uint8_t[]> block(new uint8_t[shape.imageBytes]);
    std::fill(block.get(), block.get() + shape.imageBytes, uint8_t{0xAA});
    BmpRowWriter writer;
    startBmpImage(writer, shape, block.get());

    std::vector<uint8_t> exactInput(input);
    exactInput.reserve(1);
    ByteSource source = memorySource(exactInput.data(), exactInput.size());
    source.largestRead = largestRead;
    Bytes readerBuffer(readerBytes);
    SourceReader reader(source, readerBuffer.data(), readerBuffer.size());
    Taking taking{&writer, p.coding};
    CodedUnitsTaker taker;
    taker.take = takeUnits;
    taker.context = &taking;
    WrittenImage written;
    written.status = walkCodedData(reader, record, shape.stride * shape.height, taker);
    finishBmpImage(writer);
    written.image.assign(block.get(), block.get() + shape.imageBytes);
    return written;
}

Bytes concatWords(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

enum class Damage { None, Truncated, ByteChanged, ExtraInput };

class CodedRowsAgainstReference : public ::testing::TestWithParam<Pairing> {};

TEST_P(CodedRowsAgainstReference, EveryWidthInPiecesOfAnySize) {
    const Pairing& p = GetParam();
    std::mt19937 random(static_cast<uint32_t>(p.coding * 100 + p.depth + p.colourFlag));
    const size_t pixelBytes = p.depth == 12 ? 2 : static_cast<size_t>(p.depth) / 8;
    const int32_t widths[] = {1, 2, 3, 4, 5, 6, 7, 9, 13, 31, 33, 129, 130, 300};
    const int32_t heights[] = {1, 2, 3, 7};
    int round = 0;
    for (Damage damage : {Damage::None, Damage::Truncated, Damage::ByteChanged, Damage::ExtraInput}) {
        for (int32_t width : widths) {
            for (int32_t height : heights) {
                ++round;
                const size_t decodedBytes = static_cast<size_t>(testing::strideOf(width, p.depth)) * height;
                const Bytes plain = scanlinesWithRuns(random, decodedBytes, pixelBytes);
                Bytes input = testing::encodeRunLength(p.coding, plain);
                switch (damage) {
                    case Damage::None: break;
                    case Damage::Truncated: input.resize(random() % input.size()); break;
                    case Damage::ByteChanged:
                        input[random() % input.size()] ^= static_cast<uint8_t>(1 + random() % 255);
                        break;
                    case Damage::ExtraInput: input.push_back(static_cast<uint8_t>(random())); break;
                }
                Bytes decoded(decodedBytes);
                const ReaderStatus expectedStatus = testing::referenceDecode(p.coding, input, decoded);
                const uint32_t largestRead = round % 3 == 0 ? 1 : static_cast<uint32_t>(1 + random() % 700);
                const size_t readerBytes = kLongestUnitInput + (round % 4 == 0 ? 0 : random() % 3000);
                SCOPED_TRACE(::testing::Message() << "width " << width << ", height " << height << ", damage "
                                                  << static_cast<int>(damage) << ", reads of " << largestRead
                                                  << ", buffer " << readerBytes);
                const WrittenImage written = writeThroughUnits(p, width, height, input, largestRead, readerBytes);
                ASSERT_EQ(written.status, expectedStatus);
                if (damage == Damage::None) {
                    ASSERT_EQ(expectedStatus, kStatusOk);
                }
                // A damaged stream's image is never handed over: only its status counts.
                if (expectedStatus == kStatusOk) {
                    ASSERT_EQ(written.image, referenceImage(p, width, height, decoded));
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pairings, CodedRowsAgainstReference,
                         ::testing::Values(Pairing{2, 12, 0}, Pairing{3, 16, 0}, Pairing{4, 24, 0},
                                           Pairing{5, 32, 0}, Pairing{6, 32, 0}),
                         [](const ::testing::TestParamInfo<Pairing>& param) {
                             return "Coding" + std::to_string(param.param.coding) + "Depth" +
                                    std::to_string(param.param.depth) + "Flag" +
                                    std::to_string(param.param.colourFlag);
                         });

// Coding 2 on 12 bits takes stretches of words that are each a single pixel
// eight at a time (with the SSSE3 kernels, or one 64-bit mask of the run
// bits), while the row goes on past them. Rows made only of single pixels,
// of every width around a group's eight, meet a row's end at every offset
// within a group, and so do stretches that start after a run; a word whose
// only run bit is the top one (0x8333, a run of nine) after seven single
// ones must not pass for a single pixel.
TEST(SingleWordCodedRowsAgainstReference, StretchesOfSinglePixelsMeetRowEndsAndLongRuns) {
    const Pairing p{2, 12, 0};
    struct Case {
        int32_t width;
        int32_t height;
        Bytes words;  // little-endian 16-bit words
    };
    std::vector<Case> cases;
    Bytes sevenSinglesAndARunOfNine;
    for (int k = 0; k < 7; ++k) sevenSinglesAndARunOfNine.insert(sevenSinglesAndARunOfNine.end(), {static_cast<uint8_t>(0x11 * k), 0x03});
    sevenSinglesAndARunOfNine.insert(sevenSinglesAndARunOfNine.end(), {0x33, 0x83});
    cases.push_back({16, 1, sevenSinglesAndARunOfNine});
    cases.push_back({16, 2, concatWords(sevenSinglesAndARunOfNine, sevenSinglesAndARunOfNine)});
    for (int32_t width = 1; width <= 41; ++width) {
        for (int32_t height : {1, 3}) {
            Bytes singles;
            const size_t words = static_cast<size_t>(testing::strideOf(width, 12)) / 2 * height;
            for (size_t k = 0; k < words; ++k)
                singles.insert(singles.end(), {static_cast<uint8_t>(k * 37 + 5), static_cast<uint8_t>((k * 7) & 0x0F)});
            cases.push_back({width, height, singles});
        }
    }
    // Rows that start with a run, so that their single pixels end at the
    // row's last pixel in whole groups of eight, the last row included,
    // whose padding must still be written.
    for (int32_t width = 9; width <= 41; ++width) {
        const int32_t run = width % 8 == 0 ? 8 : width % 8;
        for (int32_t height : {1, 2}) {
            Bytes rows;
            for (int32_t y = 0; y < height; ++y) {
                rows.insert(rows.end(), {0x42, static_cast<uint8_t>(((run - 1) << 4) | 0x01)});
                for (int32_t x = run; x < testing::strideOf(width, 12) / 2; ++x)
                    rows.insert(rows.end(), {static_cast<uint8_t>(x * 29 + y), static_cast<uint8_t>(x & 0x0F)});
            }
            cases.push_back({width, height, rows});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "width " << c.width << ", height " << c.height);
        const size_t decodedBytes = static_cast<size_t>(testing::strideOf(c.width, 12)) * c.height;
        Bytes decoded(decodedBytes);
        ASSERT_EQ(testing::referenceDecode(p.coding, c.words, decoded), kStatusOk);
        const WrittenImage written = writeThroughUnits(p, c.width, c.height, c.words, 0, ReadBuffers::kInputBytes);
        ASSERT_EQ(written.status, kStatusOk);
        EXPECT_EQ(written.image, referenceImage(p, c.width, c.height, decoded));
    }
}

// Only the pairings whose units are whole pixels take the direct path; every
// other pairing keeps the decoding window, and so does coding 1 on 8 bits,
// which is faster there.
TEST(UnitsArePixels, OnlyTheNativePairings) {
    struct Case {
        int32_t coding;
        int32_t depth;
        bool direct;
    };
    const Case cases[] = {{1, 8, false},  {2, 12, true},  {3, 16, true},  {4, 24, true},  {5, 32, true},
                          {6, 32, true},  {1, 4, false},  {1, 1, false},  {1, 24, false}, {2, 16, false},
                          {3, 12, false}, {4, 32, false}, {5, 24, false}, {6, 24, false}, {0, 8, false},
                          {7, 8, false},  {1, 7, false}};
    for (const Case& c : cases) {
        BitmapHeader header;
        header.width = 5;
        header.height = 3;
        header.bitsPerPixel = c.depth;
        header.compression = c.coding;
        ImageShape shape;
        ASSERT_TRUE(shapeImage(header, shape));
        EXPECT_EQ(unitsArePixels(shape, c.coding), c.direct) << "coding " << c.coding << ", depth " << c.depth;
    }
    BitmapHeader empty;
    empty.width = 0;
    empty.height = 3;
    empty.bitsPerPixel = 8;
    ImageShape shape;
    ASSERT_TRUE(shapeImage(empty, shape));
    EXPECT_FALSE(unitsArePixels(shape, 1));
}

}  // namespace
}  // namespace plakt
