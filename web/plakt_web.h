// The page's view of an MBM file, built on the library (plakt/plakt.h) and
// on plakt-cli's reading, mask and PNG code, so that the page shows and
// saves exactly what `plakt-cli extract --png [--masks]` writes. Native and
// WebAssembly builds share it: the benchmark runs the same code on both.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/mbm_input.h"
#include "mbm/epoc_file.h"

namespace plakt::web {

// An MBM file, or an EPOC file whose pictures plakt-cli extracts (AIF icons
// with their masks, Sketch documents and the sketches inside documents).
struct FileView {
    bool readable = false;
    std::string reason;          // why not, in words
    const char* layout = "";     // "file-store" or "rom-image"; EPOC files: "aif", "aif-version-2", "sketch", "epoc-document"
    std::string kind;            // EPOC files: what the file is, in words ("an AIF file (EPOC R5)")
    int32_t count = 0;           // bitmaps the directory claims (EPOC files: pictures found)
    int32_t listable = 0;        // of them, with a directory entry inside the file (EPOC files: pictures kept)
    std::vector<cli::MemberInfo> members;  // bitmaps 0 .. listable - 1 (EPOC files: each picture's stored bitmap)
    std::vector<int32_t> maskOf;    // per member: the bitmap it is the mask of, or -1
    std::vector<int32_t> maskFor;   // per member: its mask (as --masks pairs them), or -1
    std::shared_ptr<cli::MbmInput> mbm;     // MBM files: open for the view's reads
    std::shared_ptr<const EpocFile> epoc;   // EPOC files: where the pictures lie
};

FileView describeFile(const char* path);

// A picture as the page shows it: top row first, red, green, blue, alpha.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

// Member `index` as `extract --png` gives its pixels, or with `mask` (>= 0)
// as `--png --masks` does with that bitmap as its mask. False with the
// reason: the library's sentence for a damaged bitmap.
bool readPicture(const char* path, const FileView& view, int32_t index, int32_t mask, Picture& picture,
                 std::string& reason);

// The picture shrunk by a whole factor to fit `side` x `side` (each pixel the
// mean of its box, colours weighted by their alpha); unchanged when it fits.
Picture shrinkToFit(const Picture& picture, uint32_t side);

// The PNG file `extract --png` (with `mask`, `--png --masks`) writes for
// member `index`, byte for byte.
bool writePng(const char* path, const FileView& view, int32_t index, int32_t mask, std::vector<uint8_t>& png,
              std::string& reason);

// Reads every listable member's full picture as the gallery shows it (an
// image with its mask, a mask on its own); returns how many could be read.
// What the page's decoding costs, for the benchmark.
int32_t readEveryPicture(const char* path);

}  // namespace plakt::web
