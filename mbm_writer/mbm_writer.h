// A writer of MBM files in both layouts, and encoders for the six run-length
// codings, so that fixtures are made from a readable recipe in the test
// itself. Used by the tests, the fuzz seed recipe, the benchmarks and the
// maker of the bundled samples (samples/, which ship); never by the module
// or plakt-cli.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plakt::testing {

using Bytes = std::vector<uint8_t>;

struct BitmapSpec {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 8;
    int32_t colourFlag = 0;
    int32_t compression = 0;
    Bytes data;  // the stored pixel data: plain scanlines or coded bytes

    // Header fields that are normally derived; set them to make damaged records.
    std::optional<int32_t> bitmapSize;    // default: 40 + data size
    std::optional<int32_t> headerLength;  // default: 40
    int32_t twipsWidth = 0;
    int32_t twipsHeight = 0;
    int32_t paletteEntries = 0;
};

// File-store layout: the 20-byte header, the records, then the directory.
Bytes writeFileStore(const std::vector<BitmapSpec>& bitmaps);
// ROM-image layout: UID, count, directory, then 68-byte-headed records.
Bytes writeRomImage(const std::vector<BitmapSpec>& bitmaps);

// The 40 header bytes of one bitmap as the writer stores them.
Bytes encodeHeader(const BitmapSpec& recipe);

// Row length of the plain scanline layout (same rule as the reader's).
int64_t strideOf(int32_t width, int32_t bitsPerPixel);

// Codes `plain` with a run-length coding so that decoding gives it back
// (coding 5 keeps three of every four bytes; coding 2 keeps the low 12 bits
// of every word), with the library's encoders (mbm/run_length_encode.h),
// keeping the coding whatever its size.
Bytes encodeRunLength(int32_t coding, const Bytes& plain);

// What decoding encodeRunLength(coding, plain) gives back: `plain` with the
// top four bits of every word cleared (coding 2), every fourth byte 0xFF
// (coding 5), and an odd last byte 0xFF (codings 2 and 3).
Bytes decodedForm(int32_t coding, const Bytes& plain);

// A bitmap holding `plain` scanlines, stored as they are (coding 0) or coded.
BitmapSpec bitmapFromPlain(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t colourFlag,
                           int32_t compression, const Bytes& plain);

// A bitmap with deterministic plain content: a gradient with noise and flat
// patches, `seed` varying it. Optionally coded.
BitmapSpec makeBitmap(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t colourFlag,
                      int32_t compression = 0, uint32_t seed = 1);
// Plain scanlines with that content.
Bytes makePlainPixels(int32_t width, int32_t height, int32_t bitsPerPixel, uint32_t seed);

void writeFileBytes(const std::string& path, const Bytes& bytes);
Bytes readFileBytes(const std::string& path);

}  // namespace plakt::testing
