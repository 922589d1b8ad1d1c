// What the writing commands (bmconv, create, rebuild) share: the MBM file and
// its C++ header of bitmap ids written atomically, twips from a picture's
// resolution, and pictures made into stored bitmaps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/picture_input.h"
#include "image/pixel_packing.h"
#include "mbm/mbm_writing.h"

namespace plakt::cli {

// The outcome of one output file, for the command's message.
enum class WriteOutcome { Written, Exists, Failed };

// Writes `bitmaps` in `layout` to `path` under a temporary name and renames
// it into place when complete. Without `replace` an existing file is left
// alone (Exists). `reason` says why on Failed.
WriteOutcome writeMbmFile(const std::string& path, MbmLayout layout, const std::vector<StoredBitmap>& bitmaps,
                          bool replace, std::string& reason);

// The C++ header of bitmap ids for `mbmPath` with one id per name:
//   enum TMbmStem { EMbmStemName0, EMbmStemName1, ... };
// where Stem is the MBM file's name without folder and extension and each
// Name a bitmap's, both with the first letter upper-case and the rest lower.
std::string mbgText(const std::string& mbmPath, const std::vector<std::string>& names);

WriteOutcome writeTextFile(const std::string& path, const std::string& text, bool replace, std::string& reason);

// A side in twips from pixels and pixels per metre, as the converter
// computes it: pixels x 1440000 / 254 / perMetre (0 without a resolution).
int32_t twipsOf(uint32_t pixels, int32_t perMetre);

// The file name of `path` without its folder and its last extension.
std::string stemOf(const std::string& path);

// Packs `picture` in `mode` by `rule` and stores it as `storeAs` says, with
// the mode's own coding. The picture's pixels are released once packed, so
// that the coded data can take their memory. False with the library's reason.
bool storePicture(Picture& picture, PixelMode mode, ColourRule rule, const PaletteCells* palette256,
                  StoreAs storeAs, StoredBitmap& stored, uint64_t& changedPixels, std::string& reason);

}  // namespace plakt::cli
