// EPOC files beside MBM: the store's encodings, AIF icons of both forms with
// their masks and captions, Sketch documents and the sketches inside other
// documents, the names of the rest, and every fixture cut short and damaged.
// Fixtures come from the test-only EPOC writer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/rgba_picture.h"
#include "mbm/bitmap_loader.h"
#include "mbm/epoc_file.h"
#include "mbm/epoc_store.h"
#include "mbm_writer/epoc_writer.h"
#include "tests/unit/temp_file.h"

namespace plakt {
namespace {

using testing::AifCaption;
using testing::AifIcon;
using testing::BitmapSpec;
using testing::Bytes;
using testing::SketchSpec;

// A plain grey bitmap of `depth` bits whose pixel (x, y) has level
// level(x, y) (0 ... 2^depth - 1).
template <typename Level>
BitmapSpec greyBitmap(int32_t width, int32_t height, int32_t depth, Level level, int32_t colourFlag = 0) {
    const int64_t stride = testing::strideOf(width, depth);
    Bytes data(static_cast<size_t>(stride * height), 0);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t v = static_cast<uint32_t>(level(x, y));
            const int64_t bit = int64_t{x} * depth;
            // Pixels fill each byte from its low bits.
            data[static_cast<size_t>(y * stride + bit / 8)] |= static_cast<uint8_t>(v << (bit % 8));
        }
    }
    return testing::bitmapFromPlain(width, height, depth, colourFlag, 0, data);
}

struct Read {
    ReaderStatus status = kStatusOk;
    EpocFile file;
};

void readBytes(const Bytes& bytes, Read& read) { read.status = readEpocFile(memorySource(bytes.data(), bytes.size()), read.file); }

// The picture as four bytes a pixel.
std::vector<uint8_t> render(const Bytes& bytes, const EpocPicture& picture, EpocView view,
                            MaskPolarity polarity = MaskPolarity::Auto, uint32_t* width = nullptr) {
    RgbaPixels pixels;
    EXPECT_EQ(renderEpocPicture(memorySource(bytes.data(), bytes.size()), picture, view, polarity, pixels), kStatusOk);
    if (width != nullptr) *width = pixels.width;
    return std::vector<uint8_t>(pixels.rgba.data(), pixels.rgba.data() + pixels.rgba.size());
}

TEST(EpocStore, UidChecksumsAndCardinalities) {
    const Bytes sketch = testing::storeUids(0x10000037, 0x1000006D, 0x1000007D);
    EXPECT_EQ(sketch[12] | sketch[13] << 8 | sketch[14] << 16 | static_cast<uint32_t>(sketch[15]) << 24, 0x5508F99Cu);

    struct Case {
        Bytes bytes;
        uint32_t value;
        bool ok;
    };
    const Case cases[] = {
        {{0x00}, 0, true},
        {{0xFE}, 127, true},
        {{0x01, 0x02}, 128, true},              // (0x0201 >> 2)
        {{0xFD, 0xFF}, 16383, true},
        {{0x03, 0x00, 0x02, 0x00}, 0x4000, true},  // (0x00020003 >> 3)
        {{0x07, 0, 0, 0}, 0, false},            // no fourth form
        {{0x01}, 0, false},                     // cut short
    };
    for (const Case& c : cases) {
        const ByteSource source = memorySource(c.bytes.data(), c.bytes.size());
        uint8_t buffer[64];
        SourceReader reader(source, buffer, sizeof buffer);
        StreamCursor cursor(reader, 0);
        const uint32_t value = cursor.cardinality();
        EXPECT_EQ(cursor.ok(), c.ok) << int{c.bytes[0]};
        if (c.ok) {
            EXPECT_EQ(value, c.value) << int{c.bytes[0]};
        }
    }
}

