// The worked examples of each run-length coding, and the edges of coding 2,
// each decoded whole and in pieces of one byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "mbm/run_length.h"
#include "mbm/scanline_stream.h"
#include "mbm_writer/whole_bitmaps.h"

namespace plakt {
namespace {

// One worked example of a run-length coding: the coded input, the number of bytes to decode into,
// the status the decoder must return, and the whole output buffer as it must look afterwards.
struct DecoderExample {
    const char* name;
    int32_t coding;
    std::vector<uint8_t> input;
    // Need not be a whole number of the coding's units: 5 bytes under coding 2 leave the last byte
    // outside the coded range.
    size_t outputLength;
    ReaderStatus expectedStatus;
    // Covers the entire buffer, so bytes the decoder never reached are listed too, as 0xFF.
    std::vector<uint8_t> expectedOutput;
};

// Lets gtest report a failing example by its name instead of dumping the struct's bytes.
void PrintTo(const DecoderExample& e, std::ostream* os) { *os << e.name; }

class DecoderExampleTest : public ::testing::TestWithParam<DecoderExample> {};

TEST_P(DecoderExampleTest, DecodesAsDocumented) {
    const DecoderExample& e = GetParam();
    // The buffer starts as 0xAA, which no expectation holds, so every byte must be written by the
    // decoder; the 0xFF bytes in the expectations show where nothing was decoded.
    std::vector<uint8_t> output(e.outputLength, 0xAA);
    const RunLengthDecoder decode = decoderFor(e.coding);
    // An unknown coding gives null here; asserting stops the call below from going through it.
    ASSERT_NE(decode, nullptr);
    EXPECT_EQ(decode(e.input.data(), e.input.size(), output.data(), output.size()), e.expectedStatus);
    EXPECT_EQ(output, e.expectedOutput);
}

// The sink callback: the context is the vector of pieces, and each piece is appended in the order
// it arrives, so the vector ends as the decoded stream.
void appendPiece(void* context, const uint8_t* bytes, size_t count) {
    auto& out = *static_cast<std::vector<uint8_t>*>(context);
    out.insert(out.end(), bytes, bytes + count);
}

// Read a byte at a time: every unit straddles refills, and decodes as in one
// buffer. What was decoded before a fault is handed on as decoded.
TEST_P(DecoderExampleTest, DecodesAlikeInPieces) {
    const DecoderExample& e = GetParam();
    ByteSource source = memorySource(e.input.data(), e.input.size());
    // Caps every read at one byte, so each run or literal is assembled across several refills.
    source.largestRead = 1;
    // The reader's buffer must hold the input of the longest single unit the codings allow.
    std::vector<uint8_t> buffer(kLongestUnitInput);
    std::vector<uint8_t> window(kLongestUnitOutput + 32);
    BitmapRecord record;
    record.header.compression = e.coding;
    record.dataLength = static_cast<uint32_t>(e.input.size());
    // The check pass reads through its own reader, and the decode pass below gets a new one over
    // the same source, so both passes must reach the same status.
    SourceReader checker(source, buffer.data(), buffer.size());
    EXPECT_EQ(checkCodedData(checker, record, e.outputLength), e.expectedStatus);
    std::vector<uint8_t> pieces;
    ScanlineSink sink;
    sink.take = appendPiece;
    sink.context = &pieces;
    SourceReader decoder(source, buffer.data(), buffer.size());
    EXPECT_EQ(decodeCodedData(decoder, record, e.outputLength, window.data(), window.size(), sink),
              e.expectedStatus);
    // On a fault the sink may have received less than the whole output, but what it did receive
    // must match the start of the expected bytes.
    ASSERT_LE(pieces.size(), e.expectedOutput.size());
    EXPECT_TRUE(std::equal(pieces.begin(), pieces.end(), e.expectedOutput.begin()));
    // Only a clean decode must hand on every byte, the 0xFF of an odd last byte included.
    if (e.expectedStatus == kStatusOk) {
        EXPECT_EQ(pieces.size(), e.expectedOutput.size());
    }
}

// The last argument turns each example's name into its test name. Traced from the cases: in coding
// 1, 0x03 repeats the next byte 4 times, 0x7F gives the longest run of 128, and 0xFD copies the
// next 3 bytes. In coding 2, the little-endian word 0x1ABC is a run of its top nibble plus one (2)
// of the 12-bit value 0x0ABC, written as BC 0A twice. In coding 3, 0x02 repeats the next 16-bit
// word 3 times.
INSTANTIATE_TEST_SUITE_P(
    Codings, DecoderExampleTest,
    ::testing::Values(
        DecoderExample{"ByteRun", 1, {0x03, 0x41}, 4, kStatusOk, {0x41, 0x41, 0x41, 0x41}},
        DecoderExample{"ByteLiteral", 1, {0xFD, 1, 2, 3}, 3, kStatusOk, {1, 2, 3}},
        DecoderExample{"ByteRunTooShort", 1, {0x02, 0x41}, 4, kStatusBadCodedData, {0x41, 0x41, 0x41, 0xFF}},
        DecoderExample{"ByteInputLeftOver", 1, {0x01, 0x41, 0x00, 0x42}, 2, kStatusBadCodedData, {0x41, 0x41}},
        DecoderExample{"TwelveBitRun", 2, {0xBC, 0x1A}, 4, kStatusOk, {0xBC, 0x0A, 0xBC, 0x0A}},
        DecoderExample{"TwelveBitOddInputByteIgnored", 2, {0xBC, 0x1A, 0x77}, 4, kStatusOk, {0xBC, 0x0A, 0xBC, 0x0A}},
        DecoderExample{"SixteenBitRun", 3, {0x02, 0x34, 0x12}, 6, kStatusOk, {0x34, 0x12, 0x34, 0x12, 0x34, 0x12}},
        DecoderExample{"TwentyFourBitRun", 4, {0x01, 0x11, 0x22, 0x33}, 6, kStatusOk, {0x11, 0x22, 0x33, 0x11, 0x22, 0x33}},
        DecoderExample{"ThirtyTwoNoAlphaRun", 5, {0x01, 0x11, 0x22, 0x33}, 8, kStatusOk,
                       {0x11, 0x22, 0x33, 0xFF, 0x11, 0x22, 0x33, 0xFF}},
        DecoderExample{"ThirtyTwoNoAlphaLiteral", 5, {0xFE, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, 8, kStatusOk,
                       {0x11, 0x22, 0x33, 0xFF, 0x44, 0x55, 0x66, 0xFF}},
        DecoderExample{"ThirtyTwoWithAlphaRun", 6, {0x00, 0x11, 0x22, 0x33, 0x44}, 4, kStatusOk,
                       {0x11, 0x22, 0x33, 0x44}},
        DecoderExample{"LiteralPastInputEnd", 1, {0xFC, 1, 2}, 4, kStatusBadCodedData, {0xFF, 0xFF, 0xFF, 0xFF}},
        // The word codings and odd extents: an odd last output byte lies
        // outside the coded range and stays 0xFF; coding 3 counts every
        // input byte.
        DecoderExample{"TwelveBitOddOutputByte", 2, {0xBC, 0x1A}, 5, kStatusOk, {0xBC, 0x0A, 0xBC, 0x0A, 0xFF}},
        DecoderExample{"TwelveBitTopBitsOfValueDropped", 2, {0xFF, 0x0F}, 2, kStatusOk, {0xFF, 0x0F}},
        DecoderExample{"SixteenBitOddOutputByte", 3, {0x01, 0x34, 0x12}, 5, kStatusOk, {0x34, 0x12, 0x34, 0x12, 0xFF}},
        DecoderExample{"SixteenBitOddInputByteLeftOver", 3, {0x02, 0x34, 0x12, 0x77}, 6, kStatusBadCodedData,
                       {0x34, 0x12, 0x34, 0x12, 0x34, 0x12}},
        DecoderExample{"SixteenBitLiteral", 3, {0xFE, 0x01, 0x02, 0x03, 0x04}, 4, kStatusOk, {0x01, 0x02, 0x03, 0x04}},
        DecoderExample{"TwentyFourBitLiteral", 4, {0xFE, 1, 2, 3, 4, 5, 6}, 6, kStatusOk, {1, 2, 3, 4, 5, 6}},
        // Coding 5's fourth byte is 0xFF whatever the output held before.
        DecoderExample{"ThirtyTwoNoAlphaRunThenLiteral", 5, {0x00, 0x11, 0x22, 0x33, 0xFF, 0x44, 0x55, 0x66}, 8,
                       kStatusOk, {0x11, 0x22, 0x33, 0xFF, 0x44, 0x55, 0x66, 0xFF}},
        DecoderExample{"ThirtyTwoWithAlphaLiteral", 6, {0xFF, 0x11, 0x22, 0x33, 0x44}, 4, kStatusOk,
                       {0x11, 0x22, 0x33, 0x44}},
        DecoderExample{"LongestByteRun", 1, {0x7F, 0x09}, 128, kStatusOk, std::vector<uint8_t>(128, 0x09)},
        // A coding-2 run crossing the end of the output is not taken.
        DecoderExample{"TwelveBitRunOf3Into2Words", 2, {0xBC, 0x2A}, 4, kStatusBadCodedData, {0xFF, 0xFF, 0xFF, 0xFF}},
        DecoderExample{"TwelveBitRunOf16Into15Words", 2, {0x01, 0xF0}, 30, kStatusBadCodedData,
                       std::vector<uint8_t>(30, 0xFF)},
        DecoderExample{"TwelveBitRunOf1ThenRunOf2Into1Word", 2, {0x01, 0x00, 0x02, 0x10}, 4, kStatusBadCodedData,
                       {0x01, 0x00, 0xFF, 0xFF}},
        DecoderExample{"TwelveBitOnlyAnOddInputByte", 2, {0x01}, 2, kStatusBadCodedData, {0xFF, 0xFF}},
        DecoderExample{"TwelveBitAWordTooMany", 2, {0x01, 0x00, 0x02, 0x00}, 2, kStatusBadCodedData, {0x01, 0x00}}),
    [](const ::testing::TestParamInfo<DecoderExample>& example) { return std::string(example.param.name); });

}  // namespace
}  // namespace plakt
