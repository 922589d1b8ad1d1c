// What plakt-cli learns about an MBM file by reading it itself through the
// core library (mbm/, image/), besides the module's exports. Only for
// describing: the file's layout and directory size, each bitmap's stored
// header (for the listing's columns, alpha and mask pairing), the sentence
// for a file that cannot be read, and the shape of the module's BMP image.
// Every call into the core for describing is in this file; pixels are in
// bitmap_pixels.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plakt::cli {

struct FileFacts {
    int32_t status = 0;         // the core's status; 0 when the fields below hold
    const char* layout = "";    // "file-store" or "rom-image"
    int32_t count = 0;          // bitmaps the directory claims
    int32_t entriesInFile = 0;  // directory entries that actually lie in the file
};

// `path` in the form the core opens (see modulePathOf).
FileFacts describeFile(const char* path);

// True when the core could not open the file at all: the system knows why.
bool couldNotOpen(const FileFacts& facts);

// Why a file that opens is not a readable MBM file, in words, from the
// core's status and the file's first bytes (`start`, `got` of them) and size:
// "empty file", "file too short (6 bytes)", "not an MBM file (it starts with
// 68 65 6c 6c)", or the core's sentence for its status.
std::string unreadableReason(const FileFacts& facts, const uint8_t* start, size_t got, int64_t size);

enum class AlphaKind { None, Straight, Premultiplied };

// A bitmap as its stored header describes it, without its pixels.
struct MemberFacts {
    bool known = false;        // the header could be read
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    const char* palette = "";  // "colour" or "grey" as the converter treats the pixels; "unknown"
    std::string coding;        // "none", "rle-byte", ... "rle-32bit-alpha"; "unknown-N"
    AlphaKind alpha = AlphaKind::None;
    bool greyLevels = false;   // 1, 2, 4 or 8 bits of grey: the form of a mask
    bool imageFits = false;    // the module's BMP image of it can exist
    uint32_t imageSize = 0;    //   and holds this many bytes
};

// The bitmaps `indices` of the file, in that order, from one opening of it;
// `known` is false for those whose header cannot be read.
std::vector<MemberFacts> describeMembers(const char* path, const std::vector<int32_t>& indices);

// "none", "alpha" or "premultiplied".
const char* alphaName(AlphaKind alpha);

// Where the pixels of a 24-bit bottom-up BMP image lie, as the module writes it.
struct ImageShape {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;       // bytes per row, padded to 4
    uint32_t pixelOffset = 0;  // the bottom row's first byte
};

// Checks that `bmp` (`size` bytes) is such an image and announces `size` as
// its own; false with the reason otherwise.
bool readImageShape(const uint8_t* bmp, size_t size, ImageShape& shape, std::string& reason);

}  // namespace plakt::cli
