// The images GetFile hands over, byte for byte, for small bitmaps of every
// depth. The expected images are written out here from the pixel values
// each bitmap stores, not computed by the module's own converter.
#include <string>
#include <vector>

#include "tests/host/entry_checks.h"
#include "tests/host/module_under_test.h"
#include "tests/host/test_files.h"

namespace plakt::hosttest {
namespace {

struct Colour {
    uint8_t red, green, blue;
};

Colour grey(uint8_t level) { return {level, level, level}; }

void put32(Bytes& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A 24-bit bottom-up BMP image: 54 header bytes, then rows of blue, green,
// red padded with 0xFF to a multiple of 4 bytes, the bottom row first.
Bytes bmpImage(int32_t width, int32_t height, const std::vector<Colour>& topDown) {
    const size_t rowBytes = (3 * static_cast<size_t>(width) + 3) & ~size_t{3};
    Bytes image(54 + rowBytes * height, 0);
    image[0] = 'B';
    image[1] = 'M';
    put32(image, 2, static_cast<uint32_t>(image.size()));
    put32(image, 10, 54);
    put32(image, 14, 40);
    put32(image, 18, static_cast<uint32_t>(width));
    put32(image, 22, static_cast<uint32_t>(height));
    image[26] = 1;
    image[28] = 24;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = image.data() + 54 + rowBytes * static_cast<size_t>(height - 1 - y);
        for (size_t i = 0; i < rowBytes; ++i) row[i] = 0xFF;
        for (int32_t x = 0; x < width; ++x) {
            const Colour& c = topDown[static_cast<size_t>(y * width + x)];
            row[3 * x] = c.blue;
            row[3 * x + 1] = c.green;
            row[3 * x + 2] = c.red;
        }
    }
    return image;
}

// Plain scanlines: each row's bytes, then filler up to the row length. The
// filler is never a pixel, so it must not show in the image.
Bytes scanlines(size_t stride, const std::vector<Bytes>& rows) {
    Bytes out;
    for (const Bytes& row : rows) {
        out.insert(out.end(), row.begin(), row.end());
        out.resize(out.size() + (stride - row.size()), 0x5C);
    }
    return out;
}

struct ImageCase {
    const char* name;
    int32_t width, height, bitsPerPixel, colourFlag, compression;
    Bytes plain;
    std::vector<Colour> expected;  // top row first
};

const Colour kWhite = grey(0xFF);
const Colour kBlack = grey(0x00);

// Plain 24-bit rows of 200 pixels (600 bytes, no filler), 150 of them: 90,000
// bytes, more than one read of the file, so the pixels arrive in pieces whose
// ends fall inside pixels unless the reader cuts them to whole ones. Every
// pixel differs from its neighbours.
ImageCase largerThanOneRead() {
    ImageCase c{"twenty_four_bit_larger_than_one_read", 200, 150, 24, 0, 0, {}, {}};
    for (uint32_t i = 0; i < 200 * 150; ++i) {
        const Colour colour{static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i >> 3), static_cast<uint8_t>(i * 13 + 5)};
        c.plain.insert(c.plain.end(), {colour.blue, colour.green, colour.red});
        c.expected.push_back(colour);
    }
    return c;
}

std::vector<ImageCase> imageCases() {
    const Bytes rgbRows = scanlines(24, {{0x10, 0x20, 0x30, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x01, 0x02,
                                          0x03, 0xFE, 0x80, 0x7F},
                                         {0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0,
                                          0xF0, 0x0A, 0x0B, 0x0C}});
    const std::vector<Colour> rgbColours = {
        {0x30, 0x20, 0x10}, kBlack, kWhite, {0x03, 0x02, 0x01}, {0x7F, 0x80, 0xFE},
        {0x60, 0x50, 0x40}, {0x90, 0x80, 0x70}, {0xC0, 0xB0, 0xA0}, {0xF0, 0xE0, 0xD0}, {0x0C, 0x0B, 0x0A}};
    return {
        {"one_bit", 3, 2, 1, 0, 0, scanlines(4, {{0x05}, {0x02}}), {kWhite, kBlack, kWhite, kBlack, kWhite, kBlack}},
        {"one_bit_colour_flag_ignored", 3, 1, 1, 1, 0, scanlines(4, {{0x01}}), {kWhite, kBlack, kBlack}},
        {"two_bit", 4, 1, 2, 0, 0, scanlines(4, {{0xE4}}), {grey(0x00), grey(0x55), grey(0xAA), grey(0xFF)}},
        {"four_bit_colour", 3, 1, 4, 1, 0, scanlines(4, {{0x5A, 0x0F}}),
         {{0x00, 0xFF, 0xFF}, {0xFF, 0x00, 0x00}, kWhite}},
        {"four_bit_grey", 3, 1, 4, 0, 0, scanlines(4, {{0x5A, 0x0F}}), {grey(0xAA), grey(0x55), grey(0xFF)}},
        {"eight_bit_colour", 2, 2, 8, 1, 0, scanlines(4, {{0x6B, 0x6C}, {0x94, 0x01}}),
         {{0xFF, 0xFF, 0x66}, grey(0x11), {0x00, 0x00, 0x99}, {0x33, 0x00, 0x00}}},
        {"eight_bit_grey_padded_row", 5, 1, 8, 0, 0, scanlines(8, {{0x00, 0x01, 0x80, 0xFE, 0xFF}}),
         {grey(0x00), grey(0x01), grey(0x80), grey(0xFE), grey(0xFF)}},
        {"twelve_bit", 2, 1, 12, 0, 0, scanlines(4, {{0x23, 0xF1, 0xFF, 0x0F}}), {{0x11, 0x22, 0x33}, kWhite}},
        {"sixteen_bit", 2, 1, 16, 0, 0, scanlines(4, {{0xFF, 0xFF, 0x21, 0x08}}), {kWhite, {8, 4, 8}}},
        {"twenty_four_bit", 5, 2, 24, 0, 0, rgbRows, rgbColours},
        {"thirty_two_bit", 2, 1, 32, 0, 0, scanlines(8, {{0x10, 0x20, 0x30, 0x40, 0x01, 0x02, 0x03, 0x04}}),
         {{0x30, 0x20, 0x10}, {0x03, 0x02, 0x01}}},
        {"eight_bit_run_length", 4, 2, 8, 0, 1, scanlines(4, {{7, 7, 7, 7}, {1, 2, 3, 4}}),
         {grey(7), grey(7), grey(7), grey(7), grey(1), grey(2), grey(3), grey(4)}},
        {"twenty_four_bit_run_length", 5, 2, 24, 0, 4, rgbRows, rgbColours},
        // A depth the format does not define stores no bytes and shows black.
        {"undefined_depth", 3, 2, 7, 0, 0, {}, std::vector<Colour>(6, kBlack)},
        {"undefined_depth_run_length", 3, 2, 7, 0, 1, {}, std::vector<Colour>(6, kBlack)},
        // No pixels: the header alone, carrying the dimensions.
        {"zero_width", 0, 3, 8, 0, 0, {}, {}},
        {"zero_height", 3, 0, 24, 0, 0, {}, {}},
        largerThanOneRead(),
    };
}

class ExtractedImageTest : public HostTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ExtractedImageTest, MatchesTheImageWrittenOutByHand) {
    const ImageCase& c = GetParam();
    testing::BitmapSpec recipe;
    recipe.width = c.width;
    recipe.height = c.height;
    recipe.bitsPerPixel = c.bitsPerPixel;
    recipe.colourFlag = c.colourFlag;
    recipe.compression = c.compression;
    recipe.data = c.compression == 0 ? c.plain : testing::encodeRunLength(c.compression, c.plain);
    const Bytes expected = bmpImage(c.width, c.height, c.expected);
    ASSERT_EQ(expected.size(), extractedSize(c.width, c.height));

    const std::string name = c.name;
    // The same bitmap as the second member of a file of either layout.
    const testing::BitmapSpec other = testing::makeBitmap(3, 3, 8, 0);
    const std::string paths[] = {writeTempFile(name + "_store.mbm", testing::writeFileStore({other, recipe})),
                                 writeTempFile(name + "_rom.mbm", testing::writeRomImage({other, recipe}))};
    for (const std::string& path : paths) {
        PlaktHandle image = nullptr;
        ASSERT_EQ(getFile(path.c_str(), 1, &image, 0x100, nullptr, 0), kHostOk) << path;
        EXPECT_EQ(blockBytes(image, expected.size()), expected) << path;
        releaseHandedBlock(image, expected.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, ExtractedImageTest, ::testing::ValuesIn(imageCases()),
                         CaseName());

}  // namespace
}  // namespace plakt::hosttest
