// plakt-cli on EPOC files beside MBM (AIF icons with their masks, Sketch
// documents, sketches inside documents, files named from their UIDs), mask
// pairing by choice for MBM files, the forms of the PNG files, and the
// messages for bitmaps and folders that give nothing. Fixtures come from the
// test-only MBM and EPOC writers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mbm_writer/epoc_writer.h"
#include "tests/cli/cli_fixtures.h"

namespace {

using namespace plakt::cli_test;
using plakt::testing::AifIcon;
using plakt::testing::BitmapSpec;
using plakt::testing::Bytes;
using plakt::testing::SketchSpec;
using plakt::testing::bitmapFromPlain;

// A plain bitmap whose pixel (x, y) is the value value(x, y), packed from
// the low bits of each byte (every depth up to 8 bits).
template <typename Value>
BitmapSpec packed(int32_t width, int32_t height, int32_t depth, int32_t colourFlag, Value value) {
    // strideOf gives the bytes of one stored row, so pixel (x, y) starts at bit x * depth of row y
    // and rows never share a byte.
    const int64_t stride = plakt::testing::strideOf(width, depth);
    // The buffer starts at zero because each pixel is OR-ed in below; padding bits past the last
    // pixel of a row stay zero.
    Bytes data(static_cast<size_t>(stride * height), 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // Bit offset of the pixel inside its row: at depth 2, x = 5 gives bit 10, so byte 1 of
            // the row with a shift of 2.
            const int64_t bit = int64_t{x} * depth;
            // Each value must fit in depth bits. A larger value would spill into the next pixel's
            // bits, or be cut by the cast to a byte.
            data[static_cast<size_t>(y * stride + bit / 8)] |= static_cast<uint8_t>(value(x, y) << (bit % 8));
        }
    return bitmapFromPlain(width, height, depth, colourFlag, 0, data);
}

// An icon of grey levels on 2 bits, its mask black on the left half.
AifIcon icon(int32_t side) {
    AifIcon result;
    // The grey level climbs by one per step along either axis and wraps at 4. The PNG checks below
    // expect level L to come out as L * 85, so 0, 85, 170, 255.
    result.image = packed(side, side, 2, 0, [](int32_t x, int32_t y) { return (x + y) % 4; });
    // The mask is 0 (black) in the columns left of side / 2 and 3 (white) from there on. For side
    // 32 that means columns 0 to 15 are black.
    result.mask = packed(side, side, 2, 0, [=](int32_t x, int32_t) { return x < side / 2 ? 0 : 3; });
    return result;
}

// A Sketch on a width x height canvas holding a 4 x 3 bitmap of all-zero pixels, placed at left 2,
// top 1. The tests read that bitmap as black on a white canvas.
SketchSpec sketch(uint16_t width, uint16_t height) {
    SketchSpec s;
    s.canvasWidth = width;
    s.canvasHeight = height;
    s.left = 2;
    s.top = 1;
    s.bitmap = packed(4, 3, 2, 0, [](int32_t, int32_t) { return 0; });
    return s;
}

// An AIF is listed as text and as JSON. Its header line carries the application UID and each
// caption with its language number, and each icon row names the mask's size and depth.
TEST(CliEpoc, AifIconsListedWithTheApplicationAndCaptions) {
    TempDir dir;
    // Two captions in languages 1 and 2 and two icons, 16 and 32 pixels square, each with the mask
    // built by icon().
    placeFixture(dir, "app.aif", plakt::testing::writeAif(0x10001234, {{1, "Lua", false}, {2, "Lua FR", false}},
                                                          {icon(16), icon(32)}));
    const auto text = runCli({"list", "app.aif"}, dir.path);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out,
              "an AIF file (EPOC R5), application 0x10001234, captions 1 \"Lua\", 2 \"Lua FR\"\n"
              "name       picture          width height depth palette coding          mask or shown area\n"
              "0.bmp      icon                16     16     2 grey    none            16x16 2-bit grey\n"
              "1.bmp      icon                32     32     2 grey    none            32x32 2-bit grey\n");
    const auto json = runCli({"list", "--json", "app.aif"}, dir.path);
    ASSERT_EQ(json.status, 0) << json.err;
    // Each member has its own JSON line. An icon adds iconSide and a nested mask object that
    // carries the mask's own form.
    EXPECT_NE(json.out.find("{\"kind\":\"member\",\"file\":\"app.aif\",\"name\":\"1.bmp\",\"position\":1,"
                            "\"picture\":\"icon\",\"width\":32,\"height\":32,\"depth\":2,\"palette\":\"grey\","
                            "\"coding\":\"none\",\"iconSide\":32,\"mask\":{\"width\":32,\"height\":32,\"depth\":2,"
                            "\"palette\":\"grey\",\"coding\":\"none\"}}\n"),
              std::string::npos)
        << json.out;
    // The closing summary lists three UIDs, with the application UID last, and repeats it as
    // appUid. The count of 2 is one per icon, not per icon and mask.
    EXPECT_NE(json.out.find("\"layout\":\"aif\",\"epoc\":\"an AIF file (EPOC R5)\",\"uids\":[\"0x10000037\","
                            "\"0x1000006A\",\"0x10001234\"],\"appUid\":\"0x10001234\",\"captions\":[{\"language\":1,"
                            "\"text\":\"Lua\"},{\"language\":2,\"text\":\"Lua FR\"}],\"count\":2,\"errors\":[]}\n"),
              std::string::npos)
        << json.out;
}

