/*
 * Reads one bitmap through the core loader and copies its pixels out top row first, either as four
 * bytes per pixel with the stored fourth byte as alpha or as one grey byte per pixel. Both readers
 * first call load, which turns a failed read, an empty bitmap or a pixel buffer shorter than its
 * rows into a reason. They then call sized, which allocates the output and turns an oversized
 * count or a failed allocation into a reason rather than an exception.
 */
#include "cli/bitmap_pixels.h"

#include <new>

#include "image/pixel_decoder.h"
#include "mbm/bitmap.h"
#include "mbm/bitmap_loader.h"

namespace plakt::cli {

namespace {

// Loads and decodes the bitmap; false with the reason when it cannot, or
// when it has no pixels to show.
bool load(const char* path, int32_t index, LoadedBitmap& bitmap, std::string& reason) {
    // Any status but kStatusOk becomes the core's sentence from statusText.
    const ReaderStatus status = readBitmap(path, index, bitmap);
    if (status != kStatusOk) {
        reason = statusText(status);
        return false;
    }
    const BitmapHeader& h = bitmap.working;
    // Zero or negative sizes stop here, so the callers' casts to uint32_t and their loops only
    // ever see positive sizes.
    if (h.width < 1 || h.height < 1) {
        reason = "the bitmap has no pixels";
        return false;
    }
    // The callers read every row the header describes out of pixels, so a shorter buffer is
    // refused before any read.
    if (static_cast<uint64_t>(plainImageBytes(h)) > bitmap.pixels.size()) {
        reason = "the bitmap holds fewer bytes than its rows need";
        return false;
    }
    return true;
}

// Counts above SIZE_MAX / 2 are refused before the cast to size_t. A bad_alloc from assign becomes
// a reason instead of leaving the function.
bool sized(std::vector<uint8_t>& bytes, uint64_t count, std::string& reason) {
    if (count > SIZE_MAX / 2) {
        reason = "the bitmap is too large";
        return false;
    }
    try {
        bytes.assign(static_cast<size_t>(count), 0);
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
        return false;
    }
    return true;
}

}  // namespace

bool readColoursWithAlpha(const char* path, int32_t index, RgbaImage& image, std::string& reason) {
    LoadedBitmap bitmap;
    if (!load(path, index, bitmap, reason)) return false;
    const BitmapHeader& h = bitmap.working;
    if (h.bitsPerPixel != 32) {
        reason = "the bitmap is not a 32-bit bitmap";
        return false;
    }
    image.width = static_cast<uint32_t>(h.width);
    image.height = static_cast<uint32_t>(h.height);
    // The product is taken in 64 bits: 40000 x 40000 x 4 is 6.4 billion, which would wrap in 32
    // bits.
    if (!sized(image.rgba, uint64_t{image.width} * image.height * 4, reason)) return false;
    const int64_t stride = scanlineStride(h.width, h.bitsPerPixel);
    uint8_t* out = image.rgba.data();
    for (int32_t y = 0; y < h.height; ++y) {
        // A 32-bit pixel is stored blue, green, red, then the byte that carries alpha.
        const uint8_t* row = bitmap.pixels.data() + y * stride;
        for (int32_t x = 0; x < h.width; ++x, out += 4) {
            // Colours come decoded from readPixel, but alpha is the raw fourth byte of the stored
            // row, at 4 * x + 3.
            const Rgb colour = readPixel(bitmap, x, y);
            out[0] = colour.red;
            out[1] = colour.green;
            out[2] = colour.blue;
            out[3] = row[4 * x + 3];
        }
    }
    return true;
}

bool readGreyLevels(const char* path, int32_t index, uint32_t& width, uint32_t& height,
                    std::vector<uint8_t>& levels, std::string& reason) {
    LoadedBitmap bitmap;
    if (!load(path, index, bitmap, reason)) return false;
    const BitmapHeader& h = bitmap.working;
    width = static_cast<uint32_t>(h.width);
    height = static_cast<uint32_t>(h.height);
    if (!sized(levels, uint64_t{width} * height, reason)) return false;
    uint8_t* out = levels.data();
    // The green channel of each decoded pixel serves as its grey level, whatever the bitmap's
    // depth.
    for (int32_t y = 0; y < h.height; ++y)
        for (int32_t x = 0; x < h.width; ++x) *out++ = readPixel(bitmap, x, y).green;
    return true;
}

}  // namespace plakt::cli
