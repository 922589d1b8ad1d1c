#include "cli/picture_input.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>


#ifdef PLAKT_HAVE_PNG
#include <png.h>
#endif

namespace plakt::cli {

namespace {

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

bool fail(std::string& reason, const std::string& text) {
    reason = text;
    return false;
}

bool sizeAllowed(uint64_t width, uint64_t height, std::string& reason, const char* kind) {
    if (width == 0 || height == 0) return fail(reason, std::string(kind) + ": the picture has no pixels");
    if (width * height > kLargestPicturePixels)
        return fail(reason, std::string(kind) + ": " + std::to_string(width) + " x " + std::to_string(height) +
                                " pixels is larger than the 1 GiB limit");
    return true;
}

// One channel of a bit field: where it lies and how wide it is.
struct Field {
    uint32_t mask = 0;
    uint32_t shift = 0;
    uint32_t top = 0;  // the field's largest value
    void set(uint32_t m) {
        mask = m;
        shift = 0;
        top = 0;
        if (m == 0) return;
        while (((m >> shift) & 1) == 0) ++shift;
        top = m >> shift;
    }
    bool contiguous() const { return mask == 0 || ((top + 1) & top) == 0; }
    // The field's value widened to 8 bits, rounded.
    uint8_t value(uint32_t pixel, uint8_t absent) const {
        if (mask == 0) return absent;
        const uint64_t v = (pixel & mask) >> shift;
        return static_cast<uint8_t>((v * 255 + top / 2) / top);
    }
};

bool badIndex(std::string& reason, uint64_t x, uint64_t y, uint32_t index, uint32_t paletteSize) {
    return fail(reason, "BMP: pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") names colour " +
                            std::to_string(index) + " of a palette of " + std::to_string(paletteSize));
}

// BMP: the file header (14 bytes), an information header of 12 (OS/2
// core), 16 or 64 (OS/2 2.x), 40, 52, 56, 108 or 124 bytes, bit fields,
// a palette, then the rows, each padded to 4 bytes, bottom row first
// unless the height is negative.
bool readBmp(const uint8_t* d, size_t size, Picture& picture, std::string& reason) {
    if (size < 26) return fail(reason, "BMP: the file is cut short in its header");
    const uint64_t pixelOffset = le32(d + 10);
    const uint32_t infoSize = le32(d + 14);
    if (infoSize < 12 || uint64_t{14} + infoSize > size)
        return fail(reason, "BMP: the information header is damaged or cut short");
    const uint8_t* info = d + 14;
    int64_t width, height;
    uint32_t bits, compression = 0, coloursUsed = 0;
    uint32_t paletteEntryBytes = 4;
    if (infoSize == 12) {
        width = le16(info + 4);
        height = static_cast<int16_t>(le16(info + 6));
        bits = le16(info + 10);
        paletteEntryBytes = 3;
    } else {
        if (infoSize < 16) return fail(reason, "BMP: the information header is damaged");
        width = static_cast<int32_t>(le32(info + 4));
        height = static_cast<int32_t>(le32(info + 8));
        bits = le16(info + 14);
        if (infoSize >= 20) compression = le32(info + 16);
        if (infoSize >= 32) {
            picture.xPixelsPerMetre = static_cast<int32_t>(le32(info + 24));
            picture.yPixelsPerMetre = static_cast<int32_t>(le32(info + 28));
        }
        if (infoSize >= 36) coloursUsed = le32(info + 32);
    }
    const bool topDown = height < 0;
    if (topDown) height = -height;
    if (width <= 0) return fail(reason, "BMP: the width is not positive");
    if (!sizeAllowed(static_cast<uint64_t>(width), static_cast<uint64_t>(height), reason, "BMP")) return false;

    enum { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };
    if (compression == kRle8 || compression == kRle4)
        return fail(reason, "BMP: run-length coded BMP files are not read; save it uncompressed");
    if (compression != kRgb && compression != kBitFields && compression != kAlphaBitFields)
        return fail(reason, "BMP: compression " + std::to_string(compression) + " is not read (JPEG or PNG inside a BMP?)");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return fail(reason, "BMP: " + std::to_string(bits) + " bits per pixel is not a BMP depth");
    if ((compression == kBitFields || compression == kAlphaBitFields) && bits != 16 && bits != 32)
        return fail(reason, "BMP: bit fields with " + std::to_string(bits) + " bits per pixel");

    // Bit fields: in the header from 52 bytes on, else in the 12 (16 with
    // alpha) bytes after a 40-byte header.
    Field red, green, blue, alpha;
    if (bits == 16 || bits == 32) {
        if (compression == kRgb) {
            if (bits == 16) red.set(0x7C00), green.set(0x03E0), blue.set(0x001F);
            else red.set(0x00FF0000), green.set(0x0000FF00), blue.set(0x000000FF);
        } else {
            const uint8_t* masks = infoSize >= 52 ? info + 40 : d + 14 + infoSize;
            const bool withAlpha = infoSize >= 56 || compression == kAlphaBitFields;
            const uint64_t end = static_cast<uint64_t>(masks - d) + (withAlpha ? 16 : 12);
            if (end > size) return fail(reason, "BMP: the bit fields are cut short");
            red.set(le32(masks));
            green.set(le32(masks + 4));
            blue.set(le32(masks + 8));
            if (withAlpha) alpha.set(le32(masks + 12));
        }
        if (!red.contiguous() || !green.contiguous() || !blue.contiguous() || !alpha.contiguous())
            return fail(reason, "BMP: a bit field is not one stretch of bits");
    }
    picture.hasAlpha = alpha.mask != 0;

    // The palette follows the header (and the bit fields of a 40-byte one).
    uint8_t palette[256][3] = {};
    uint32_t paletteSize = 0;
    if (bits <= 8) {
        paletteSize = coloursUsed == 0 || coloursUsed > (1u << bits) ? (1u << bits) : coloursUsed;
        const uint64_t start = 14 + uint64_t{infoSize};
        const uint64_t available = start < size ? (size - start) / paletteEntryBytes : 0;
        if (available < paletteSize) {
            if (available == 0) return fail(reason, "BMP: the palette is missing");
            paletteSize = static_cast<uint32_t>(available);
        }
        for (uint32_t i = 0; i < paletteSize; ++i) {
            const uint8_t* e = d + start + uint64_t{i} * paletteEntryBytes;
            palette[i][0] = e[2];
            palette[i][1] = e[1];
            palette[i][2] = e[0];
        }
    }

    const uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
    const uint64_t stride = (w * bits + 31) / 32 * 4;
    const uint64_t rowBytes = (w * bits + 7) / 8;
    if (pixelOffset > size || (size - pixelOffset) < stride * (h - 1) + rowBytes)
        return fail(reason, "BMP: the pixel data is cut short (" + std::to_string(size) + " bytes for " +
                                std::to_string(w) + " x " + std::to_string(h) + " pixels of " + std::to_string(bits) +
                                " bits)");

    picture.width = static_cast<uint32_t>(w);
    picture.height = static_cast<uint32_t>(h);
    picture.rgba.resize(static_cast<size_t>(w * h * 4));
    for (uint64_t y = 0; y < h; ++y) {
        const uint8_t* row = d + pixelOffset + stride * (topDown ? y : h - 1 - y);
        uint8_t* out = picture.rgba.data() + y * w * 4;
        // One loop per kind, so that the common ones run without a branch a pixel.
        if (bits == 24) {
            for (uint64_t x = 0; x < w; ++x) {
                out[4 * x] = row[3 * x + 2];
                out[4 * x + 1] = row[3 * x + 1];
                out[4 * x + 2] = row[3 * x];
                out[4 * x + 3] = 255;
            }
        } else if (bits == 32 && compression == kRgb) {
            for (uint64_t x = 0; x < w; ++x) {
                out[4 * x] = row[4 * x + 2];
                out[4 * x + 1] = row[4 * x + 1];
                out[4 * x + 2] = row[4 * x];
                out[4 * x + 3] = 255;
            }
        } else if (bits == 8) {
            for (uint64_t x = 0; x < w; ++x) {
                const uint32_t index = row[x];
                if (index >= paletteSize) return badIndex(reason, x, y, index, paletteSize);
                out[4 * x] = palette[index][0];
                out[4 * x + 1] = palette[index][1];
                out[4 * x + 2] = palette[index][2];
                out[4 * x + 3] = 255;
            }
        } else if (bits < 8) {
            for (uint64_t x = 0; x < w; ++x) {
                const uint32_t index = (row[x * bits / 8] >> (8 - bits - (x * bits) % 8)) & ((1u << bits) - 1);
                if (index >= paletteSize) return badIndex(reason, x, y, index, paletteSize);
                out[4 * x] = palette[index][0];
                out[4 * x + 1] = palette[index][1];
                out[4 * x + 2] = palette[index][2];
                out[4 * x + 3] = 255;
            }
        } else {
            for (uint64_t x = 0; x < w; ++x) {
                const uint32_t pixel = bits == 16 ? le16(row + 2 * x) : le32(row + 4 * x);
                out[4 * x] = red.value(pixel, 0);
                out[4 * x + 1] = green.value(pixel, 0);
                out[4 * x + 2] = blue.value(pixel, 0);
                out[4 * x + 3] = alpha.value(pixel, 255);
            }
        }
    }
    return true;
}

#ifdef PLAKT_HAVE_PNG

struct PngInput {
    const uint8_t* bytes;
    size_t size;
    size_t at;
    char message[200];
};

void pngRead(png_structp png, png_bytep out, png_size_t count) {
    PngInput* in = static_cast<PngInput*>(png_get_io_ptr(png));
    if (count > in->size - in->at) png_error(png, "the file is cut short");
    std::memcpy(out, in->bytes + in->at, count);
    in->at += count;
}

void pngError(png_structp png, png_const_charp message) {
    PngInput* in = static_cast<PngInput*>(png_get_error_ptr(png));
    std::snprintf(in->message, sizeof in->message, "%s", message);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// Every colour type and depth to 8-bit RGBA, without gamma or colour
// management: the samples as stored (16-bit samples to their top 8 bits,
// rounded), a palette's and tRNS transparency as alpha.
bool readPng(const uint8_t* d, size_t size, Picture& picture, std::string& reason) {
    PngInput in{d, size, 0, {0}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &in, pngError, pngWarning);
    if (png == nullptr) return fail(reason, "PNG: out of memory");
    png_infop info = png_create_info_struct(png);
    auto failed = [&](png_bytep* rows) {
        std::free(rows);
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        reason = std::string("PNG: ") + (in.message[0] != 0 ? in.message : "out of memory");
        return false;
    };
    // Between a setjmp and a longjmp back to it nothing is made that needs a
    // destructor: the header is read first, the pixels' block is sized
    // outside libpng, then the rows are read.
    if (info == nullptr || setjmp(png_jmpbuf(png))) return failed(nullptr);
    png_set_read_fn(png, &in, pngRead);
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_chunk_malloc_max(png, 64u << 20);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colourType = png_get_color_type(png, info);
    picture.hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_uint_32 xRes = 0, yRes = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &xRes, &yRes, &unit) && unit == PNG_RESOLUTION_METER) {
        picture.xPixelsPerMetre = static_cast<int32_t>(xRes & 0x7FFFFFFF);
        picture.yPixelsPerMetre = static_cast<int32_t>(yRes & 0x7FFFFFFF);
    }
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const bool rgbaRows = png_get_rowbytes(png, info) == size_t{width} * 4;

