#include "cli/png_output.h"

#ifdef PLAKT_HAVE_PNG
#include <png.h>
#endif

namespace plakt::cli {

namespace {

uint32_t read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

struct BmpLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;
    uint32_t pixelOffset = 0;
};

// Only the form the module writes is accepted: 24 bits, bottom-up, rows
// padded to 4 bytes, all inside the block.
bool parseBmp(const uint8_t* bmp, size_t size, BmpLayout& layout, std::string& reason) {
    if (size < 54 || bmp[0] != 'B' || bmp[1] != 'M') {
        reason = "the module's image is not a BMP";
        return false;
    }
    const int32_t width = static_cast<int32_t>(read32(bmp + 18));
    const int32_t height = static_cast<int32_t>(read32(bmp + 22));
    if (read16(bmp + 28) != 24 || width < 0 || height < 0) {
        reason = "the module's image is not a 24-bit bottom-up BMP";
        return false;
    }
    if (width == 0 || height == 0) {
        reason = "the image has no pixels, and a PNG needs at least one";
        return false;
    }
    layout.width = static_cast<uint32_t>(width);
    layout.height = static_cast<uint32_t>(height);
    layout.stride = (3 * layout.width + 3) & ~3u;
    layout.pixelOffset = read32(bmp + 10);
    const uint64_t end = layout.pixelOffset + static_cast<uint64_t>(layout.stride) * layout.height;
    if (3 * static_cast<uint64_t>(layout.width) > UINT32_MAX / 2 || end > size) {
        reason = "the module's image is shorter than its header says";
        return false;
    }
    return true;
}

}  // namespace

#ifdef PLAKT_HAVE_PNG

bool pngAvailable() { return true; }

bool writePngFromBmp(const uint8_t* bmp, size_t size, std::FILE* file, std::string& reason) {
    BmpLayout layout;
    if (!parseBmp(bmp, size, layout, reason)) return false;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = layout.width;
    image.height = layout.height;
    image.format = PNG_FORMAT_BGR;
    // A negative stride tells libpng that the bottom row comes first.
    const png_int_32 stride = -static_cast<png_int_32>(layout.stride);
    if (png_image_write_to_stdio(&image, file, 0, bmp + layout.pixelOffset, stride, nullptr) == 0) {
        reason = std::string("PNG writer: ") + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

#else

bool pngAvailable() { return false; }

bool writePngFromBmp(const uint8_t* bmp, size_t size, std::FILE*, std::string& reason) {
    BmpLayout layout;
    if (!parseBmp(bmp, size, layout, reason)) return false;
    reason = "PNG output is not available in this build";
    return false;
}

#endif

}  // namespace plakt::cli
