// Images with alpha made from what the module and the core give: a module
// image with the grey levels of its mask, and premultiplied colours made
// straight, as PNG wants them.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/bitmap_pixels.h"
#include "cli/reading_side.h"

namespace plakt::cli {

// Divides each colour by its alpha: premultiplied to straight alpha. Pixels
// with alpha 0 become black; channels above their alpha (not validly
// premultiplied) are held at 255.
void straightenAlpha(RgbaImage& image);

// The module's image `bmp` (of `shape`) with the grey `levels` of its mask
// (one byte per pixel, top row first, the image's size) as alpha. An 8-bit
// mask holds alpha levels: white opaque, black transparent. A 1-bit mask is
// drawn inverted, as Symbian draws icon masks of that depth: black opaque,
// white transparent (`oneBitMask`).
RgbaImage withMask(const uint8_t* bmp, const ImageShape& shape, const std::vector<uint8_t>& levels, bool oneBitMask);

}  // namespace plakt::cli
