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
// (one byte per pixel, top row first, `maskWidth` x `maskHeight`) as alpha:
// a smaller mask is tiled from the top left, as the system draws it, a
// larger one cut. Not `inverted`, the levels are alpha: white opaque, black
// transparent; `inverted`, as icon files store masks of 1, 2 or 4 bits:
// black where the image shows, white where it is transparent.
RgbaImage withMask(const uint8_t* bmp, const ImageShape& shape, const std::vector<uint8_t>& levels,
                   uint32_t maskWidth, uint32_t maskHeight, bool inverted);

}  // namespace plakt::cli
