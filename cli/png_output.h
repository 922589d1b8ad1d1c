// Converting the module's BMP output into a PNG file (native build, libpng).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace plakt::cli {

// False in builds without libpng.
bool pngAvailable();

// Writes the 24-bit bottom-up BMP image `bmp` (`size` bytes, as GetFile
// returns it) to `file` as an 8-bit RGB PNG. On failure returns false with
// the reason in `reason`.
bool writePngFromBmp(const uint8_t* bmp, size_t size, std::FILE* file, std::string& reason);

}  // namespace plakt::cli
