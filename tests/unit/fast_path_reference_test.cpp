// The writer's row-at-a-time conversion and the decoders' block fills and
// copies against straightforward references written here: a per-pixel image
// built from readPixel, and a per-unit decoder that follows the format's
// rules one byte at a time. Random inputs (fixed seeds) of every depth and
// coding, odd widths, short plain data, and damaged coded streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image/bmp_writer.h"
#include "image/row_converter.h"
#include "mbm/run_length.h"
#include "mbm/scanline_stream.h"
#include "mbm_writer/mbm_writer.h"
#include "mbm_writer/reference_decoder.h"
#include "mbm_writer/whole_bitmaps.h"

namespace plakt {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- The image writer against readPixel, pixel by pixel ----

void put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Builds the expected 24-bit BMP by hand: a 54-byte header (14 file bytes, then a 40-byte info
// header), then rows bottom-up with every pixel taken from readPixel. The writer's row-at-a-time
// output is compared against this per-pixel path.
Bytes referenceImage(const LoadedBitmap& bitmap) {
    const int32_t w = bitmap.working.width;
    const int32_t h = bitmap.working.height;
    // Each row is padded up to a multiple of four bytes. For example, width 5 gives 15 bytes,
    // rounded up to 16, and width 1 gives 3, rounded up to 4.
    const size_t rowBytes = (3 * static_cast<size_t>(w) + 3) & ~size_t{3};
    // Only the header is zeroed below, so row padding stays 0xFF here. Because the actual buffer
    // starts as 0xAA, the writer must write that padding as 0xFF too.
    Bytes image(54 + rowBytes * h, 0xFF);
    // Header fields not set below (compression, image size, resolution, palette counts) are
    // expected to be zero.
    std::memset(image.data(), 0, 54);
    image[0] = 'B';
    image[1] = 'M';
    // Little-endian fields: file size at offset 2, pixel data offset at 10, info header size at
    // 14, width and height at 18 and 22, planes at 26, bits per pixel at 28.
    put32(&image[2], static_cast<uint32_t>(image.size()));
    put32(&image[10], 54);
    put32(&image[14], 40);
    put32(&image[18], static_cast<uint32_t>(w));
    put32(&image[22], static_cast<uint32_t>(h));
    image[26] = 1;
    image[28] = 24;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const Rgb c = readPixel(bitmap, x, y);
            // The height is stored positive, so rows run bottom-up. Row y lands at stored row
            // h-1-y; for example, y 0 with h 5 is the fifth stored row.
            uint8_t* p = &image[54 + (h - 1 - y) * rowBytes + 3 * x];
            // Pixel bytes are stored blue, green, red.
            p[0] = c.blue;
            p[1] = c.green;
            p[2] = c.red;
        }
    }
    return image;
}

// How much of the plain data a bitmap stores.
enum class Stored { Full, CutInsideARow, CutAtARow, Empty };

// Gives the stored and working headers the same shape, then stores only `length` random plain
// bytes. This lets readPixel and the writer be compared on data shorter than the image needs.
LoadedBitmap randomBitmap(std::mt19937& random, int32_t width, int32_t height, int32_t depth,
                          int32_t colourFlag, Stored stored) {
    LoadedBitmap bitmap;
    bitmap.working.width = width;
    bitmap.working.height = height;
    bitmap.working.bitsPerPixel = depth;
    bitmap.working.colourFlag = colourFlag;
    bitmap.stored = bitmap.working;
    const size_t full = static_cast<size_t>(plainImageBytes(bitmap.working));
    const size_t stride = static_cast<size_t>(scanlineStride(width, depth));
    size_t length = full;
    // A length from 1 to full-1, so the data may end in the middle of a row. With one byte or less
    // the data stays full.
    if (stored == Stored::CutInsideARow && full > 1) length = 1 + random() % (full - 1);
    // A whole number of rows, from 0 to height-1. For height 1 the data stays full.
    if (stored == Stored::CutAtARow && height > 1) length = stride * (random() % height);
    if (stored == Stored::Empty) length = 0;
    EXPECT_TRUE(bitmap.pixels.allocate(length));
    for (size_t i = 0; i < length; ++i) bitmap.pixels.data()[i] = static_cast<uint8_t>(random());
    return bitmap;
}