TEST(EpocStore, DescriptorsNarrowWideAndCompressed) {
    struct Case {
        Bytes bytes;
        const char* text;
    };
    const Case cases[] = {
        {{4 * 4 + 2, 'W', 'o', 'r', 'd'}, "Word"},
        {{4 * 2 + 2, 0xE9, 'a'}, "\xC3\xA9" "a"},                 // Latin-1 as UTF-8
        {{4 * 4, 'W', 0, 'o', 0, 'r', 0, 'd', 0}, "Word"},        // raw UTF-16
        {{4 * 2, 0xB1, 0x03, 0xB2, 0x03}, "\xCE\xB1\xCE\xB2"},    // Greek, raw UTF-16
        {{4 * 8, 'W', 'O', 'R', 'D', '.', 'a', 'p', 'p'}, "WORD.app"},  // compressed, single-byte mode
        // Compressed, with more text after it: its pairs would read as printable CJK.
        {{4 * 4, 'W', 'O', 'R', 'D', 'T', 'e', 'x', 't'}, "WORD"},
    };
    for (const Case& c : cases) {
        const ByteSource source = memorySource(c.bytes.data(), c.bytes.size());
        uint8_t buffer[64];
        SourceReader reader(source, buffer, sizeof buffer);
        StreamCursor cursor(reader, 0);
        char text[32];
        EXPECT_TRUE(readDescriptor(cursor, text, sizeof text)) << c.text;
        EXPECT_STREQ(text, c.text);
    }
    // Cut short: two characters promised, one there.
    const Bytes cut = {4 * 2 + 2, 'a'};
    const ByteSource source = memorySource(cut.data(), cut.size());
    uint8_t buffer[64];
    SourceReader reader(source, buffer, sizeof buffer);
    StreamCursor cursor(reader, 0);
    char text[8];
    EXPECT_FALSE(readDescriptor(cursor, text, sizeof text));
}

// An icon of two grey levels on 2 bits and its mask: the shape black
// (shown), the rest white (transparent).
AifIcon shapeIcon(int32_t side, int32_t maskDepth = 2, int32_t imageCompression = 0) {
    AifIcon icon;
    icon.image = greyBitmap(side, side, 2, [](int32_t x, int32_t y) { return (x + y) % 4; });
    if (imageCompression != 0) {
        const Bytes plain = icon.image.data;
        icon.image = testing::bitmapFromPlain(side, side, 2, 0, imageCompression, plain);
    }
    const uint32_t white = (1u << maskDepth) - 1;
    icon.mask = greyBitmap(side, side, maskDepth, [=](int32_t x, int32_t) { return x < side / 2 ? 0u : white; });
    return icon;
}

TEST(EpocAif, IconsWithMasksCaptionsAndTheApplication) {
    for (const bool unicode : {false, true}) {
        const Bytes aif = testing::writeAif(0x10005555,
                                            {{1, "Lua", unicode}, {2, "Lua (fr)", unicode}},
                                            {shapeIcon(16), shapeIcon(32, 2, 1)}, unicode);
        Read read;
        readBytes(aif, read);
        ASSERT_EQ(read.status, kStatusOk);
        const EpocFile& f = read.file;
        EXPECT_EQ(f.kind, EpocKind::Aif);
        EXPECT_EQ(f.appUid, 0x10005555u);
        ASSERT_EQ(f.captions.size(), 2u);
        EXPECT_EQ(f.captions[1].language, 2);
        EXPECT_STREQ(f.captions[1].text, "Lua (fr)");
        ASSERT_EQ(f.pictures.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            const EpocPicture& p = f.pictures[i];
            const int32_t side = i == 0 ? 16 : 32;
            EXPECT_EQ(p.status, kStatusOk);
            EXPECT_EQ(p.iconSide, side);
            EXPECT_EQ(p.header.width, side);
            EXPECT_TRUE(p.hasMask);
            EXPECT_EQ(p.maskStatus, kStatusOk);
            EXPECT_EQ(p.maskHeader.bitsPerPixel, 2);
            const std::vector<uint8_t> rgba = render(aif, p, EpocView::Shown);
            ASSERT_EQ(rgba.size(), static_cast<size_t>(side * side * 4));
            for (int32_t y = 0; y < side; ++y) {
                for (int32_t x = 0; x < side; ++x) {
                    const uint8_t* px = rgba.data() + 4 * (y * side + x);
                    EXPECT_EQ(px[0], ((x + y) % 4) * 85) << x << "," << y;
                    EXPECT_EQ(px[3], x < side / 2 ? 255 : 0) << x << "," << y;
                }
            }
            // The mask alone, as a member of its own: black and white, opaque.
            const std::vector<uint8_t> mask = render(aif, p, EpocView::Mask);
            EXPECT_EQ(mask[0], 0);
            EXPECT_EQ(mask[4 * (side - 1)], 255);
            EXPECT_EQ(mask[3], 255);
        }
    }
}

