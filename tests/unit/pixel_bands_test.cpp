// Pixels packed a band of rows at a time give the bytes and counts of the
// whole picture packed at once, in every mode under both rules, with bands
// of any height; transparency found band by band likewise.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "image/palettes.h"
#include "image/pixel_packing.h"
#include "mbm_writer/mbm_writer.h"

namespace plakt {
namespace {

using Bytes = std::vector<uint8_t>;

// 37 x 11 pixels (odd width: every mode pads) of any colour, with the
// converter's two greys and alpha below 255 here and there, and 8 bytes of
// slack after each row (rows `rowBytes` apart).
constexpr uint32_t kW = 37, kH = 11;
constexpr size_t kRowBytes = kW * 4 + 8;

Bytes picture() {
    const Bytes plain = testing::makePlainPixels(kW, kH, 32, 7);
    Bytes rgba(kRowBytes * kH, 0xEE);
    for (uint32_t y = 0; y < kH; ++y) std::memcpy(rgba.data() + y * kRowBytes, plain.data() + y * kW * 4, kW * 4);
    for (size_t i = 0; i < rgba.size(); i += 28) rgba[i] = rgba[i + 1] = rgba[i + 2] = i % 56 == 0 ? 128 : 192;
    return rgba;
}

TEST(PixelBands, PackAsTheWholePicture) {
    const Bytes rgba = picture();
    const RgbaPixels whole{rgba.data(), kW, kH, kRowBytes};
    const PixelMode modes[] = {PixelMode::Grey1,    PixelMode::Grey2,    PixelMode::Grey4,    PixelMode::Grey8,
                               PixelMode::Colour4,  PixelMode::Colour8,  PixelMode::Colour12, PixelMode::Colour16,
                               PixelMode::Colour24, PixelMode::Colour32, PixelMode::Colour32Alpha};
    PaletteCells custom;
    buildPaletteCells(Palette16.data(), Palette16.size(), custom);  // a -p palette of other colours
    for (const PixelMode mode : modes) {
        for (const ColourRule rule : {ColourRule::Kept, ColourRule::Converter}) {
            const PaletteCells* palette = rule == ColourRule::Converter ? &custom : nullptr;
            SCOPED_TRACE(std::string(modeName(mode)) + (palette != nullptr ? " converter" : " kept"));
            ByteBuffer lines;
            size_t bytes = 0;
            uint64_t changed = 0;
            ASSERT_EQ(packPixels(whole, mode, rule, palette, lines, bytes, changed), kStatusOk);
            const Bytes expected(lines.data(), lines.data() + bytes);
            std::unique_ptr<PixelPacker> packer(new PixelPacker);
            ASSERT_EQ(preparePixelPacker(*packer, kW, mode, rule, palette), kStatusOk);
            ASSERT_EQ(packer->scanlineStride * kH, bytes);
            for (const uint32_t band : {1u, 3u, 4u, kH}) {
                Bytes banded(bytes, 0);
                uint64_t bandChanged = 0;
                for (uint32_t y = 0; y < kH; y += band) {
                    const uint32_t rows = kH - y < band ? kH - y : band;
                    ASSERT_EQ(packPixelRows(*packer, RgbaPixels{rgba.data() + y * kRowBytes, kW, rows, kRowBytes},
                                            banded.data() + y * packer->scanlineStride, bandChanged),
                              kStatusOk);
                }
                EXPECT_EQ(banded, expected) << "bands of " << band;
                EXPECT_EQ(bandChanged, changed) << "bands of " << band;
            }
            if (modeBitsPerPixel(mode) == 32) {
                // Where the pixels lie: rows adjacent, packed over themselves.
                Bytes inPlace;
                for (uint32_t y = 0; y < kH; ++y)
                    inPlace.insert(inPlace.end(), rgba.begin() + y * kRowBytes, rgba.begin() + y * kRowBytes + kW * 4);
                uint64_t inPlaceChanged = 0;
                ASSERT_EQ(packPixelRows(*packer, RgbaPixels{inPlace.data(), kW, kH, kW * 4}, inPlace.data(), inPlaceChanged),
                          kStatusOk);
                EXPECT_EQ(inPlace, expected);
                EXPECT_EQ(inPlaceChanged, changed);
            }
        }
    }
}

TEST(PixelBands, RefuseWhatDoesNotFit) {
    std::unique_ptr<PixelPacker> packer(new PixelPacker);
    EXPECT_EQ(preparePixelPacker(*packer, 0, PixelMode::Colour24, ColourRule::Kept, nullptr), kStatusBadArgument);
    // A scanline past the 1 GiB limit.
    EXPECT_EQ(preparePixelPacker(*packer, 0x20000000, PixelMode::Colour32, ColourRule::Kept, nullptr),
              kStatusOutOfMemory);
    ASSERT_EQ(preparePixelPacker(*packer, kW, PixelMode::Colour24, ColourRule::Kept, nullptr), kStatusOk);
    const Bytes rgba = picture();
    Bytes lines(packer->scanlineStride * kH);
    uint64_t changed = 0;
    EXPECT_EQ(packPixelRows(*packer, RgbaPixels{rgba.data(), kW - 1, kH, kRowBytes}, lines.data(), changed),
              kStatusBadArgument);
}

TEST(PixelBands, TransparencyInAnyRow) {
    Bytes rgba = picture();
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) rgba[y * kRowBytes + 4 * x + 3] = 255;
    EXPECT_FALSE(anyTransparent(RgbaPixels{rgba.data(), kW, kH, kRowBytes}));
    // The slack after a row is not a pixel.
    EXPECT_EQ(rgba[kW * 4 + 3], 0xEE);
    for (const uint32_t y : {0u, 5u, kH - 1}) {
        for (const uint32_t x : {0u, kW - 1}) {
            Bytes one = rgba;
            one[y * kRowBytes + 4 * x + 3] = 254;
            EXPECT_TRUE(anyTransparent(RgbaPixels{one.data(), kW, kH, kRowBytes})) << x << "," << y;
            EXPECT_TRUE(anyTransparent(RgbaPixels{one.data() + y * kRowBytes, kW, 1, kRowBytes})) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace plakt