struct WriterCase {
    int32_t depth;
    int32_t colourFlag;
};

class WriterAgainstReadPixel : public ::testing::TestWithParam<WriterCase> {};

TEST_P(WriterAgainstReadPixel, EveryWidthAndStoredLength) {
    const WriterCase& param = GetParam();
    // The seed comes from the parameters, so each depth and flag has its own fixed sequence; depth
    // 8 with flag 1 seeds 129.
    std::mt19937 random(static_cast<uint32_t>(param.depth * 16 + param.colourFlag));
    // Odd widths and widths on either side of powers of two make partial bytes and every amount of
    // row padding appear at every depth.
    const int32_t widths[] = {1, 2, 3, 5, 7, 9, 15, 17, 31, 33, 63, 65, 127, 258, 1001};
    const int32_t heights[] = {1, 2, 5};
    for (Stored stored : {Stored::Full, Stored::CutInsideARow, Stored::CutAtARow, Stored::Empty}) {
        for (int32_t width : widths) {
            for (int32_t height : heights) {
                const LoadedBitmap bitmap =
                    randomBitmap(random, width, height, param.depth, param.colourFlag, stored);
                const Bytes expected = referenceImage(bitmap);
                // Pre-filled with 0xAA, so any byte the writer leaves unwritten differs from the
                // reference.
                Bytes actual(expected.size(), 0xAA);
                ASSERT_EQ(writeBmpImage(bitmap, actual.data(), actual.size()), kStatusOk);
                ASSERT_EQ(actual, expected) << "width " << width << ", height " << height << ", stored "
                                            << bitmap.pixels.size() << " of "
                                            << plainImageBytes(bitmap.working) << " bytes";
            }
        }
    }
}

std::vector<WriterCase> writerCases() {
    std::vector<WriterCase> cases;
    // Depth 7 is listed alongside the others, so writer and reference must also agree on whatever
    // readPixel yields for it.
    for (int32_t depth : {1, 2, 4, 8, 12, 16, 24, 32, 7})
        for (int32_t colourFlag : {0, 1, 2}) cases.push_back({depth, colourFlag});
    return cases;
}

// Names each instance from its parameters, for example Depth24Flag2.
INSTANTIATE_TEST_SUITE_P(Depths, WriterAgainstReadPixel, ::testing::ValuesIn(writerCases()),
                         [](const ::testing::TestParamInfo<WriterCase>& param) {
                             return "Depth" + std::to_string(param.param.depth) + "Flag" +
                                    std::to_string(param.param.colourFlag);
                         });

// ---- Each decoder against a per-unit reference decoder ----

// Plain data with runs of every length and stretches of noise.
Bytes plainWithRuns(std::mt19937& random, size_t length, size_t unit) {
    // Each step draws one random unit-sized value. One time in four it repeats the value 1 to 300
    // times, otherwise it appears once. The result is cut to `length`, which the callers keep a
    // multiple of `unit`.
    Bytes plain;
    while (plain.size() < length) {
        Bytes value(unit);
        for (uint8_t& b : value) b = static_cast<uint8_t>(random());
        const size_t repeats = random() % 4 == 0 ? 1 + random() % 300 : 1;
        for (size_t k = 0; k < repeats; ++k) plain.insert(plain.end(), value.begin(), value.end());
    }
    plain.resize(length);
    return plain;
}

enum class Damage { None, Truncated, ByteChanged, ExtraInput, OutputShorter, OutputLonger, Noise };

class DecoderAgainstReference : public ::testing::TestWithParam<int32_t> {};