// Masks as the system draws them: an 8-bit grey mask gives alpha levels,
// white opaque; 1-, 2- and 4-bit and colour masks are black where the image
// shows; a smaller mask is tiled; the polarity can be chosen.
TEST(EpocAif, MaskPolarityDepthsAndTiling) {
    struct Case {
        int32_t maskDepth;
        int32_t colourFlag;
        int32_t maskSide;
        MaskPolarity polarity;
        uint8_t alphaOfLevelZero;  // where the mask is black
    };
    const Case cases[] = {
        {1, 0, 8, MaskPolarity::Auto, 255},        {2, 0, 8, MaskPolarity::Auto, 255},
        {4, 0, 8, MaskPolarity::Auto, 255},        {8, 0, 8, MaskPolarity::Auto, 0},
        {8, 1, 8, MaskPolarity::Auto, 255},        {8, 0, 8, MaskPolarity::BlackOpaque, 255},
        {2, 0, 8, MaskPolarity::WhiteOpaque, 0},   {1, 0, 3, MaskPolarity::Auto, 255},
    };
    for (const Case& c : cases) {
        AifIcon icon;
        icon.image = greyBitmap(8, 8, 8, [](int32_t x, int32_t) { return x * 30; });
        // Black on the mask's first column, white elsewhere (a colour mask:
        // index 0 black, 255 white in the 256-colour palette).
        const uint32_t white = c.colourFlag == 1 ? 255u : (1u << c.maskDepth) - 1;
        icon.mask = greyBitmap(c.maskSide, c.maskSide, c.maskDepth,
                               [=](int32_t x, int32_t) { return x == 0 ? 0u : white; }, c.colourFlag);
        const Bytes aif = testing::writeAif(0x10001234, {}, {icon});
        Read read;
        readBytes(aif, read);
        ASSERT_EQ(read.file.pictures.size(), 1u);
        const std::vector<uint8_t> rgba = render(aif, read.file.pictures[0], EpocView::Shown, c.polarity);
        ASSERT_EQ(rgba.size(), 8u * 8 * 4);
        for (int32_t x = 0; x < 8; ++x) {
            const bool black = x % c.maskSide == 0;
            const uint8_t alpha = black ? c.alphaOfLevelZero : static_cast<uint8_t>(255 - c.alphaOfLevelZero);
            EXPECT_EQ(rgba[4 * static_cast<size_t>(8 * 5 + x) + 3], alpha)
                << "mask depth " << c.maskDepth << " side " << c.maskSide << " x " << x;
        }
    }
}

TEST(EpocAif, VersionTwoIconsFromItsMbm) {
    const Bytes resource = {0x6B, 0x4A, 0x1F, 0x10, 1, 2, 3};  // not read: three bytes past a word
    const Bytes aif = testing::writeAifVersion2(resource, {shapeIcon(24, 8), shapeIcon(32, 8)});
    Read read;
    readBytes(aif, read);
    EXPECT_EQ(read.file.kind, EpocKind::AifVersion2);
    ASSERT_EQ(read.file.pictures.size(), 2u);
    EXPECT_EQ(read.file.pictures[1].header.width, 32);
    EXPECT_EQ(read.file.pictures[1].maskHeader.bitsPerPixel, 8);
    // An 8-bit grey mask: white (255) opaque, black transparent.
    const std::vector<uint8_t> rgba = render(aif, read.file.pictures[1], EpocView::Shown);
    EXPECT_EQ(rgba[3], 0);
    EXPECT_EQ(rgba[4 * 31 + 3], 255);
}

