// Which bitmaps of a file serve as masks of the image before them, as
// --masks pairs them, and how a mask's levels become an image's alpha;
// shared by plakt-cli and the page, so that both give every image the same
// alpha.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "cli/mbm_input.h"
#include "cli/png_output.h"

namespace plakt::cli {

// A mask's grey levels, one byte per pixel, top row first (the page reads
// masks whole).
struct MaskLevels {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> levels;
};

// Walking the whole file (`all`: every listable bitmap, from bitmap 0) a
// bitmap that is not itself a mask takes the next one when it fits, so that
// the pairs are the same whichever members are chosen. Returns the indices
// of the masks. A mask of an image of its own grey depth must hold only
// black and white: its rows are pulled to see.
std::set<int32_t> pairMasks(MbmInput& mbm, const std::vector<MemberInfo>& all);

// Whether a mask's white shows the image, as the system draws masks: an
// 8-bit grey mask holds alpha levels (white opaque); masks of 1, 2 or 4
// bits are black where the image shows.
bool drawnWhiteOpaque(const MemberFacts& mask);

// The mask's levels as the image's alpha: a smaller mask is tiled from the
// top left, as the system draws it, a larger one cut. `inverted`: black
// shows the image.
void applyMask(RgbaImage& image, const MaskLevels& mask, bool inverted);

}  // namespace plakt::cli