TEST_P(DecoderAgainstReference, ValidAndDamagedStreams) {
    const int32_t coding = GetParam();
    // decoderFor gives the block decoder for one coding, and this test compares it with the
    // reference.
    const RunLengthDecoder decode = decoderFor(coding);
    ASSERT_NE(decode, nullptr);
    std::mt19937 random(static_cast<uint32_t>(1000 + coding));
    const size_t unit = coding == 2 ? 2 : testing::codingUnitShape(coding).outBytes;
    for (Damage damage : {Damage::None, Damage::Truncated, Damage::ByteChanged, Damage::ExtraInput,
                          Damage::OutputShorter, Damage::OutputLonger, Damage::Noise}) {
        for (int round = 0; round < 60; ++round) {
            // The first 30 rounds use 1 to 24 units and the rest up to 2000, so both short streams
            // and long runs occur.
            const size_t length = unit * (1 + random() % (round < 30 ? 24 : 2000));
            const Bytes plain = plainWithRuns(random, length, unit);
            Bytes input = testing::encodeRunLength(coding, plain);
            size_t outputLength = length;
            switch (damage) {
                case Damage::None: break;
                case Damage::Truncated:
                    // Cut to a random length below the full size, possibly to nothing.
                    if (!input.empty()) input.resize(random() % input.size());
                    break;
                case Damage::ByteChanged:
                    // XOR with a value from 1 to 255, so the chosen byte always changes.
                    if (!input.empty()) input[random() % input.size()] ^= static_cast<uint8_t>(1 + random() % 255);
                    break;
                case Damage::ExtraInput: input.push_back(static_cast<uint8_t>(random())); break;
                // Subtracts 0 to length-1, leaving an output of 1 to length bytes.
                case Damage::OutputShorter: outputLength -= random() % length; break;
                // Asks for 1 to 40 bytes more than the stream encodes, so the input runs out
                // before the output is full.
                case Damage::OutputLonger: outputLength += 1 + random() % 40; break;
                case Damage::Noise:
                    // Replaces the stream with 1 to 300 random bytes, which need not be a valid
                    // stream.
                    input.resize(1 + random() % 300);
                    for (uint8_t& b : input) b = static_cast<uint8_t>(random());
                    break;
            }
            Bytes expected(outputLength);
            // The reference decodes the same input into the same output size. Expected starts
            // zeroed and actual starts as 0xAA, so equality means the decoder sets every output
            // byte to what the reference leaves there, on failure too.
            const ReaderStatus expectedStatus = testing::referenceDecode(coding, input, expected);
            // The decoder reads exactly its input: an exact-size copy lets the
            // sanitizer see any read past it.
            std::vector<uint8_t> exactInput(input);
            exactInput.reserve(1);  // a truncated stream may be empty: keep a real address
            Bytes actual(outputLength, 0xAA);
            const ReaderStatus status = decode(exactInput.data(), exactInput.size(), actual.data(), actual.size());
            ASSERT_EQ(status, expectedStatus) << "damage " << static_cast<int>(damage) << ", round " << round;
            ASSERT_EQ(actual, expected) << "damage " << static_cast<int>(damage) << ", round " << round;
            // Undamaged streams are also checked against the plain data itself, which holds the
            // reference to the encoder as well.
            if (damage == Damage::None) {
                EXPECT_EQ(status, kStatusOk);
                EXPECT_EQ(actual, testing::decodedForm(coding, plain));
            }
        }
    }
}

// Gathers the bytes handed to a sink and notes whether every piece but the latest was a whole
// number of granules.
struct CollectedPieces {
    Bytes bytes;
    size_t granule = 1;
    bool wholeGranules = true;  // every piece but the last
    size_t lastPiece = 0;
};

// Checks the previous piece, not the current one, so only the final piece may be partial.
// lastPiece starts at 0, so the first call always passes.
void collectPiece(void* context, const uint8_t* bytes, size_t count) {
    CollectedPieces& c = *static_cast<CollectedPieces*>(context);
    if (c.lastPiece % c.granule != 0) c.wholeGranules = false;
    c.lastPiece = count;
    c.bytes.insert(c.bytes.end(), bytes, bytes + count);
}