    if (!sizeAllowed(width, height, reason, "PNG") || !rgbaRows) {
        if (!rgbaRows) reason = "PNG: unexpected row layout";
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    try {
        picture.rgba.resize(size_t{width} * height * 4);
    } catch (const std::bad_alloc&) {
        return failed(nullptr);
    }
    png_bytep* rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (rows == nullptr) return failed(nullptr);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = picture.rgba.data() + size_t{y} * width * 4;
    if (setjmp(png_jmpbuf(png))) return failed(rows);
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    std::free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    picture.width = width;
    picture.height = height;
    return true;
}

#endif

}  // namespace

bool readPicture(const uint8_t* bytes, size_t size, Picture& picture, std::string& reason) {
    picture = Picture{};
    try {
        if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return readBmp(bytes, size, picture, reason);
        static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        if (size >= 8 && std::memcmp(bytes, kPngSignature, 8) == 0) {
#ifdef PLAKT_HAVE_PNG
            return readPng(bytes, size, picture, reason);
#else
            return fail(reason, "PNG pictures are not read in this build");
#endif
        }
    } catch (const std::bad_alloc&) {
        picture = Picture{};
        return fail(reason, "out of memory");
    }
    return fail(reason, "not a BMP or PNG picture");
}

bool hasTransparency(const Picture& picture) {
    if (!picture.hasAlpha) return false;
    for (size_t i = 3; i < picture.rgba.size(); i += 4)
        if (picture.rgba[i] != 255) return true;
    return false;
}

}  // namespace plakt::cli