#ifdef PLAKT_HAVE_PNG
TEST(CliEpoc, AifIconsExtractedWithTheirMasks) {
    TempDir dir;
    // No captions here: only the icons and their masks matter to the PNG checks.
    placeFixture(dir, "app.aif", plakt::testing::writeAif(0x10001234, {}, {icon(16), icon(32)}));
    const auto png = runCli({"extract", "app.aif", "--png", "-o", "png"}, dir.path);
    ASSERT_EQ(png.status, 0) << png.err;
    // Two members for two icons, because with --png each mask becomes the alpha of its icon rather
    // than a file of its own.
    EXPECT_EQ(png.out, "1 file: 2 members written, 0 skipped, 0 failed\n");
    EXPECT_EQ(filesIn(dir.file("png")), (std::vector<std::string>{"0.png", "1.png"}));
    PngPixels pixels;
    ASSERT_TRUE(readPng(dir.file("png/1.png"), pixels));
    ASSERT_EQ(pixels.width, 32u);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            // Rows are top-down RGBA, so pixel (x, y) of a 32-wide image starts at byte (y * 32 +
            // x) * 4.
            const uint8_t* p = &pixels.rgba[(y * 32 + x) * 4];
            EXPECT_EQ(p[0], (x + y) % 4 * 85) << x << "," << y;
            // By default a black mask pixel is opaque. So columns 0 to 15 get alpha 255 and the
            // white half gets 0.
            EXPECT_EQ(p[3], x < 16 ? 255 : 0) << x << "," << y;
        }
    // White opaque, chosen: the other half shows.
    const auto flipped = runCli({"extract", "app.aif", "--png", "--mask-polarity", "white-opaque", "-o", "white"},
                                dir.path);
    ASSERT_EQ(flipped.status, 0) << flipped.err;
    ASSERT_TRUE(readPng(dir.file("white/1.png"), pixels));
    // rgba[3] is the alpha of pixel (0, 0), now transparent, and 4 * 31 + 3 is the alpha of pixel
    // (31, 0), now opaque: the reverse of the default.
    EXPECT_EQ(pixels.rgba[3], 0);
    EXPECT_EQ(pixels.rgba[4 * 31 + 3], 255);

    // As BMP, the icon and its mask are two files.
    const auto bmp = runCli({"extract", "app.aif", "-o", "bmp"}, dir.path);
    ASSERT_EQ(bmp.status, 0) << bmp.err;
    // filesIn lists names sorted. With BMP output each icon's mask is written beside it under the
    // same number with -mask added.
    EXPECT_EQ(filesIn(dir.file("bmp")), (std::vector<std::string>{"0-mask.bmp", "0.bmp", "1-mask.bmp", "1.bmp"}));
    const Bytes mask = plakt::testing::readFileBytes(dir.file("bmp/1-mask.bmp"));
    // Mask level 0 of 2 bits becomes black and level 3 becomes white, so column 0 and column 31
    // show the two halves.
    EXPECT_EQ(bmpPixel(mask, 0, 0), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(bmpPixel(mask, 31, 0), (std::vector<uint8_t>{255, 255, 255}));
    const Bytes image = plakt::testing::readFileBytes(dir.file("bmp/1.bmp"));
    // Pixel (1, 0) has grey level (1 + 0) % 4 = 1, which is 85 in each channel.
    EXPECT_EQ(bmpPixel(image, 1, 0), (std::vector<uint8_t>{85, 85, 85}));
}

