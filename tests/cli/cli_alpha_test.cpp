// Alpha kept in PNG: 32-bit bitmaps that carry alpha (straight, premultiplied,
// coding 6), and images paired with the mask that follows them. The BMP
// images stay exactly the module's.
#include <gtest/gtest.h>

#include "tests/cli/cli_fixtures.h"

namespace {

using namespace plakt::cli_test;
using plakt::testing::Bytes;
using plakt::testing::bitmapFromPlain;

// 0: colour value 2, straight alpha; 1: colour value 3, premultiplied;
// 2: coding 6 (alpha whatever the flag); 3: no alpha; 4: colour value 2 but
// coding 5, which stores no alpha byte (every pixel opaque).
Bytes alphaFile() {
    const Bytes straight = {0x10, 0x20, 0x30, 0x80, 0x00, 0x00, 0xFF, 0x00,
                            0x01, 0x02, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x40};
    const Bytes premultiplied = {0x40, 0x20, 0x10, 0x80, 0x03, 0x02, 0x01, 0xFF,
                                 0x00, 0x00, 0x00, 0x00, 0x20, 0x20, 0x20, 0x40};
    const Bytes pair = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    return plakt::testing::writeFileStore({bitmapFromPlain(2, 2, 32, 2, 0, straight),
                                           bitmapFromPlain(2, 2, 32, 3, 0, premultiplied),
                                           bitmapFromPlain(2, 1, 32, 0, 6, pair), bitmapFromPlain(2, 1, 32, 0, 0, pair),
                                           bitmapFromPlain(2, 1, 32, 2, 5, pair)});
}

TEST(CliAlpha, ListShowsWhichBitmapsCarryAlpha) {
    TempDir dir;
    placeFixture(dir, "alpha.mbm", alphaFile());
    const auto run = runCli({"list", "alpha.mbm"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> alphas;
    for (size_t start = run.out.find('\n') + 1; start < run.out.size(); start = run.out.find('\n', start) + 1) {
        const std::string row = run.out.substr(start, run.out.find('\n', start) - start);
        alphas.push_back(row.substr(row.rfind(' ') + 1));
    }
    EXPECT_EQ(alphas, (std::vector<std::string>{"alpha", "premultiplied", "alpha", "none", "alpha"}));
}

#ifdef PLAKT_HAVE_PNG
TEST(CliAlpha, PngKeepsAlphaStraight) {
    TempDir dir;
    placeFixture(dir, "alpha.mbm", alphaFile());
    const auto run = runCli({"extract", "alpha.mbm", "--png", "-o", "png"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    const struct {
        int index;
        bool hasAlpha;
        std::vector<uint8_t> rgba;
    } cases[] = {
        {0, true, {0x30, 0x20, 0x10, 0x80, 0xFF, 0x00, 0x00, 0x00, 0x03, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x40}},
        // Each colour divided by its alpha, rounded: 0x10 x 255 / 0x80 = 0x20.
        {1, true, {0x20, 0x40, 0x80, 0x80, 0x01, 0x02, 0x03, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x80, 0x80, 0x80, 0x40}},
        {2, true, {0x33, 0x22, 0x11, 0x44, 0x77, 0x66, 0x55, 0x88}},
        {3, false, {0x33, 0x22, 0x11, 0xFF, 0x77, 0x66, 0x55, 0xFF}},
        // Alpha opaque everywhere: the smallest PNG leaves it out.
        {4, false, {0x33, 0x22, 0x11, 0xFF, 0x77, 0x66, 0x55, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        PngPixels png;
        ASSERT_TRUE(readPng(dir.file("png/" + std::to_string(c.index) + ".png"), png));
        EXPECT_EQ(png.hasAlpha, c.hasAlpha);
        EXPECT_EQ(png.rgba, c.rgba);
    }
}

// libpng's default limit of a million pixels a side is not the format's: a
// wider bitmap is still written.
TEST(CliAlpha, PngOfABitmapWiderThanAMillionPixels) {
    TempDir dir;
    const int32_t width = (1 << 20) + 3;
    const Bytes plain(static_cast<size_t>((width + 31) / 32 * 4) * 2, 0x5A);
    placeFixture(dir, "wide.mbm", plakt::testing::writeFileStore({bitmapFromPlain(width, 2, 1, 0, 0, plain)}));
    const auto run = runCli({"extract", "wide.mbm", "--png", "-o", "png"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    const Bytes png = plakt::testing::readFileBytes(dir.file("png/0.png"));
    ASSERT_GE(png.size(), 24u);
    // IHDR: the width, big-endian, 16 bytes in.
    EXPECT_EQ((uint32_t{png[16]} << 24) | (uint32_t{png[17]} << 16) | (uint32_t{png[18]} << 8) | png[19],
              static_cast<uint32_t>(width));
}
#endif

TEST(CliAlpha, BmpImagesStayTheModules) {
    TempDir dir;
    const std::string mbm = placeFixture(dir, "alpha.mbm", alphaFile());
    const auto run = runCli({"extract", "alpha.mbm", "-o", "bmp"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(plakt::testing::readFileBytes(dir.file("bmp/" + std::to_string(i) + ".bmp")) == moduleImage(mbm, i))
            << i;
}

#ifdef PLAKT_HAVE_PNG
// 0: a 24-bit image and 1 its 1-bit mask; 2: a 12-bit image and 3 its 8-bit
// mask; 4: an image whose follower (5) is a mask of another size; 6: a 2-bit
// grey image and 7 its 1-bit mask; 8 and 9: two 2-bit grey bitmaps of one
// size with grey between black and white, two images rather than an image
// and its mask; 10: a 16-bit image and
// 11 its 2-bit mask; 12: a 2-bit grey image and 13 its 2-bit mask, all black
// and white (as old Psion icons come).
Bytes iconFile() {
    const Bytes oneBit = {0x05, 0, 0, 0, 0x0A, 0, 0, 0};
    const Bytes levels = {0x00, 0x40, 0x80, 0xFF, 0xFF, 0x80, 0x40, 0x00};
    const Bytes twoBit = {0xE4, 0, 0, 0};       // levels 0, 1, 2, 3
    const Bytes blackWhite = {0x3C, 0, 0, 0};   // levels 0, 3, 3, 0
    return plakt::testing::writeRomImage(
        {plakt::testing::makeBitmap(4, 2, 24, 0), bitmapFromPlain(4, 2, 1, 0, 1, oneBit),
         plakt::testing::makeBitmap(4, 2, 12, 0, 2), bitmapFromPlain(4, 2, 8, 0, 0, levels),
         plakt::testing::makeBitmap(3, 3, 16, 0), bitmapFromPlain(2, 2, 1, 0, 0, Bytes(8, 0xFF)),
         plakt::testing::makeBitmap(4, 2, 2, 0), bitmapFromPlain(4, 2, 1, 0, 0, oneBit),
         bitmapFromPlain(4, 1, 2, 0, 0, Bytes{0x1B, 0, 0, 0}), bitmapFromPlain(4, 1, 2, 0, 0, twoBit),
         plakt::testing::makeBitmap(4, 1, 16, 0, 3), bitmapFromPlain(4, 1, 2, 0, 1, twoBit),
         plakt::testing::makeBitmap(4, 1, 2, 0, 0, 9), bitmapFromPlain(4, 1, 2, 0, 0, blackWhite)});
}

// The image's colours, the alpha as given.
void expectImageWithAlpha(const std::string& png, const Bytes& bmp, const std::vector<uint8_t>& alpha) {
    PngPixels pixels;
    ASSERT_TRUE(readPng(png, pixels));
    EXPECT_TRUE(pixels.hasAlpha);
    ASSERT_EQ(pixels.width * pixels.height, alpha.size());
    for (uint32_t y = 0; y < pixels.height; ++y)
        for (uint32_t x = 0; x < pixels.width; ++x) {
            const uint8_t* p = &pixels.rgba[(y * pixels.width + x) * 4];
            EXPECT_EQ(std::vector<uint8_t>(p, p + 3), bmpPixel(bmp, x, y)) << x << "," << y;
            EXPECT_EQ(p[3], alpha[y * pixels.width + x]) << x << "," << y;
        }
}

TEST(CliMasks, EachImageTakesTheMaskThatFollowsIt) {
    TempDir dir;
    const std::string mbm = placeFixture(dir, "icons.mbm", iconFile());
    const auto run = runCli({"extract", "icons.mbm", "--masks", "-o", "out"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "1 file: 9 members written, 0 skipped, 0 failed\n");
    EXPECT_EQ(filesIn(dir.file("out")), (std::vector<std::string>{"0.png", "10.png", "12.png", "2.png", "4.png",
                                                                  "5.png", "6.png", "8.png", "9.png"}));
    // Masks under 8 bits are drawn inverted (black shows the image); an 8-bit
    // mask holds the alpha levels themselves.
    expectImageWithAlpha(dir.file("out/0.png"), moduleImage(mbm, 0), {0, 255, 0, 255, 255, 0, 255, 0});
    expectImageWithAlpha(dir.file("out/2.png"), moduleImage(mbm, 2), {0x00, 0x40, 0x80, 0xFF, 0xFF, 0x80, 0x40, 0x00});
    expectImageWithAlpha(dir.file("out/6.png"), moduleImage(mbm, 6), {0, 255, 0, 255, 255, 0, 255, 0});
    expectImageWithAlpha(dir.file("out/10.png"), moduleImage(mbm, 10), {0xFF, 0xAA, 0x55, 0x00});
    expectImageWithAlpha(dir.file("out/12.png"), moduleImage(mbm, 12), {0xFF, 0x00, 0x00, 0xFF});
    for (const char* plain : {"out/4.png", "out/5.png", "out/8.png", "out/9.png"}) {
        PngPixels png;
        ASSERT_TRUE(readPng(dir.file(plain), png));
        EXPECT_FALSE(png.hasAlpha) << plain;
    }
}

TEST(CliMasks, PairsHoldWhicheverMembersAreChosen) {
    const struct {
        const char* members;
        std::vector<std::string> files;
        bool firstHasAlpha;
    } cases[] = {
        {"0", {"0.png"}, true},         // the image brings its mask
        {"1", {"1.png"}, false},        // a mask alone is written as it is
        {"1-2", {"1.png", "2.png"}, false},
        {"12", {"12.png"}, true},       // a pair found by its mask's pixels
        {"13", {"13.png"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        TempDir dir;
        placeFixture(dir, "icons.mbm", iconFile());
        const auto run = runCli({"extract", "icons.mbm", "--masks", "-m", c.members, "-o", "out"}, dir.path);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(filesIn(dir.file("out")), c.files);
        PngPixels png;
        ASSERT_TRUE(readPng(dir.file("out/" + c.files[0]), png));
        EXPECT_EQ(png.hasAlpha, c.firstHasAlpha);
    }
}
#endif

}  // namespace