TEST(EpocSketch, ShownOnItsWhiteAreaOrStoredAlone) {
    SketchSpec sketch;
    sketch.canvasWidth = 20;
    sketch.canvasHeight = 10;
    sketch.left = 3;
    sketch.top = 2;
    sketch.bitmap = greyBitmap(5, 4, 2, [](int32_t, int32_t) { return 0; });  // black
    const Bytes bytes = testing::writeSketch(sketch);
    Read read;
    readBytes(bytes, read);
    EXPECT_EQ(read.file.kind, EpocKind::Sketch);
    ASSERT_EQ(read.file.pictures.size(), 1u);
    const EpocPicture& p = read.file.pictures[0];
    EXPECT_TRUE(p.placed);
    EXPECT_EQ(p.magnificationX, 1000);
    uint32_t width = 0;
    const std::vector<uint8_t> shown = render(bytes, p, EpocView::Shown, MaskPolarity::Auto, &width);
    ASSERT_EQ(width, 20u);
    ASSERT_EQ(shown.size(), 20u * 10 * 4);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            const bool inside = x >= 3 && x < 8 && y >= 2 && y < 6;
            EXPECT_EQ(shown[4 * static_cast<size_t>(y * 20 + x)], inside ? 0 : 255) << x << "," << y;
            EXPECT_EQ(shown[4 * static_cast<size_t>(y * 20 + x) + 3], 255);
        }
    const std::vector<uint8_t> stored = render(bytes, p, EpocView::Stored, MaskPolarity::Auto, &width);
    EXPECT_EQ(width, 5u);
    EXPECT_EQ(stored.size(), 5u * 4 * 4);

    // A bitmap past the area's edge is cut; an area too large for any block is refused.
    sketch.left = 18;
    const Bytes edge = testing::writeSketch(sketch);
    Read atEdge;
    readBytes(edge, atEdge);
    const std::vector<uint8_t> cut = render(edge, atEdge.file.pictures[0], EpocView::Shown);
    EXPECT_EQ(cut[4 * (3 * 20 + 19)], 0);
    sketch.canvasWidth = sketch.canvasHeight = 65535;
    const Bytes huge = testing::writeSketch(sketch);
    Read big;
    readBytes(huge, big);
    RgbaPixels pixels;
    EXPECT_EQ(renderEpocPicture(memorySource(huge.data(), huge.size()), big.file.pictures[0], EpocView::Shown,
                                MaskPolarity::Auto, pixels),
              kStatusOutOfMemory);
}

TEST(EpocDocument, EmbeddedSketchesInOrderWithOffsetsFromTheirStores) {
    std::vector<SketchSpec> sketches(3);
    for (size_t i = 0; i < sketches.size(); ++i) {
        sketches[i].canvasWidth = static_cast<uint16_t>(10 + i);
        sketches[i].canvasHeight = 7;
        sketches[i].magnification = 994;
        sketches[i].bitmap = greyBitmap(static_cast<int32_t>(10 + i), 7, 2, [](int32_t x, int32_t) { return x % 4; });
    }
    const Bytes word = testing::writeDocument(0x1000007F, "Word.app", sketches);
    Read read;
    readBytes(word, read);
    EXPECT_EQ(read.file.kind, EpocKind::Other);
    EXPECT_STREQ(read.file.name, "an EPOC Word document");
    EXPECT_STREQ(read.file.appName, "Word.app");
    ASSERT_EQ(read.file.pictures.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const EpocPicture& p = read.file.pictures[i];
        EXPECT_EQ(p.header.width, static_cast<int32_t>(10 + i));
        EXPECT_GT(p.storeOffset, 0);
        EXPECT_EQ(p.magnificationX, 994);
        EXPECT_EQ(render(word, p, EpocView::Shown).size(), (10 + i) * 7 * 4);
    }
    // The same, in a file: the 64 KiB read window must not lose an object
    // whose dictionary straddles its end.
    std::vector<SketchSpec> many(1500, sketches[0]);
    many[0].bitmap = greyBitmap(200, 200, 8, [](int32_t x, int32_t y) { return (x ^ y) & 0xFF; });
    many[0].canvasWidth = many[0].canvasHeight = 200;
    const Bytes big = testing::writeDocument(0x1000007F, "Word.app", many);
    ASSERT_GT(big.size(), 3u * 64 * 1024);
    testing::TempFile file(big);
    EpocFile fromPath;
    ASSERT_EQ(readEpocFile(file.path(), fromPath), kStatusOk);
    EXPECT_EQ(fromPath.pictures.size(), many.size());
}

