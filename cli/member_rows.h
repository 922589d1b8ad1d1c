// A member's pixels as plakt-cli takes them from the library: rows pulled a
// band at a time (about 1 MiB, at least one row), and a mask's grey levels
// whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/png_output.h"
#include "plakt/plakt.h"

namespace plakt::cli {

// Rows of one band: `count` rows of `rowBytes` bytes at `rows`, the first of
// them image row `first` (counted from the top). BmpBgr bands lie bottom-up.
struct RowBand {
    const uint8_t* rows = nullptr;
    uint32_t count = 0;
    uint32_t first = 0;
    uint64_t rowBytes = 0;
};

// Pulls every row of bitmap `index` in `format` and hands each band to
// `take`, which returns false (with its reason) to stop. `status` receives
// the library's status (kStatusOk also when `take` stopped). False when the
// rows could not all be taken.
bool pullRows(Archive& archive, int32_t index, RowFormat format,
              const std::function<bool(const RowBand&, std::string&)>& take, Status& status, std::string& reason);

// Bitmap `index` as grey levels, one byte per pixel, top row first (1-bit:
// 0 or 255). False with the reason when it cannot be read or has no pixels.
bool readGreyLevels(Archive& archive, int32_t index, uint32_t& width, uint32_t& height, std::vector<uint8_t>& levels,
                    std::string& reason);

// Every row of bitmap `index` (described by `facts`) as one image of RGBA
// rows: straight alpha, 255 where the bitmap has none. False when the rows
// could not all be read: `status` then holds the library's status
// (kStatusOk: `reason` says what else failed).
bool readRgbaImage(Archive& archive, int32_t index, const MemberFacts& facts, RgbaImage& image, Status& status,
                   std::string& reason);

}  // namespace plakt::cli
