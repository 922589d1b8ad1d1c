// Strictness, unit boundaries and round trips of the six run-length
// decoders, and how decompressBitmap updates a loaded bitmap.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "mbm/run_length.h"
#include "mbm_writer/mbm_writer.h"
#include "tests/unit/allocation_probe.h"
#include "tests/unit/plain_bitmap.h"
#include "mbm_writer/whole_bitmaps.h"

namespace plakt {
namespace {

using testing::Bytes;

struct CodingShape {
    int32_t coding;
    size_t inBytes;   // stored bytes of one unit (coding 2: one word holds run and value)
    size_t outBytes;  // decoded bytes of one unit
};

const CodingShape kShapes[] = {{1, 1, 1}, {2, 2, 2}, {3, 2, 2}, {4, 3, 3}, {5, 3, 4}, {6, 4, 4}};
const CodingShape kControlByteShapes[] = {{1, 1, 1}, {3, 2, 2}, {4, 3, 3}, {5, 3, 4}, {6, 4, 4}};

// Runs the decoder of `coding` on exactly sized heap buffers, so that the
// sanitizer sees any byte read or written outside them. The output starts
// as 0xAA to show which bytes the decoder sets to 0xFF.
ReaderStatus decode(int32_t coding, const Bytes& input, Bytes& output) {
    std::fill(output.begin(), output.end(), 0xAA);
    const RunLengthDecoder decoder = decoderFor(coding);
    if (decoder == nullptr) return kStatusBadCompression;
    // The module always hands its decoders real buffers, even for 0 bytes.
    static uint8_t emptyBuffer[1];
    return decoder(input.empty() ? emptyBuffer : input.data(), input.size(),
                   output.empty() ? emptyBuffer : output.data(), output.size());
}

// Plain data of `units` decoded units with runs and single units mixed.
Bytes mixedPlain(const CodingShape& shape, size_t units, uint32_t seed) {
    Bytes plain = testing::makePlainPixels(static_cast<int32_t>(units * shape.outBytes), 1, 8, seed);
    plain.resize(units * shape.outBytes);
    return plain;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Decoders, InputEndingEarlyLeavesTheRestFilled) {
    for (const CodingShape& shape : kShapes) {
        SCOPED_TRACE(::testing::Message() << "coding " << shape.coding);
        const Bytes plain = mixedPlain(shape, 40, 3);
        Bytes output(plain.size() + 3 * shape.outBytes);
        EXPECT_EQ(decode(shape.coding, testing::encodeRunLength(shape.coding, plain), output),
                  kStatusBadCodedData);
        Bytes expected = testing::decodedForm(shape.coding, plain);
        expected.resize(output.size(), 0xFF);
        EXPECT_EQ(output, expected);
    }
}

TEST(Decoders, InputLeftOverWhenTheOutputIsFull) {
    for (const CodingShape& shape : kShapes) {
        SCOPED_TRACE(::testing::Message() << "coding " << shape.coding);
        const Bytes plain = mixedPlain(shape, 40, 4);
        const Bytes extra = mixedPlain(shape, 2, 5);
        Bytes output(plain.size());
        EXPECT_EQ(decode(shape.coding,
                         concat(testing::encodeRunLength(shape.coding, plain),
                                testing::encodeRunLength(shape.coding, extra)),
                         output),
                  kStatusBadCodedData);
        EXPECT_EQ(output, testing::decodedForm(shape.coding, plain));
    }
}

TEST(Decoders, EmptyExtents) {
    for (const CodingShape& shape : kShapes) {
        SCOPED_TRACE(::testing::Message() << "coding " << shape.coding);
        Bytes none;
        EXPECT_EQ(decode(shape.coding, {}, none), kStatusOk);
        Bytes output(4 * shape.outBytes);
        EXPECT_EQ(decode(shape.coding, {}, output), kStatusBadCodedData);
        EXPECT_EQ(output, Bytes(output.size(), 0xFF));
        EXPECT_EQ(decode(shape.coding, testing::encodeRunLength(shape.coding, mixedPlain(shape, 2, 1)),
                         none),
                  kStatusBadCodedData);
    }
}

// A unit is taken whole or not at all: one that would cross the end of the
// input or of the output stops the decoder before it reads or writes any of
// it. The good unit before it stays decoded.
TEST(Decoders, UnitCrossingAnEndIsNotTaken) {
    for (const CodingShape& shape : kControlByteShapes) {
        const Bytes unit(shape.inBytes, 0x5C);
        const Bytes goodRun = concat({0x00}, unit);  // one unit
        Bytes goodOut(shape.outBytes, 0x5C);
        if (shape.outBytes > shape.inBytes) goodOut.back() = 0xFF;
        struct Case {
            const char* name;
            Bytes input;
            size_t outputUnits;
        };
        const std::vector<Case> cases = {
            {"run missing a byte of its unit", concat(goodRun, concat({0x00}, Bytes(shape.inBytes - 1, 7))), 8},
            {"literal of 2 with one unit and a byte less",
             concat(goodRun, concat({0xFE}, Bytes(2 * shape.inBytes - 1, 7))), 8},
            {"literal of 128 with one unit", concat(goodRun, concat({0x80}, unit)), 200},
            {"run of 3 into 2 units", concat(goodRun, concat({0x02}, unit)), 3},
            {"run of 128 into 127 units", concat(goodRun, concat({0x7F}, unit)), 128},
            {"literal of 3 into 2 units", concat(goodRun, concat({0xFD}, Bytes(3 * shape.inBytes, 7))), 3},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "coding " << shape.coding << ": " << c.name);
            Bytes output(c.outputUnits * shape.outBytes);
            EXPECT_EQ(decode(shape.coding, c.input, output), kStatusBadCodedData);
            Bytes expected = goodOut;
            expected.resize(output.size(), 0xFF);
            EXPECT_EQ(output, expected);
        }
    }
}

// The check of coded data looks only at control bytes while the longest
// unit, control byte and 128 units, would lie wholly in the buffered input.
// A literal of 128 units starting exactly 128 units' bytes before the end of
// what is buffered lacks its last byte there: with more input to come, the
// walk waits for it at its control byte, whether the buffered input before
// it is long enough for control bytes alone or not.
TEST(MeasureUnits, ALongestLiteralOneByteShortOfTheBufferWaitsForInput) {
    for (const CodingShape& shape : kControlByteShapes) {
        for (size_t runsBefore : {1, 200, 600}) {
            SCOPED_TRACE(::testing::Message() << "coding " << shape.coding << ", " << runsBefore << " runs before");
            Bytes buffered;
            for (size_t k = 0; k < runsBefore; ++k) {
                buffered.push_back(0x01);  // a run of two units
                buffered.insert(buffered.end(), shape.inBytes, static_cast<uint8_t>(k));
            }
            const size_t literalAt = buffered.size();
            buffered.push_back(0x80);
            buffered.insert(buffered.end(), 128 * shape.inBytes - 1, 0x5C);  // the last byte not yet read
            CodedTally tally;
            tally.in = buffered.data();
            tally.inEnd = buffered.data() + buffered.size();
            tally.inputEnds = false;
            tally.outputLeft = 1u << 20;
            EXPECT_EQ(measureUnits(shape.coding, tally), UnitsStop::NeedInput);
            EXPECT_EQ(static_cast<size_t>(tally.in - buffered.data()), literalAt);
            EXPECT_EQ(tally.outputLeft, (1u << 20) - 2 * runsBefore * shape.outBytes);
        }
    }
}

// Runs and literals longer than one control unit can carry, single units,
// and photo-like content.
std::vector<Bytes> roundTripContents(const CodingShape& shape) {
    const size_t u = shape.outBytes;
    Bytes flat(1000 * u, 0x3C);
    Bytes distinct(300 * u);
    for (size_t i = 0; i < 300; ++i)
        for (size_t k = 0; k < u; ++k) distinct[i * u + k] = static_cast<uint8_t>(i * 13 + k * 101 + i / 7);
    Bytes pairs(64 * u);
    for (size_t i = 0; i < pairs.size(); ++i) pairs[i] = static_cast<uint8_t>((i / u / 2) * 17);
    return {mixedPlain(shape, 1, 1), flat, distinct, pairs, mixedPlain(shape, 777, 2),
            testing::makePlainPixels(61, 23, 16, 7), testing::makePlainPixels(40, 11, 24, 8)};
}

TEST(Decoders, RoundTripOfEncodedContent) {
    for (const CodingShape& shape : kShapes) {
        int contentIndex = 0;
        for (Bytes plain : roundTripContents(shape)) {
            SCOPED_TRACE(::testing::Message() << "coding " << shape.coding << ", content " << contentIndex++);
            plain.resize(plain.size() / shape.outBytes * shape.outBytes);
            const Bytes coded = testing::encodeRunLength(shape.coding, plain);
            Bytes output(plain.size());
            EXPECT_EQ(decode(shape.coding, coded, output), kStatusOk);
            EXPECT_EQ(output, testing::decodedForm(shape.coding, plain));
        }
    }
}

// --- decompressBitmap ---

LoadedBitmap compressedBitmap(int32_t width, int32_t height, int32_t bitsPerPixel,
                              int32_t coding, const Bytes& stored) {
    LoadedBitmap bitmap = testing::plainBitmap(width, height, bitsPerPixel, 1, stored);
    // Fields decoding must carry over untouched.
    bitmap.stored.twipsWidth = 11;
    bitmap.stored.twipsHeight = 12;
    bitmap.stored.paletteEntries = 13;
    bitmap.stored.compression = coding;
    bitmap.working = bitmap.stored;
    return bitmap;
}

Bytes pixelsOf(const LoadedBitmap& bitmap) {
    return Bytes(bitmap.pixels.data(), bitmap.pixels.data() + bitmap.pixels.size());
}

bool sameHeader(const BitmapHeader& a, const BitmapHeader& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(DecompressBitmap, SuccessMakesTheWorkingHeaderPlain) {
    const Bytes plain = testing::makePlainPixels(9, 6, 12, 4);
    const Bytes coded = testing::encodeRunLength(2, plain);
    LoadedBitmap bitmap = compressedBitmap(9, 6, 12, 2, coded);
    const BitmapHeader stored = bitmap.stored;
    ASSERT_EQ(decompressBitmap(bitmap, coded.size()), kStatusOk);
    EXPECT_EQ(pixelsOf(bitmap), testing::decodedForm(2, plain));
    EXPECT_TRUE(sameHeader(bitmap.stored, stored));
    BitmapHeader expected = stored;
    expected.compression = 0;
    EXPECT_TRUE(sameHeader(bitmap.working, expected));
}

TEST(DecompressBitmap, DecodingFailureKeepsThePartialOutput) {
    LoadedBitmap bitmap = compressedBitmap(8, 1, 8, 1, {0x02, 0x41});
    ASSERT_EQ(decompressBitmap(bitmap, 2), kStatusBadCodedData);
    EXPECT_EQ(pixelsOf(bitmap), Bytes({0x41, 0x41, 0x41, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(bitmap.working.compression, 0);
    EXPECT_EQ(bitmap.stored.compression, 1);
}

// The densest stream of each coding is one longest run. A header that asks
// for exactly what it expands to decodes; one that asks for more is refused
// before its decoded size is allocated.
TEST(DecompressBitmap, DecodedSizeBoundOfEachCoding) {
    struct Case {
        int32_t coding;
        Bytes densest;
        int32_t expandsTo;
    };
    const std::vector<Case> cases = {
        {1, {0x7F, 0x41}, 128},
        {2, {0xBC, 0xFA}, 32},
        {3, {0x7F, 0x34, 0x12}, 256},
        {4, {0x7F, 1, 2, 3}, 384},
        {5, {0x7F, 1, 2, 3}, 512},
        {6, {0x7F, 1, 2, 3, 4}, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "coding " << c.coding);
        EXPECT_EQ(maxDecodedBytes(c.coding, c.densest.size()) / 4 * 4,
                  static_cast<uint64_t>(c.expandsTo));
        LoadedBitmap exact = compressedBitmap(c.expandsTo, 1, 8, c.coding, c.densest);
        EXPECT_EQ(decompressBitmap(exact, c.densest.size()), kStatusOk);
        EXPECT_EQ(exact.pixels.size(), static_cast<size_t>(c.expandsTo));

        LoadedBitmap beyond = compressedBitmap(c.expandsTo + 4, 1, 8, c.coding, c.densest);
        testing::AllocationProbe probe;
        EXPECT_EQ(decompressBitmap(beyond, c.densest.size()), kStatusBadCodedData);
        if (probe.available()) {
            EXPECT_LT(probe.largestRequest(), static_cast<size_t>(c.expandsTo));
        }
        EXPECT_EQ(pixelsOf(beyond), c.densest);
        EXPECT_EQ(beyond.working.compression, c.coding);
    }
}

// Refusals found before anything of the decoded size is allocated leave the
// bitmap as it was loaded.
TEST(DecompressBitmap, RefusalsLeaveTheBitmapAsLoaded) {
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
        int32_t bitsPerPixel;
        int32_t coding;
        ReaderStatus status;
    };
    const std::vector<Case> cases = {
        {"30000 x 30000 from 2 bytes", 30000, 30000, 8, 1, kStatusBadCodedData},
        {"1 GiB of 12-bit words from 2 bytes", 32768, 16384, 12, 2, kStatusBadCodedData},
        // Over 1 GiB no build allocates, whatever the stored bytes could fill.
        {"4 GB of 12-bit words from 2 bytes", 46340, 46340, 12, 2, kStatusTooLarge},
        {"row length over 32 bits, height 0", 600000000, 0, 32, 6, kStatusTooLarge},
        {"negative height", 8, -1, 8, 1, kStatusDamagedHeader},
        {"negative width", -100, 1, 8, 1, kStatusDamagedHeader},
        {"image beyond 32 bits", 40000, 40000, 32, 6, kStatusTooLarge},
        {"image beyond 63 bits", INT32_MAX, INT32_MAX, 32, 6, kStatusTooLarge},
        {"image below -2^63", INT32_MIN, INT32_MAX, 32, 1, kStatusTooLarge},
        {"compression 7", 8, 1, 8, 7, kStatusBadCompression},
        {"compression -1", 8, 1, 8, -1, kStatusBadCompression},
        {"compression 256", 8, 1, 8, 256, kStatusBadCompression},
        {"compression 7 with a hostile size", 40000, 40000, 32, 7, kStatusBadCompression},
    };
    const Bytes stored = {0x7F, 0x41, 0x33, 0x44, 0x55};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedBitmap bitmap = compressedBitmap(c.width, c.height, c.bitsPerPixel, c.coding, stored);
        const BitmapHeader header = bitmap.working;
        testing::AllocationProbe probe;
        EXPECT_EQ(decompressBitmap(bitmap, stored.size()), c.status);
        if (probe.available()) {
            EXPECT_EQ(probe.largestRequest(), 0u);
        }
        EXPECT_EQ(pixelsOf(bitmap), stored);
        EXPECT_TRUE(sameHeader(bitmap.working, header));
        EXPECT_TRUE(sameHeader(bitmap.stored, header));
    }
}

TEST(AllocationProbe, SeesLargeRequests) {
    testing::AllocationProbe probe;
    if (!probe.available()) GTEST_SKIP() << "allocation hooks need the sanitizer runtime";
    Bytes* big = new Bytes(8u << 20);
    EXPECT_GE(probe.largestRequest(), 8u << 20);
    delete big;
}

}  // namespace
}  // namespace plakt
