/*
 * Builds RGBA images for PNG output. straightenAlpha rewrites premultiplied pixels in place.
 * withMask combines a bottom-up BGR bitmap with a one-byte-per-pixel mask into a top-down RGBA
 * image.
 */
#include "cli/alpha_images.h"

namespace plakt::cli {

void straightenAlpha(RgbaImage& image) {
    uint8_t* p = image.rgba.data();
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        const uint32_t alpha = p[i + 3];
        for (size_t c = 0; c < 3; ++c) {
            if (alpha == 0) {
                p[i + c] = 0;
            } else {
                // Division is rounded to nearest: a premultiplied 64 under alpha 128 gives
                // (64*255+64)/128 = 128.
                const uint32_t straight = (p[i + c] * 255u + alpha / 2) / alpha;
                p[i + c] = static_cast<uint8_t>(straight > 255 ? 255 : straight);
            }
        }
    }
}

RgbaImage withMask(const uint8_t* bmp, const ImageShape& shape, const std::vector<uint8_t>& levels,
                   uint32_t maskWidth, uint32_t maskHeight, bool inverted) {
    RgbaImage image;
    image.width = shape.width;
    image.height = shape.height;
    image.rgba.resize(static_cast<size_t>(shape.width) * shape.height * 4);
    uint8_t* out = image.rgba.data();
    for (uint32_t y = 0; y < shape.height; ++y) {
        // The modulo by maskHeight here, and by maskWidth below, tiles a smaller mask. Both sizes
        // must be nonzero, and `levels` must hold maskWidth*maskHeight bytes.
        const uint8_t* levelRow = levels.data() + static_cast<size_t>(y % maskHeight) * maskWidth;
        // BMP rows run bottom-up, each pixel blue, green, red.
        const uint8_t* row = bmp + shape.pixelOffset + static_cast<size_t>(shape.height - 1 - y) * shape.stride;
        for (uint32_t x = 0; x < shape.width; ++x, out += 4) {
            // Output bytes are red, green, blue, taken from the stored blue, green, red order.
            out[0] = row[3 * x + 2];
            out[1] = row[3 * x + 1];
            out[2] = row[3 * x];
            const uint8_t level = levelRow[x % maskWidth];
            out[3] = static_cast<uint8_t>(inverted ? 255 - level : level);
        }
    }
    return image;
}

}  // namespace plakt::cli