TEST(CliEpoc, SketchAsShownOrStored) {
    TempDir dir;
    // A lone Sketch file on a 10 x 6 canvas.
    placeFixture(dir, "drawing", plakt::testing::writeSketch(sketch(10, 6)));
    const auto shown = runCli({"extract", "drawing", "--png", "-o", "shown"}, dir.path);
    ASSERT_EQ(shown.status, 0) << shown.err;
    PngPixels pixels;
    ASSERT_TRUE(readPng(dir.file("shown/0.png"), pixels));
    // Without --stored the PNG is the whole canvas, not the 4 x 3 bitmap.
    EXPECT_EQ(pixels.width, 10u);
    EXPECT_EQ(pixels.height, 6u);
    // The canvas is opaque, so the PNG is written without an alpha channel.
    EXPECT_FALSE(pixels.hasAlpha);
    EXPECT_EQ(pixels.rgba[4 * (1 * 10 + 2)], 0);    // the stored bitmap at (2, 1)
    EXPECT_EQ(pixels.rgba[4 * (1 * 10 + 1)], 255);  // white around it
    // --stored writes only the stored bitmap, at its own 4 x 3 size.
    const auto stored = runCli({"extract", "drawing", "--png", "--stored", "-o", "stored"}, dir.path);
    ASSERT_EQ(stored.status, 0) << stored.err;
    ASSERT_TRUE(readPng(dir.file("stored/0.png"), pixels));
    EXPECT_EQ(pixels.width, 4u);
    EXPECT_EQ(pixels.height, 3u);
    // BMP output also defaults to the shown form. Byte 18 is the low byte of the BMP width, the
    // same field bmpPixel reads, and here it holds the canvas width 10.
    const auto bmp = runCli({"extract", "drawing", "-o", "bmp"}, dir.path);
    ASSERT_EQ(bmp.status, 0) << bmp.err;
    const Bytes image = plakt::testing::readFileBytes(dir.file("bmp/0.bmp"));
    EXPECT_EQ(image[18], 10);
    EXPECT_EQ(bmpPixel(image, 2, 1), (std::vector<uint8_t>{0, 0, 0}));
}

