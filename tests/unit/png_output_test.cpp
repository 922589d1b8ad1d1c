// plakt-cli's PNG writer over rows pulled twice: the first pull only looks
// and stops once every smaller form is ruled out, the second writes the
// bands as they come; the file is the one the whole picture gives; a pull
// that fails, in either pass, fails the writing with its reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/png_output.h"

namespace plakt::cli {
namespace {

// A picture of `width` x `height`, its pixels from `pixel(x, y, rgba)`.
template <typename Pixel>
RgbaImage picture(uint32_t width, uint32_t height, Pixel pixel) {
    RgbaImage image;
    image.width = width;
    image.height = height;
    // Rows lie back to back with no slack, so row y starts at y * width * 4; BandedPull finds a
    // band's first byte that way.
    image.rgba.resize(size_t{width} * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) pixel(x, y, &image.rgba[(size_t{y} * width + x) * 4]);
    return image;
}

// The picture's rows in bands of `band` rows; counts the bands each pull
// hands over, and fails pull `failingPull` (from 1) at band `failingBand`.
struct BandedPull {
    // With failPull 0 no pull fails: bandsHanded holds at least one count by the time it is
    // compared with failingPull.
    BandedPull(const RgbaImage& picture, uint32_t rowsABand, int failPull = 0, uint32_t failBand = 0)
        : image(picture), band(rowsABand), failingPull(failPull), failingBand(failBand) {}

    // Held by reference, so the picture must outlive this object and every pull it makes.
    const RgbaImage& image;
    uint32_t band;
    int failingPull;
    uint32_t failingBand;
    // One count per call of the pull, in call order: the bands that call handed to the taker.
    std::vector<uint32_t> bandsHanded;