TEST(EpocNames, FromUidsAndTheApplicationIdStream) {
    struct Case {
        Bytes bytes;
        EpocKind kind;
        const char* name;
    };
    Bytes damaged = testing::writeDocument(0x1000007F, "Word.app", {});
    damaged[15] ^= 1;
    const Case cases[] = {
        {testing::writeDocument(0x1000007F, "Word.app", {}), EpocKind::Other, "an EPOC Word document"},
        {testing::writeDocument(0x10000088, "Sheet.app", {}), EpocKind::Other, "an EPOC Sheet document"},
        {testing::writeDocument(0x10009999, "Lunar.app", {}), EpocKind::Other, "an EPOC document of Lunar.app"},
        {damaged, EpocKind::Damaged, "a damaged EPOC file (its UID checksum does not hold)"},
        {testing::storeUids(0x10000037, 0x10000073, 0x10000168), EpocKind::Other,
         "an OPL module (compiled OPL, EPOC R5)"},
        {testing::storeUids(0x10000037, 0x10000039, 0), EpocKind::Other, "an EPOC font store (GDR)"},
        {testing::storeUids(0x10000050, 0x1000008A, 0), EpocKind::Other, "an OPL database"},
        {testing::storeUids(0x10003000, 0x1000006D, 0x10000419), EpocKind::Other, "an EPOC installation file (SIS)"},
        {testing::writeFileStore({}), EpocKind::Mbm, "an MBM file"},
        {Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!', '!', '!'}, EpocKind::NotEpoc, ""},
        {Bytes{0x37, 0, 0}, EpocKind::NotEpoc, ""},
    };
    for (const Case& c : cases) {
        Read read;
        readBytes(c.bytes, read);
        EXPECT_EQ(read.status, kStatusOk) << c.name;
        EXPECT_EQ(read.file.kind, c.kind) << c.name;
        EXPECT_STREQ(read.file.name, c.name);
        EXPECT_EQ(read.file.pictures.size(), 0u) << c.name;
    }
}

// Every fixture cut at every length, and every one of its bytes spoiled in
// turn: a status, never a crash or a read outside the bytes (the sanitizers
// watch), and every picture found still renders or fails with a status.
TEST(EpocHostileInput, CutAndSpoiledFixtures) {
    SketchSpec sketch;
    sketch.canvasWidth = 9;
    sketch.canvasHeight = 9;
    sketch.bitmap = greyBitmap(4, 4, 2, [](int32_t x, int32_t) { return x; });
    const std::vector<Bytes> fixtures = {
        testing::writeAif(0x10001111, {{1, "A", false}}, {shapeIcon(4, 2, 1)}),
        testing::writeAif(0x10001111, {{1, "A", true}}, {shapeIcon(4)}, true),
        testing::writeAifVersion2({1, 2}, {shapeIcon(4, 8)}),
        testing::writeSketch(sketch),
        testing::writeDocument(0x1000007F, "Word.app", {sketch}),
    };
    for (const Bytes& whole : fixtures) {
        for (size_t length = 0; length <= whole.size(); ++length) {
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            Read read;
            readBytes(cut, read);
            EXPECT_EQ(read.status, kStatusOk);
            for (size_t i = 0; i < read.file.pictures.size(); ++i) {
                RgbaPixels pixels;
                renderEpocPicture(memorySource(cut.data(), cut.size()), read.file.pictures[i], EpocView::Shown,
                                  MaskPolarity::Auto, pixels);
            }
        }
        for (size_t at = 0; at < whole.size(); ++at) {
            for (const uint8_t value : {uint8_t{0xFF}, uint8_t{0x7F}, uint8_t{0x00}}) {
                Bytes spoiled = whole;
                spoiled[at] = value;
                Read read;
                readBytes(spoiled, read);
                EXPECT_EQ(read.status, kStatusOk);
                for (size_t i = 0; i < read.file.pictures.size(); ++i) {
                    // A spoiled size can ask for a picture of a GiB from a few bytes (plain
                    // rows stored short read as black); those are left to the cut files.
                    const BitmapHeader& h = read.file.pictures[i].header;
                    if (int64_t{h.width} * h.height > 4096) continue;
                    RgbaPixels pixels;
                    renderEpocPicture(memorySource(spoiled.data(), spoiled.size()), read.file.pictures[i],
                                      EpocView::Shown, MaskPolarity::Auto, pixels);
                }
            }
        }
    }
}

}  // namespace
}  // namespace plakt
