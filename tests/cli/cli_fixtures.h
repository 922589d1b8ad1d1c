// Fixtures and checks shared by the plakt-cli tests: files placed with a
// fixed time, what the module itself makes of a member, and PNG reading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mbm_writer/mbm_writer.h"
#include "tests/cli/cli_run.h"

namespace plakt::cli_test {

inline constexpr long long kFixtureTime = 1700000000;  // 2023-11-14 22:13:20 UTC

// Writes `bytes` as `dir`/`name` (folders on the way made) with a fixed modification time.
std::string placeFixture(const TempDir& dir, const std::string& name, const testing::Bytes& bytes);

// What the module returns from GetFile for bitmap `index` of `path`.
testing::Bytes moduleImage(const std::string& path, int32_t index);

// A PNG decoded into top-down rows of RGBA (alpha 255 where the file has none).
struct PngPixels {
    uint32_t width = 0;
    uint32_t height = 0;
    bool hasAlpha = false;
    std::vector<uint8_t> rgba;
};
bool readPng(const std::string& path, PngPixels& png);

// The colour of pixel (x, y) of a module BMP image (bottom-up, 24-bit), as RGB.
std::vector<uint8_t> bmpPixel(const testing::Bytes& bmp, uint32_t x, uint32_t y);

// Three bitmaps; bitmap 1's run-length data is cut short, so it cannot decode.
testing::Bytes fileWithDamagedBitmapOne();

}  // namespace plakt::cli_test
