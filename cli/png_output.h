// PNG files written a row at a time as the library hands rows out (native
// build, libpng): 8-bit RGB, or RGBA with straight alpha.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace plakt::cli {

// False in builds without libpng.
bool pngAvailable();

struct PngState;

// One PNG being written to an open file: start, `height` rows, finish.
class PngRows {
public:
    PngRows() = default;
    ~PngRows();
    PngRows(const PngRows&) = delete;
    PngRows& operator=(const PngRows&) = delete;

    // Writes the header of an image of `width` x `height` pixels, 3 bytes a
    // pixel (red, green, blue) or with `alpha` 4. False with the reason when
    // it cannot (an image without pixels, a build without libpng).
    bool start(std::FILE* file, uint32_t width, uint32_t height, bool alpha, std::string& reason);
    // The next row, top row first.
    bool writeRow(const uint8_t* row, std::string& reason);
    // After the last row.
    bool finish(std::string& reason);

private:
    PngState* state_ = nullptr;
};

}  // namespace plakt::cli
