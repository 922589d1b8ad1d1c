// What plakt-cli learns about an MBM file by reading it itself, through the
// module's reader (mbm/), besides the exports. Only for describing: the
// directory's size (so that bitmaps missing from a listing can be named as
// damaged), each bitmap's header for the listing's extra columns, and the
// reason a file could not be listed. Nothing here is extracted.
#pragma once

#include <cstdint>
#include <string>

#include "mbm/bitmap.h"

namespace plakt::cli {

struct DirectorySize {
    int32_t count = 0;          // bitmaps the file claims
    int32_t entriesInFile = 0;  // directory entries that actually lie in the file
};

bool readDirectorySize(const char* path, DirectorySize& size);

// The stored header of bitmap `index`, without loading its pixels.
bool readStoredHeader(const char* path, int32_t index, BitmapHeader& header);

// Why the file cannot be listed, in words: "not found", "not an MBM file", ...
std::string describeUnlistableFile(const char* path);

// "none", "rle-byte", ... "rle-32bit-alpha"; "unknown-N" for other codes.
std::string codingName(int32_t compression);

// "colour" or "grey", as the converter will treat the pixels; "unknown" for
// depths it does not decode.
const char* paletteKind(int32_t bitsPerPixel, int32_t colourFlag);

}  // namespace plakt::cli