TEST(CliEpoc, SketchesInsideADocumentInOrder) {
    TempDir dir;
    // A document holding three Sketches whose canvas widths are 10, 12 and 14, so each output can
    // be told apart by its width.
    placeFixture(dir, "letter", plakt::testing::writeDocument(0x1000007F, "Word.app",
                                                               {sketch(10, 6), sketch(12, 7), sketch(14, 8)}));
    const auto run = runCli({"extract", "letter", "--png", "-o", "out"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(filesIn(dir.file("out")), (std::vector<std::string>{"0.png", "1.png", "2.png"}));
    for (uint32_t i = 0; i < 3; ++i) {
        PngPixels pixels;
        ASSERT_TRUE(readPng(dir.file("out/" + std::to_string(i) + ".png"), pixels));
        // Output i must be 10 + 2 * i wide, which proves the sketches come out numbered in the
        // order the document stores them.
        EXPECT_EQ(pixels.width, 10 + 2 * i);
    }
}
#endif

TEST(CliEpoc, OtherEpocFilesNamedAndGiveNothing) {
    TempDir dir;
    // A second copy of the empty document with one bit flipped at byte 14. The expected message
    // below says this breaks the UID checksum.
    Bytes damaged = plakt::testing::writeDocument(0x1000007F, "Word.app", {});
    damaged[14] ^= 0x40;
    placeFixture(dir, "note", plakt::testing::writeDocument(0x1000007F, "Word.app", {}));
    placeFixture(dir, "broken", damaged);
    // A document of an application the tool has no name for, so the message names the application
    // file instead.
    placeFixture(dir, "game", plakt::testing::writeDocument(0x10004321, "Lunar.app", {}));
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"note", "note: an EPOC Word document with no pictures"},
        {"broken", "broken: a damaged EPOC file (its UID checksum does not hold)"},
        {"game", "game: an EPOC document of Lunar.app with no pictures"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto extract = runCli({"extract", c.file, "-o", "out"}, dir.path);
        // No picture is found, so extract fails with status 1 and one line on stderr.
        EXPECT_EQ(extract.status, 1);
        EXPECT_EQ(extract.err, std::string("plakt-cli: ") + c.message + "\n");
        // The summary counts the file as unreadable, and the output folder is never created.
        EXPECT_EQ(extract.out, "1 file (1 unreadable): 0 members written, 0 skipped, 0 failed\n");
        EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
        // list fails the same way and with the same message as extract.
        const auto list = runCli({"list", c.file}, dir.path);
        EXPECT_EQ(list.status, 1);
        EXPECT_EQ(list.err, std::string("plakt-cli: ") + c.message + "\n");
    }
}

#ifdef PLAKT_HAVE_PNG
// A sprite sheet: eight frames of 4 x 2, then the masks of the first two,
// each masking a different column.
Bytes spriteSheet() {
    // Ten bitmaps in all. Frames 0 to 7 are 8-bit with colour flag 1, and pixel x of frame f holds
    // 16 * f + x, so no two frames match.
    std::vector<BitmapSpec> bitmaps;
    for (int frame = 0; frame < 8; ++frame)
        bitmaps.push_back(packed(4, 2, 8, 1, [=](int32_t x, int32_t) { return 16 * frame + x; }));
    for (int mask = 0; mask < 2; ++mask)
        bitmaps.push_back(packed(4, 2, 1, 0, [=](int32_t x, int32_t) { return x == mask ? 0 : 1; }));
    return plakt::testing::writeFileStore(bitmaps);
}

TEST(CliMaskPairing, LastNBitmapsMaskTheFirstN) {
    TempDir dir;
    const std::string mbm = placeFixture(dir, "sprite.mbm", spriteSheet());
    // The option is checked both as two arguments and as a single --masks=last:2 argument.
    for (const std::vector<std::string>& spelled :
         {std::vector<std::string>{"--masks", "last:2"}, std::vector<std::string>{"--masks=last:2"}}) {
        std::vector<std::string> args = {"extract", "sprite.mbm", "-o", "out", "-f"};
        args.insert(args.end(), spelled.begin(), spelled.end());
        const auto run = runCli(args, dir.path);
        ASSERT_EQ(run.status, 0) << run.err;
        // With last:2, bitmaps 8 and 9 are used as masks of frames 0 and 1, so only the eight
        // frames are written.
        EXPECT_EQ(run.out, "1 file: 8 members written, 0 skipped, 0 failed\n");
        EXPECT_EQ(filesIn(dir.file("out")), (std::vector<std::string>{"0.png", "1.png", "2.png", "3.png", "4.png",
                                                                      "5.png", "6.png", "7.png"}));
        for (int frame = 0; frame < 8; ++frame) {
            SCOPED_TRACE(frame);
            PngPixels pixels;
            ASSERT_TRUE(readPng(dir.file("out/" + std::to_string(frame) + ".png"), pixels));
            // The module's own BMP of the same bitmap is the reference for the colours. The PNG
            // must match it in RGB.
            const Bytes bmp = moduleImage(mbm, frame);
            for (uint32_t x = 0; x < 4; ++x) {
                // Compares the first three bytes (RGB, not alpha) of pixel (x, 0) with the BMP
                // pixel.
                EXPECT_EQ(std::vector<uint8_t>(&pixels.rgba[4 * x], &pixels.rgba[4 * x + 3]), bmpPixel(bmp, x, 0));
                // Frames 0 and 1 show only where their own mask is black.
                EXPECT_EQ(pixels.rgba[4 * x + 3], frame >= 2 || static_cast<int>(x) == frame ? 255 : 0) << x;
            }
        }
    }
    // The rule of the next bitmap takes the first mask as the last frame's.
    const auto next = runCli({"extract", "sprite.mbm", "-o", "next", "--masks"}, dir.path);
    ASSERT_EQ(next.status, 0) << next.err;
    // Under --masks with no value, bitmap 8 is taken as bitmap 7's mask and not written. Bitmap 9
    // has no bitmap after it, so it is written as 9.png, leaving 8.png missing.
    EXPECT_EQ(filesIn(dir.file("next")), (std::vector<std::string>{"0.png", "1.png", "2.png", "3.png", "4.png",
                                                                   "5.png", "6.png", "7.png", "9.png"}));

    const struct {
        const char* value;
        const char* error;
    } wrong[] = {
        {"last:0", "plakt-cli: --masks takes next or last:N (N at least 1), not last:0"},
        {"last:x", "plakt-cli: --masks takes next or last:N (N at least 1), not last:x"},
    };
    // A bad value is a usage error with status 2. rfind at 0 checks that stderr begins with the
    // message.
    for (const auto& w : wrong) {
        const auto run = runCli({"extract", "sprite.mbm", std::string("--masks=") + w.value}, dir.path);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind(w.error, 0), 0u) << run.err;
    }
    // last:N needs 2 * N bitmaps, so last:6 needs 12 while the file holds 10. This fails with
    // status 1, as a file error rather than a usage error.
    const auto tooMany = runCli({"extract", "sprite.mbm", "--masks", "last:6", "-o", "many"}, dir.path);
    EXPECT_EQ(tooMany.status, 1);
    EXPECT_NE(tooMany.err.find("--masks last:6 needs at least 12 bitmaps, and the file holds 10"), std::string::npos)
        << tooMany.err;
}

