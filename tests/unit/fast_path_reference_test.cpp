// The writer's row-at-a-time conversion and the decoders' block fills and
// copies against straightforward references written here: a per-pixel image
// built from readPixel, and a per-unit decoder that follows the format's
// rules one byte at a time. Random inputs (fixed seeds) of every depth and
// coding, odd widths, short plain data, and damaged coded streams.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image/bmp_writer.h"
#include "image/pixel_decoder.h"
#include "mbm/run_length.h"
#include "mbm_writer/mbm_writer.h"

namespace plakt {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- The image writer against readPixel, pixel by pixel ----

void put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

Bytes referenceImage(const LoadedBitmap& bitmap) {
    const int32_t w = bitmap.working.width;
    const int32_t h = bitmap.working.height;
    const size_t rowBytes = (3 * static_cast<size_t>(w) + 3) & ~size_t{3};
    Bytes image(54 + rowBytes * h, 0xFF);
    std::memset(image.data(), 0, 54);
    image[0] = 'B';
    image[1] = 'M';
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
            uint8_t* p = &image[54 + (h - 1 - y) * rowBytes + 3 * x];
            p[0] = c.blue;
            p[1] = c.green;
            p[2] = c.red;
        }
    }
    return image;
}

// How much of the plain data a bitmap stores.
enum class Stored { Full, CutInsideARow, CutAtARow, Empty };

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
    if (stored == Stored::CutInsideARow && full > 1) length = 1 + random() % (full - 1);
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
    std::mt19937 random(static_cast<uint32_t>(param.depth * 16 + param.colourFlag));
    const int32_t widths[] = {1, 2, 3, 5, 7, 9, 15, 17, 31, 33, 63, 65, 127, 258, 1001};
    const int32_t heights[] = {1, 2, 5};
    for (Stored stored : {Stored::Full, Stored::CutInsideARow, Stored::CutAtARow, Stored::Empty}) {
        for (int32_t width : widths) {
            for (int32_t height : heights) {
                const LoadedBitmap bitmap =
                    randomBitmap(random, width, height, param.depth, param.colourFlag, stored);
                const Bytes expected = referenceImage(bitmap);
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
    for (int32_t depth : {1, 2, 4, 8, 12, 16, 24, 32, 7})
        for (int32_t colourFlag : {0, 1, 2}) cases.push_back({depth, colourFlag});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Depths, WriterAgainstReadPixel, ::testing::ValuesIn(writerCases()),
                         [](const ::testing::TestParamInfo<WriterCase>& info) {
                             return "Depth" + std::to_string(info.param.depth) + "Flag" +
                                    std::to_string(info.param.colourFlag);
                         });

// ---- Each decoder against a per-unit reference decoder ----

struct Shape {
    size_t inBytes;   // bytes of one unit in the coded stream
    size_t outBytes;  // bytes it takes in the output
};

Shape shapeOf(int32_t coding) {
    switch (coding) {
        case 3: return {2, 2};
        case 4: return {3, 3};
        case 5: return {3, 4};
        case 6: return {4, 4};
        default: return {1, 1};
    }
}

// Output starts all 0xFF; units are written byte by byte; the first unit
// that would cross either end stops decoding; success only when input and
// output end together. Codings 2 and 3 see the output as whole words, coding
// 2 the input too.
ReaderStatus referenceDecode(int32_t coding, const Bytes& input, Bytes& output) {
    std::fill(output.begin(), output.end(), 0xFF);
    const size_t outEnd = (coding == 2 || coding == 3) ? output.size() & ~size_t{1} : output.size();
    const size_t inEnd = coding == 2 ? input.size() & ~size_t{1} : input.size();
    size_t in = 0;
    size_t out = 0;
    if (coding == 2) {
        while (in < inEnd && out < outEnd) {
            const unsigned word = input[in] | (input[in + 1] << 8);
            const size_t count = (word >> 12) + 1;
            if (out + 2 * count > outEnd) return kStatusBadCodedData;
            in += 2;
            for (size_t k = 0; k < count; ++k) {
                output[out++] = static_cast<uint8_t>(word & 0xFF);
                output[out++] = static_cast<uint8_t>((word >> 8) & 0x0F);
            }
        }
        return in == inEnd && out == outEnd ? kStatusOk : kStatusBadCodedData;
    }
    const Shape shape = shapeOf(coding);
    while (in < inEnd && out < outEnd) {
        const int control = static_cast<int8_t>(input[in++]);
        const bool run = control >= 0;
        const size_t count = run ? static_cast<size_t>(control) + 1 : static_cast<size_t>(-control);
        const size_t inNeeded = run ? shape.inBytes : count * shape.inBytes;
        if (in + inNeeded > inEnd || out + count * shape.outBytes > outEnd) return kStatusBadCodedData;
        for (size_t k = 0; k < count; ++k) {
            const size_t from = in + (run ? 0 : k * shape.inBytes);
            for (size_t b = 0; b < shape.inBytes; ++b) output[out + b] = input[from + b];
            out += shape.outBytes;  // coding 5: the fourth byte keeps its 0xFF
        }
        in += inNeeded;
    }
    return in == inEnd && out == outEnd ? kStatusOk : kStatusBadCodedData;
}

// Plain data with runs of every length and stretches of noise.
Bytes plainWithRuns(std::mt19937& random, size_t length, size_t unit) {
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
    const RunLengthDecoder decode = decoderFor(coding);
    ASSERT_NE(decode, nullptr);
    std::mt19937 random(static_cast<uint32_t>(1000 + coding));
    const size_t unit = coding == 2 ? 2 : shapeOf(coding).outBytes;
    for (Damage damage : {Damage::None, Damage::Truncated, Damage::ByteChanged, Damage::ExtraInput,
                          Damage::OutputShorter, Damage::OutputLonger, Damage::Noise}) {
        for (int round = 0; round < 60; ++round) {
            const size_t length = unit * (1 + random() % (round < 30 ? 24 : 2000));
            const Bytes plain = plainWithRuns(random, length, unit);
            Bytes input = testing::encodeRunLength(coding, plain);
            size_t outputLength = length;
            switch (damage) {
                case Damage::None: break;
                case Damage::Truncated:
                    if (!input.empty()) input.resize(random() % input.size());
                    break;
                case Damage::ByteChanged:
                    if (!input.empty()) input[random() % input.size()] ^= static_cast<uint8_t>(1 + random() % 255);
                    break;
                case Damage::ExtraInput: input.push_back(static_cast<uint8_t>(random())); break;
                case Damage::OutputShorter: outputLength -= random() % length; break;
                case Damage::OutputLonger: outputLength += 1 + random() % 40; break;
                case Damage::Noise:
                    input.resize(1 + random() % 300);
                    for (uint8_t& b : input) b = static_cast<uint8_t>(random());
                    break;
            }
            Bytes expected(outputLength);
            const ReaderStatus expectedStatus = referenceDecode(coding, input, expected);
            // The decoder reads exactly its input: an exact-size copy lets the
            // sanitizer see any read past it.
            std::vector<uint8_t> exactInput(input);
            exactInput.reserve(1);  // a truncated stream may be empty: keep a real address
            Bytes actual(outputLength, 0xAA);
            const ReaderStatus status = decode(exactInput.data(), exactInput.size(), actual.data(), actual.size());
            ASSERT_EQ(status, expectedStatus) << "damage " << static_cast<int>(damage) << ", round " << round;
            ASSERT_EQ(actual, expected) << "damage " << static_cast<int>(damage) << ", round " << round;
            if (damage == Damage::None) {
                EXPECT_EQ(status, kStatusOk);
                EXPECT_EQ(actual, testing::decodedForm(coding, plain));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codings, DecoderAgainstReference, ::testing::Range(1, 7),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return "Coding" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace plakt
