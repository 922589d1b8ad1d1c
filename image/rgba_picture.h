// Pictures with transparency, four bytes a pixel (red, green, blue, straight
// alpha), top row first: an image with its mask, and a Sketch as its
// application shows it (the stored bitmap at its place on a white area).
#pragma once

#include <cstdint>

#include "mbm/bitmap.h"
#include "mbm/byte_buffer.h"
#include "mbm/byte_source.h"
#include "mbm/epoc_file.h"
#include "mbm/reader_status.h"

namespace plakt {

struct RgbaPixels {
    uint32_t width = 0;
    uint32_t height = 0;
    ByteBuffer rgba;  // width x height x 4 bytes
};

// How a mask's pixels give alpha. Auto: as the system draws with masks: an
// 8-bit grey mask blends, white opaque; any other mask (1, 2 or 4 bits, or
// colour) is black where the image shows, white where it does not.
enum class MaskPolarity { Auto, BlackOpaque, WhiteOpaque };

// True when a mask of this header gives alpha white-opaque under `polarity`.
bool maskIsWhiteOpaque(const BitmapHeader& mask, MaskPolarity polarity);

// `image` (plain, as readBitmap gives it) with `mask` as alpha; a mask
// smaller than the image is tiled from the top left, as the system draws it,
// and a larger one is cut. No mask: opaque. kStatusOutOfMemory when the
// picture would exceed kLargestBlock or cannot be allocated.
ReaderStatus maskedPicture(const LoadedBitmap& image, const LoadedBitmap* mask, MaskPolarity polarity,
                           RgbaPixels& picture);

// `image` drawn with its top left at (`left`, `top`) on a white, opaque area
// of `width` x `height`; what lies outside the area is cut.
ReaderStatus placedPicture(const LoadedBitmap& image, int32_t width, int32_t height, int32_t left, int32_t top,
                           RgbaPixels& picture);

enum class EpocView {
    Shown,   // an icon with its mask as alpha; a sketch on its shown area
    Stored,  // the stored bitmap alone, opaque
    Mask,    // an icon's mask alone, opaque
};

// An EPOC picture from the file it was found in.
ReaderStatus renderEpocPicture(const ByteSource& source, const EpocPicture& found, EpocView view,
                               MaskPolarity polarity, RgbaPixels& picture);
ReaderStatus renderEpocPicture(const char* path, const EpocPicture& found, EpocView view, MaskPolarity polarity,
                               RgbaPixels& picture);

}  // namespace plakt