// A mask smaller than its image is repeated across it from the top left, as
// the system draws it.
TEST(CliMaskPairing, ASmallerMaskIsTiled) {
    TempDir dir;
    // A 5 x 3 image whose pixel x is palette entry x, then a 2 x 2 checkerboard mask, paired by
    // last:1.
    placeFixture(dir, "tile.mbm",
                 plakt::testing::writeFileStore({packed(5, 3, 8, 1, [](int32_t x, int32_t) { return x; }),
                                                 packed(2, 2, 1, 0, [](int32_t x, int32_t y) { return (x + y) % 2; })}));
    const auto run = runCli({"extract", "tile.mbm", "--masks", "last:1", "-o", "out"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(filesIn(dir.file("out")), (std::vector<std::string>{"0.png"}));
    PngPixels pixels;
    ASSERT_TRUE(readPng(dir.file("out/0.png"), pixels));
    ASSERT_EQ(pixels.width, 5u);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            EXPECT_EQ(pixels.rgba[4 * (y * 5 + x) + 3], (x + y) % 2 == 0 ? 255 : 0) << x << "," << y;
}

// The IHDR's bit depth and colour type of a PNG file.
std::pair<int, int> pngForm(const std::string& path) {
    const Bytes bytes = plakt::testing::readFileBytes(path);
    // After the 8-byte PNG signature, the IHDR length and type (4 bytes each), width and height (4
    // bytes each), byte 24 is the bit depth and byte 25 the colour type. A file too short to hold
    // them gives (-1, -1).
    return bytes.size() > 25 ? std::make_pair(int{bytes[24]}, int{bytes[25]}) : std::make_pair(-1, -1);
}

TEST(CliPngForms, TheSmallestFormThatHoldsThePixels) {
    // The PNG colour type codes for grey, truecolour, indexed and truecolour with alpha.
    constexpr int kGrey = 0, kRgb = 2, kPalette = 3, kRgba = 6;
    std::vector<BitmapSpec> bitmaps = {
        packed(9, 3, 1, 0, [](int32_t x, int32_t y) { return (x + y) % 2; }),
        packed(9, 3, 2, 0, [](int32_t x, int32_t y) { return (x + y) % 4; }),
        packed(9, 3, 4, 0, [](int32_t x, int32_t y) { return (x * 3 + y) % 16; }),
        packed(9, 3, 8, 0, [](int32_t x, int32_t y) { return x * 27 + y; }),           // 27 grey levels
        packed(9, 3, 8, 1, [](int32_t x, int32_t) { return x; }),                      // 9 palette colours
        plakt::testing::makeBitmap(40, 30, 24, 0, 0, 7),                                // a photo
        packed(9, 3, 4, 0, [](int32_t x, int32_t) { return x % 2 == 0 ? 0 : 15; }),    // black and white on 4 bits
    };
    // Two colours on 24 bits: a palette of two.
    Bytes twoColours(static_cast<size_t>(plakt::testing::strideOf(5, 24) * 2), 0);
    for (size_t i = 0; i < twoColours.size(); i += 3) twoColours[i] = 0xC0;
    // Every third byte of the whole buffer, counted across rows and their padding, is set to 0xC0.
    // The comment above counts the pixels this makes as two colours on 24 bits.
    bitmaps.push_back(bitmapFromPlain(5, 2, 24, 0, 0, twoColours));
    // Alpha: a few levels (a palette with transparency), and many (RGBA).
    Bytes fewAlphas(4 * 6), manyAlphas(4 * 300);
    // i steps through byte offsets 0, 4, ..., 20, so i % 3 runs 0, 1, 2, 0, 1, 2. That gives
    // alphas 0, 100 and 200 on black: three entries, which fit a 2-bit palette.
    for (size_t i = 0; i < fewAlphas.size(); i += 4) fewAlphas[i + 3] = static_cast<uint8_t>(i % 3 * 100);
    for (size_t i = 0; i < manyAlphas.size(); i += 4) {
        manyAlphas[i] = static_cast<uint8_t>(i / 4);  // 300 colours
        manyAlphas[i + 1] = static_cast<uint8_t>(i / 4 >> 8);
        // Pixel n carries n in its first two bytes and n's low byte as alpha. That makes 300
        // distinct colour and alpha pairs, more than the 256 entries a PNG palette can hold, so
        // RGBA is expected.
        manyAlphas[i + 3] = static_cast<uint8_t>(i / 4);
    }
    bitmaps.push_back(bitmapFromPlain(6, 1, 32, 2, 0, fewAlphas));
    bitmaps.push_back(bitmapFromPlain(300, 1, 32, 2, 0, manyAlphas));
    const struct {
        int depth;
        int type;
    } expected[] = {{1, kGrey}, {2, kGrey}, {4, kGrey}, {8, kGrey}, {4, kPalette}, {8, kRgb},
                    {1, kGrey}, {1, kPalette}, {2, kPalette}, {8, kRgba}};
    TempDir dir;
    const std::string mbm = placeFixture(dir, "forms.mbm", plakt::testing::writeFileStore(bitmaps));
    const auto run = runCli({"extract", "forms.mbm", "--png", "-o", "out"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    for (size_t i = 0; i < bitmaps.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string png = dir.file("out/" + std::to_string(i) + ".png");
        EXPECT_EQ(pngForm(png), std::make_pair(expected[i].depth, expected[i].type));
        if (i >= 8) continue;  // with alpha: read through the core, checked by the alpha tests
        PngPixels pixels;
        ASSERT_TRUE(readPng(png, pixels));
        const Bytes bmp = moduleImage(mbm, static_cast<int32_t>(i));
        // Every pixel's RGB must equal the module's BMP, so a smaller form loses no colour.
        for (uint32_t y = 0; y < pixels.height; ++y)
            for (uint32_t x = 0; x < pixels.width; ++x)
                ASSERT_EQ(std::vector<uint8_t>(&pixels.rgba[4 * (y * pixels.width + x)],
                                               &pixels.rgba[4 * (y * pixels.width + x) + 3]),
                          bmpPixel(bmp, x, y))
                    << x << "," << y;
    }
}

TEST(CliMessages, ABitmapOfNoPixelsWritesNoPng) {
    TempDir dir;
    // Bitmap 0 has no pixels at all. Bitmap 1 is 2 x 2, so the run still has something to write.
    placeFixture(dir, "empty.mbm", plakt::testing::writeFileStore({bitmapFromPlain(0, 0, 8, 0, 0, {}),
                                                                   packed(2, 2, 8, 0, [](int32_t, int32_t) { return 9; })}));
    const auto run = runCli({"extract", "empty.mbm", "--png", "-o", "out"}, dir.path);
    // A skipped empty bitmap is a warning, not a failure: status 0, one stderr line, and the
    // summary counts it as skipped.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "plakt-cli: empty.mbm: bitmap 0 is 0 x 0 pixels: a PNG needs at least one, none written\n");
    EXPECT_EQ(run.out, "1 file: 1 member written, 1 skipped, 0 failed\n");
    // Bitmap 1 keeps its own number, 1.png, even though bitmap 0 wrote nothing.
    EXPECT_EQ(filesIn(dir.file("out")), (std::vector<std::string>{"1.png"}));
}
#endif

TEST(CliMessages, AFolderWithNothingToReadIsNoFile) {
    TempDir dir;
    // The folder holds only an empty subfolder, so even a deeper search would find nothing. The
    // message only points at -r.
    std::filesystem::create_directories(dir.file("nothing/deeper"));
    const auto run = runCli({"extract", "nothing", "-o", "out"}, dir.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "plakt-cli: nothing: no .mbm or .aif files in this folder (-r searches subfolders)\n");
    // No file to read is reported as 0 files and status 1, not as success.
    EXPECT_EQ(run.out, "0 files: 0 members written, 0 skipped, 0 failed\n");
}

TEST(CliMessages, HelpSaysWhatSyncDoes) {
    const auto run = runCli({"help", "extract"}, ".");
    EXPECT_EQ(run.status, 0);
    // The help text must not use the old wording for --sync, and must carry the new line exactly,
    // spacing included.
    EXPECT_EQ(run.out.find("flushed to"), std::string::npos);
    EXPECT_NE(run.out.find("--sync            flush each file to the disk before it gets its name"), std::string::npos);
}

// The real EPOC files of ../shared/epoc/samples, when that folder is there.
class CliEpocSamples : public ::testing::Test {
protected:
    void SetUp() override {
        // Skips every test of this fixture when the samples folder is absent, rather than failing
        // it.
        if (!std::filesystem::is_directory(PLAKT_EPOC_SAMPLES_DIR))
            GTEST_SKIP() << PLAKT_EPOC_SAMPLES_DIR << " is not there (the shared samples beside the checkout)";
    }
    static std::string sample(const std::string& path) { return std::string(PLAKT_EPOC_SAMPLES_DIR) + "/" + path; }
};

TEST_F(CliEpocSamples, EveryPictureFileListsAndExtracts) {
    // Four of the cases share this folder prefix.
    const std::string word = "cdaffara__symbiandump-os2/sf/os/textandloc/textrendering/word/";
    const struct {
        std::string path;
        size_t pictures;
    } cases[] = {
        {word + "resource/WORD.ABW", 5},
        {word + "cdata/WORD.ACL", 5},
        {word + "resource/WORDU.ABW", 5},
        {word + "cdata/WORDU.ACL", 5},
        {"fcr--__lua5.3-epoc32/LuaOpener.app/LuaOpener.aif", 1},
        {"cdaffara__symbiandump-os2/sf/os/ossrv/lowlevellibsandfws/pluginfw/Framework/TestData/ECOMTEST.aif", 3},
        {"kianryan__psiconv/examples/Sketch", 1},
        {"kianryan__psiconv/examples/Word", 1},
        {"cdaffara__symbiandump-ossapps/sf/app/helps/symhelp/helpmodel/TestData/Source/ER5Help/General/"
         "Symbols page.mbm", 28},
        {"cdaffara__symbiandump-mw1/sf/mw/appinstall/installationservices/swi/test/tsisfile/data/files/P5Manual", 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TempDir dir;
        const auto list = runCli({"list", "--json", sample(c.path)}, dir.path);
        EXPECT_EQ(list.status, 0) << list.err;
        // The JSON summary must end with the expected count and an empty error list.
        EXPECT_NE(list.out.find("\"count\":" + std::to_string(c.pictures) + ",\"errors\":[]}"), std::string::npos);
#ifdef PLAKT_HAVE_PNG
        const auto extract = runCli({"extract", sample(c.path), "--png", "-o", "out"}, dir.path);
        EXPECT_EQ(extract.status, 0) << extract.err;
        // With --png each picture becomes one file, masks included as alpha, so the file count
        // equals the picture count.
        EXPECT_EQ(filesIn(dir.file("out")).size(), c.pictures);
#endif
    }
}

// Where plakt's MBM reader has the same pictures: LuaOpener's icon and mask
// came from two MBM files; psiconv's MBM example is its Sketch example as
// shown (532 x 236, the stored bitmap at 7, 13 on white).
TEST_F(CliEpocSamples, PicturesEqualThoseOfTheMbmReader) {
    const struct {
        std::string epoc;
        std::string output;
        std::string mbm;
    } cases[] = {
        {"fcr--__lua5.3-epoc32/LuaOpener.app/LuaOpener.aif", "0.bmp", "fcr--__lua5.3-epoc32/LuaOpener/LuaOpener.mbm"},
        {"fcr--__lua5.3-epoc32/LuaOpener.app/LuaOpener.aif", "0-mask.bmp",
         "fcr--__lua5.3-epoc32/LuaOpener/LuaOpenerMask.mbm"},
        {"kianryan__psiconv/examples/Sketch", "0.bmp", "kianryan__psiconv/examples/MBM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.epoc + " " + c.output);
        TempDir dir;
        // Extracting as BMP, without --png, lets the output be compared byte for byte with the
        // module's BMP of bitmap 0 of the matching MBM file.
        const auto run = runCli({"extract", sample(c.epoc), "-o", "out"}, dir.path);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(plakt::testing::readFileBytes(dir.file("out/" + c.output)) == moduleImage(sample(c.mbm), 0));
    }
}

TEST_F(CliEpocSamples, OtherFilesNamedFromTheirUids) {
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {"mlk__aoc/PSION/2015/18/example", "an EPOC Word document with no pictures"},
        {"mlk__aoc/PSION/2015/01/part1.opl", "a damaged EPOC file (its UID checksum does not hold)"},
        {"kianryan__psiconv/examples/Sheet", "an EPOC Sheet document with no pictures"},
        {"inseven__opolua/examples/Tests/alert.opo", "an OPL module (compiled OPL, EPOC R5) with no pictures"},
        {"opl-dev__opl-dev/fonts/eon14.gdr", "an EPOC font store (GDR) with no pictures"},
        {"inseven__reconnect/macos/Reconnect/Resources/RCONNECT.SIS", "an EPOC installation file (SIS) with no pictures"},
        {"inseven__opolua/examples/Scripts/Welcome.system/c/System/Apps/Welcome/Welcome.aif",
         "an AIF file (EPOC R5) with no icons"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TempDir dir;
        // Each file is recognised from its UIDs but holds no picture, or fails its checksum.
        // Either way it is one error line that names the path, with status 1.
        const auto run = runCli({"extract", sample(c.path), "-o", "out"}, dir.path);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "plakt-cli: " + sample(c.path) + ": " + c.message + "\n");
    }
}

}  // namespace
