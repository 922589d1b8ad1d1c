// A member's pixels as plakt-cli takes them from the library: rows pulled a
// band at a time (about 1 MiB, at least one row); RGBA rows for PNG, with a
// mask's grey levels pulled beside them as alpha; a mask's levels whole for
// the page.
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
// The band's memory is the pull's own: a taker may change it in place.
struct RowBand {
    uint8_t* rows = nullptr;
    uint32_t count = 0;
    uint32_t first = 0;
    uint64_t rowBytes = 0;
};

// Starts a walk over a bitmap's rows in `format`: startRows of a member, or
// startRowsAt of a record inside another file.
using RowsStarter = std::function<Status(RowFormat format, Rows*& rows)>;
RowsStarter memberRows(Archive& archive, int32_t index);
RowsStarter recordRows(Archive& archive, int64_t recordOffset);

// Pulls every row of the bitmap in `format` and hands each band to `take`,
// which returns false (with its reason) to stop. `status` receives the
// library's status (kStatusOk also when `take` stopped). False when the
// rows could not all be taken.
bool pullRows(const RowsStarter& start, RowFormat format, const std::function<bool(const RowBand&, std::string&)>& take,
              Status& status, std::string& reason);
bool pullRows(Archive& archive, int32_t index, RowFormat format,
              const std::function<bool(const RowBand&, std::string&)>& take, Status& status, std::string& reason);

// Why bitmap `index` cannot serve as a mask (it cannot be read, has no
// pixels, or its plain data stops short of its rows); empty when it can.
// Its data is walked to the end.
std::string maskProblem(Archive& archive, int32_t index);

// Pulls every row of bitmap `index` as grey levels, one byte per pixel (1-bit:
// 0 or 255), after the checks of maskProblem that its header shows; `take`
// as for pullRows. False with the reason when the rows could not all be
// taken.
bool pullGreyRows(Archive& archive, int32_t index, const std::function<bool(const RowBand&, std::string&)>& take,
                  std::string& reason);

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

// A mask to put as alpha on an image's rows, pulled beside them (from an
// archive of its own when it is in the image's file: one row reader an
// archive). A pixel's level is its green level (the Grey rows), or with
// `luminance` its luminance, as EPOC pictures take it; both are a grey
// pixel's own level. `inverted`: black shows the image.
struct MaskSource {
    RowsStarter rows;
    bool inverted = false;
    bool luminance = false;
};

// The `width` x `height` RGBA rows of a bitmap, each pull a new walk over
// them, for writeRgbaPng: straight alpha, 255 where the bitmap has none or
// when `opaque`. With a mask, image row y takes the levels of mask row
// y % its height as alpha (pixel x those of mask pixel x % its width):
// tiled from the top left when the mask is smaller than the image, cut when
// larger, as the system draws masks. Rows of another size than `width` x
// `height` fail with kStatusFileChanged. `status` receives the library's
// status of a walk that failed (the image's or the mask's).
RgbaPull bitmapRgbaRows(const RowsStarter& rows, uint32_t width, uint32_t height, bool opaque, Status& status,
                        const MaskSource* mask = nullptr);

// Puts a row of mask levels (`maskWidth` of them, repeated across) as the
// alpha of `width` RGBA pixels.
void applyMaskRow(uint8_t* rgba, uint32_t width, const uint8_t* levels, uint32_t maskWidth, bool inverted);

}  // namespace plakt::cli
