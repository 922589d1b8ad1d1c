/*
 * Builds RGBA pictures from loaded bitmaps one pixel at a time through readPixel. maskedPicture
 * takes alpha from a mask's grey level, or gives 255 without a mask. placedPicture draws the image
 * onto a white, opaque canvas. renderEpocPicture reads the needed bitmaps from a source at an
 * EpocPicture's offsets and chooses between these two from the view and the picture's flags.
 */
#include "image/rgba_picture.h"

#include <algorithm>
#include <cstring>

#include "image/read_pixel.h"
#include "mbm/bitmap_loader.h"

namespace plakt {

namespace {

// A negative plainImageBytes marks a header whose data size cannot be given, which counts as
// having no pixels.
bool hasPixels(const LoadedBitmap& bitmap) {
    const BitmapHeader& h = bitmap.working;
    return h.width > 0 && h.height > 0 && plainImageBytes(h) >= 0;
}

ReaderStatus allocate(RgbaPixels& picture, int64_t width, int64_t height) {
    // Both sizes are at least 1 before the unsigned product, and as 32-bit inputs their product
    // cannot overflow 64 bits; four bytes a pixel must fit in kLargestBlock.
    if (width < 1 || height < 1 || static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kLargestBlock / 4)
        return kStatusOutOfMemory;
    // The sizes are stored before the buffer is allocated, so they stay set when allocation fails.
    picture.width = static_cast<uint32_t>(width);
    picture.height = static_cast<uint32_t>(height);
    if (!picture.rgba.allocate(static_cast<size_t>(width * height * 4))) return kStatusOutOfMemory;
    return kStatusOk;
}

// Grey level of a mask pixel: the luminance, exact for black, white and greys.
uint8_t levelOf(Rgb c) {
    // The weights add to 256, so a grey (v, v, v) gives (256v + 128) >> 8 = v, e.g. 255 for white.
    return static_cast<uint8_t>((c.red * 77u + c.green * 150u + c.blue * 29u + 128u) >> 8);
}

}  // namespace

// An explicit polarity wins; under Auto only an 8-bit mask without the colour flag is
// white-opaque.
bool maskIsWhiteOpaque(const BitmapHeader& mask, MaskPolarity polarity) {
    switch (polarity) {
        case MaskPolarity::BlackOpaque: return false;
        case MaskPolarity::WhiteOpaque: return true;
        case MaskPolarity::Auto: break;
    }
    return mask.bitsPerPixel == 8 && mask.colourFlag != 1;
}

ReaderStatus maskedPicture(const LoadedBitmap& image, const LoadedBitmap* mask, MaskPolarity polarity,
                           RgbaPixels& picture) {
    if (!hasPixels(image)) return kStatusBadArgument;
    // A mask without pixels is ignored, and the picture comes out opaque rather than failing.
    const bool masked = mask != nullptr && hasPixels(*mask);
    const ReaderStatus status = allocate(picture, image.working.width, image.working.height);
    if (status != kStatusOk) return status;
    // Polarity is judged from the mask's stored header, while its pixels are read through its
    // working header.
    const bool whiteOpaque = masked && maskIsWhiteOpaque(mask->stored, polarity);
    uint8_t* out = picture.rgba.data();
    for (int32_t y = 0; y < image.working.height; ++y) {
        for (int32_t x = 0; x < image.working.width; ++x, out += 4) {
            const Rgb c = readPixel(image, x, y);
            out[0] = c.red;
            out[1] = c.green;
            out[2] = c.blue;
            if (!masked) {
                out[3] = 255;
                continue;
            }
            // readPixel wraps its coordinates: a smaller mask repeats.
            const uint8_t level = levelOf(readPixel(*mask, x, y));
            // Black-opaque inverts the level: a black mask pixel gives alpha 255.
            out[3] = whiteOpaque ? level : static_cast<uint8_t>(255 - level);
        }
    }
    return kStatusOk;
}

ReaderStatus placedPicture(const LoadedBitmap& image, int32_t width, int32_t height, int32_t left, int32_t top,
                           RgbaPixels& picture) {
    if (!hasPixels(image)) return kStatusBadArgument;
    const ReaderStatus status = allocate(picture, width, height);
    if (status != kStatusOk) return status;
    // Every byte 0xFF: white, alpha 255; the loop below writes only colour, so alpha stays 255.
    std::memset(picture.rgba.data(), 0xFF, picture.rgba.size());
    // Sums in 64 bits, clipped to the canvas: with left = -3, a 10-wide image and a 5-wide canvas,
    // right is min(5, 7) = 5, and x = 0..4 reads source columns 3..7.
    const int64_t right = std::min<int64_t>(width, int64_t{left} + image.working.width);
    const int64_t bottom = std::min<int64_t>(height, int64_t{top} + image.working.height);
    for (int64_t y = std::max(0, top); y < bottom; ++y) {
        // Each row's output starts at the first visible column, with rows packed width * 4 bytes
        // apart.
        uint8_t* out = picture.rgba.data() + (static_cast<size_t>(y) * picture.width + std::max(0, left)) * 4;
        for (int64_t x = std::max(0, left); x < right; ++x, out += 4) {
            const Rgb c = readPixel(image, static_cast<int32_t>(x - left), static_cast<int32_t>(y - top));
            out[0] = c.red;
            out[1] = c.green;
            out[2] = c.blue;
        }
    }
    return kStatusOk;
}

ReaderStatus renderEpocPicture(const ByteSource& source, const EpocPicture& found, EpocView view,
                               MaskPolarity polarity, RgbaPixels& picture) {
    // A failure already recorded on the picture is returned before the source is read.
    if (found.status != kStatusOk) return found.status;
    LoadedBitmap image;
    if (view == EpocView::Mask) {
        if (!found.hasMask) return kStatusBadIndex;
        if (found.maskStatus != kStatusOk) return found.maskStatus;
        const ReaderStatus status = readBitmapAt(source, found.maskOffset, image);
        // The mask is drawn as an image of its own, opaque.
        return status != kStatusOk ? status : maskedPicture(image, nullptr, polarity, picture);
    }
    ReaderStatus status = readBitmapAt(source, found.recordOffset, image);
    if (status != kStatusOk) return status;
    // The stored view, or a picture with nothing to compose, is the bitmap alone.
    if (view == EpocView::Stored || (!found.placed && !found.hasMask))
        return maskedPicture(image, nullptr, polarity, picture);
    // Placement takes precedence: a placed picture's mask is never read.
    if (found.placed) return placedPicture(image, found.canvasWidth, found.canvasHeight, found.left, found.top, picture);
    if (found.maskStatus != kStatusOk) return found.maskStatus;
    LoadedBitmap mask;
    status = readBitmapAt(source, found.maskOffset, mask);
    if (status != kStatusOk) return status;
    return maskedPicture(image, &mask, polarity, picture);
}

ReaderStatus renderEpocPicture(const char* path, const EpocPicture& found, EpocView view, MaskPolarity polarity,
                               RgbaPixels& picture) {
    FileSource file;
    if (!file.open(path)) return kStatusCannotOpen;
    return renderEpocPicture(file.source(), found, view, polarity, picture);
}

}  // namespace plakt
