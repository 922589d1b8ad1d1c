// An input file made ready for the module and the core: the path in the form
// they open, its layout and directory size, or the reason in words why it
// cannot be read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/input_files.h"
#include "cli/reading_side.h"

namespace plakt::cli {

struct MbmInput {
    std::string modulePath;  // as the module and the core open it
    FileFacts facts;
    int32_t listable = 0;    // bitmaps with a directory entry inside the file
};

// False with the reason when the file cannot be read or holds no bitmaps.
bool openMbmInput(const InputFile& input, MbmInput& mbm, std::string& reason);

// A directory that claims more bitmaps than the file has room for: "the
// directory claims 268435511 bitmaps, and the file holds entries for 4 of
// them (it is cut short)".
std::string cutShortDirectory(const MbmInput& mbm);

// "bitmap 4" or "bitmaps 4 to 9".
std::string bitmapRange(int32_t first, int32_t last);

// The ascending `indices` as runs of neighbours, each in the words of
// bitmapRange: a damaged directory can spoil thousands of bitmaps at once,
// and they get one line.
std::vector<std::string> bitmapRuns(const std::vector<int32_t>& indices);

}  // namespace plakt::cli