    // The returned pull captures this object, so the object must outlive every use of the pull.
    RgbaPull pull() {
        return [this](const RgbaTaker& take, std::string& reason) {
            bandsHanded.push_back(0);
            for (uint32_t first = 0; first < image.height; first += band) {
                // Checked before the band is counted, so failingBand is the number of bands this
                // pull has already handed over. With 16 rows in bands of 4, failBand 3 hands rows
                // 0, 4 and 8, then fails before row 12; failBand 0 hands nothing.
                if (static_cast<int>(bandsHanded.size()) == failingPull && bandsHanded.back() == failingBand) {
                    reason = "the rows failed";
                    return false;
                }
                ++bandsHanded.back();
                // The last band may be short: 50 rows in bands of 7 give seven full bands and then
                // one of a single row, starting at row 49.
                const uint32_t count = std::min(band, image.height - first);
                const BandTaken taken = take(RgbaBand{&image.rgba[size_t{first} * image.width * 4], first, count}, reason);
                // Failed ends this pull with false; Enough ends it early with true, which is how
                // the first pass stops once it has seen enough.
                if (taken == BandTaken::Failed) return false;
                if (taken == BandTaken::Enough) return true;
            }
            return true;
        };
    }
};

// Returns whatever the writer left in the file, whether or not it succeeded, and reports success
// through ok.
std::vector<uint8_t> written(const std::function<bool(std::FILE*, std::string&)>& write, bool& ok, std::string& reason) {
    std::FILE* file = std::tmpfile();
    ok = write(file, reason);
    std::vector<uint8_t> bytes;
    // Back to the start, so the bytes just written can be read out.
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
    return bytes;
}

TEST(PngOutput, TwoPullsWriteTheWholePicturesFileAndTheFirstStopsWhenSettled) {
    if (!pngAvailable()) GTEST_SKIP() << "no libpng in this build";
    struct Case {
        const char* name;
        RgbaImage image;
        // When false, the first pull is expected to stop before the last band, because alpha in
        // the first rows already rules out every smaller form.
        bool firstPullWhole;  // no band rules out every smaller form before the end
    };
    const std::vector<Case> cases = {
        {"grey levels", picture(37, 50, [](uint32_t x, uint32_t y, uint8_t* p) { p[0] = p[1] = p[2] = static_cast<uint8_t>(x * y); p[3] = 255; }), true},
        {"a few colours with alpha", picture(20, 41, [](uint32_t x, uint32_t, uint8_t* p) { p[0] = static_cast<uint8_t>(x % 3 * 80); p[1] = 9; p[2] = 0; p[3] = static_cast<uint8_t>(x % 2 * 255); }), true},
        {"opaque colours", picture(64, 40, [](uint32_t x, uint32_t y, uint8_t* p) { p[0] = static_cast<uint8_t>(x); p[1] = static_cast<uint8_t>(y * 5); p[2] = static_cast<uint8_t>(x ^ y); p[3] = 255; }), true},
        {"colours with alpha from the first rows", picture(64, 40, [](uint32_t x, uint32_t y, uint8_t* p) { p[0] = static_cast<uint8_t>(x * 4); p[1] = static_cast<uint8_t>(y * 6); p[2] = static_cast<uint8_t>(x + y); p[3] = static_cast<uint8_t>(x); }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool wholeOk = false;
        std::string reason;
        // The file written from the whole picture at once, against which every banded writing is
        // compared.
        const std::vector<uint8_t> whole = written([&](std::FILE* f, std::string& r) { return writeRgbaPng(c.image, f, r); }, wholeOk, reason);
        ASSERT_TRUE(wholeOk) << reason;
        // Bands of 1000 rows exceed every height here, so each pull hands over the picture as a
        // single band.
        for (const uint32_t band : {1u, 7u, 1000u}) {
            SCOPED_TRACE(band);
            BandedPull rows(c.image, band);
            bool ok = false;
            const std::vector<uint8_t> banded = written(
                [&](std::FILE* f, std::string& r) { return writeRgbaPng(c.image.width, c.image.height, rows.pull(), f, r); },
                ok, reason);
            ASSERT_TRUE(ok) << reason;
            EXPECT_EQ(banded, whole);
            // Ceiling division: 50 rows in bands of 7 give 8 bands.
            const uint32_t bands = (c.image.height + band - 1) / band;
            // Exactly two pulls: one that only looks, and one that writes.
            ASSERT_EQ(rows.bandsHanded.size(), 2u);
            EXPECT_EQ(rows.bandsHanded[1], bands);
            // With one band there is nothing left to skip, so even the early-stopping case hands
            // over that one band.
            if (c.firstPullWhole || bands == 1) {
                EXPECT_EQ(rows.bandsHanded[0], bands);
            } else {
                EXPECT_LT(rows.bandsHanded[0], bands);
            }
        }
    }
}

TEST(PngOutput, APullThatFailsFailsTheWriting) {
    if (!pngAvailable()) GTEST_SKIP() << "no libpng in this build";
    const RgbaImage image = picture(16, 16, [](uint32_t x, uint32_t y, uint8_t* p) { p[0] = static_cast<uint8_t>(x); p[1] = static_cast<uint8_t>(y); p[2] = 3; p[3] = 255; });
    for (const int pull : {1, 2}) {
        for (const uint32_t atBand : {0u, 3u}) {
            SCOPED_TRACE(std::to_string(pull) + " " + std::to_string(atBand));
            // 16 rows in bands of 4 make four bands; atBand 0 fails before the first band, 3
            // before the last.
            BandedPull rows(image, 4, pull, atBand);
            bool ok = true;
            std::string reason;
            written([&](std::FILE* f, std::string& r) { return writeRgbaPng(16, 16, rows.pull(), f, r); }, ok, reason);
            EXPECT_FALSE(ok);
            EXPECT_EQ(reason, "the rows failed");
            // A failure in the first pull leaves no second pull, so the number of pulls equals the
            // pull that failed.
            EXPECT_EQ(rows.bandsHanded.size(), static_cast<size_t>(pull));
        }
    }
}

}  // namespace
}  // namespace plakt::cli