// The same streams decoded and checked in pieces: the source hands over at
// most `largestRead` bytes a read, the reader's buffer and the window are as
// small as allowed, so that units straddle every refill and every flush.
TEST_P(DecoderAgainstReference, InPiecesOfAnySize) {
    const int32_t coding = GetParam();
    std::mt19937 random(static_cast<uint32_t>(2000 + coding));
    const size_t unit = coding == 2 ? 2 : testing::codingUnitShape(coding).outBytes;
    for (int round = 0; round < 240; ++round) {
        // Odd rounds use up to 40 units and even rounds up to 3000.
        const size_t length = unit * (1 + random() % (round % 2 ? 40 : 3000));
        Bytes input = testing::encodeRunLength(coding, plainWithRuns(random, length, unit));
        size_t outputLength = length;
        // By round modulo 4: 1 truncates the stream, 2 flips one byte, 3 shifts the output length,
        // and 0 leaves everything intact.
        switch (round % 4) {
            case 1: if (!input.empty()) input.resize(random() % input.size()); break;
            case 2: if (!input.empty()) input[random() % input.size()] ^= static_cast<uint8_t>(1 + random() % 255); break;
            // Moves the output length by -4 to +4, clamped at zero. For example, 3 with a draw of
            // 0 gives -1, which becomes 0.
            case 3: outputLength = static_cast<size_t>(std::max<long>(0, static_cast<long>(outputLength) + static_cast<long>(random() % 9) - 4)); break;
            default: break;
        }
        Bytes expected(outputLength);
        const ReaderStatus expectedStatus = testing::referenceDecode(coding, input, expected);

        // Every third round the source hands over one byte per read; otherwise the read limit is
        // drawn from 0 to 699.
        const uint32_t largestRead = round % 3 == 0 ? 1 : static_cast<uint32_t>(random() % 700);
        // The reader buffer is at least one longest unit of input, and exactly that every fifth
        // round.
        const size_t readerBytes = kLongestUnitInput + (round % 5 == 0 ? 0 : random() % 5000);
        // The window is at least one longest unit of output plus 32, and exactly that every
        // seventh round.
        const size_t windowBytes = kLongestUnitOutput + 32 + (round % 7 == 0 ? 0 : random() % 5000);
        SCOPED_TRACE(::testing::Message() << "round " << round << ", reads of " << largestRead << ", buffer "
                                          << readerBytes << ", window " << windowBytes);
        ByteSource source = memorySource(input.data(), input.size());
        source.largestRead = largestRead;
        Bytes readerBuffer(readerBytes);
        Bytes window(windowBytes);
        BitmapRecord record;
        record.header.compression = coding;
        record.dataLength = static_cast<uint32_t>(input.size());

        SourceReader checker(source, readerBuffer.data(), readerBuffer.size());
        // checkCodedData validates the stream without producing output, and must reach the same
        // status as the reference.
        ASSERT_EQ(checkCodedData(checker, record, outputLength), expectedStatus);

        CollectedPieces pieces;
        // The sink is told a granule of 1 to 4 bytes, and collectPiece checks that pieces respect
        // it.
        pieces.granule = 1 + random() % 4;
        ScanlineSink sink;
        sink.take = collectPiece;
        sink.context = &pieces;
        sink.granule = pieces.granule;
        SourceReader decoder(source, readerBuffer.data(), readerBuffer.size());
        ASSERT_EQ(decodeCodedData(decoder, record, outputLength, window.data(), window.size(), sink), expectedStatus);
        EXPECT_TRUE(pieces.wholeGranules);
        // On success the whole output must match. On failure only a prefix of the reference output
        // may have been handed on.
        if (expectedStatus == kStatusOk) {
            ASSERT_EQ(pieces.bytes, expected);
        } else {
            // What was decoded before the fault is handed on as decoded.
            ASSERT_LE(pieces.bytes.size(), expected.size());
            ASSERT_TRUE(std::equal(pieces.bytes.begin(), pieces.bytes.end(), expected.begin()));
        }
    }
}

// Runs codings 1 to 6; Range excludes its end.
INSTANTIATE_TEST_SUITE_P(Codings, DecoderAgainstReference, ::testing::Range(1, 7),
                         [](const ::testing::TestParamInfo<int32_t>& param) {
                             return "Coding" + std::to_string(param.param);
                         });

}  // namespace
}  // namespace plakt
