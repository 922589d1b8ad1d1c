#include "cli/png_output.h"

#include <cerrno>

#include "cli/system_files.h"

#ifdef PLAKT_HAVE_PNG
#include <png.h>
#endif

namespace plakt::cli {

namespace {

bool hasPixels(uint32_t width, uint32_t height, std::string& reason) {
    if (width > 0 && height > 0) return true;
    reason = "the image has no pixels, and a PNG needs at least one";
    return false;
}

}  // namespace

#ifdef PLAKT_HAVE_PNG

namespace {

bool write(png_image& image, std::FILE* file, const void* pixels, png_int_32 stride, std::string& reason) {
    errno = 0;
    if (png_image_write_to_stdio(&image, file, 0, pixels, stride, nullptr) != 0) return true;
    // A failed write of the file itself is told in the system's words.
    reason = errno != 0 ? errnoText(errno) : std::string("PNG writer: ") + image.message;
    png_image_free(&image);
    return false;
}

}  // namespace

bool pngAvailable() { return true; }

bool writeRgbPng(const uint8_t* bmp, const ImageShape& shape, std::FILE* file, std::string& reason) {
    if (!hasPixels(shape.width, shape.height, reason)) return false;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = shape.width;
    image.height = shape.height;
    image.format = PNG_FORMAT_BGR;
    // A negative stride tells libpng that the bottom row comes first.
    return write(image, file, bmp + shape.pixelOffset, -static_cast<png_int_32>(shape.stride), reason);
}

bool writeRgbaPng(const RgbaImage& rgba, std::FILE* file, std::string& reason) {
    if (!hasPixels(rgba.width, rgba.height, reason)) return false;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = rgba.width;
    image.height = rgba.height;
    image.format = PNG_FORMAT_RGBA;
    return write(image, file, rgba.rgba.data(), static_cast<png_int_32>(4 * rgba.width), reason);
}

#else

bool pngAvailable() { return false; }

bool writeRgbPng(const uint8_t*, const ImageShape& shape, std::FILE*, std::string& reason) {
    if (hasPixels(shape.width, shape.height, reason)) reason = "PNG output is not available in this build";
    return false;
}

bool writeRgbaPng(const RgbaImage& image, std::FILE*, std::string& reason) {
    if (hasPixels(image.width, image.height, reason)) reason = "PNG output is not available in this build";
    return false;
}

#endif

}  // namespace plakt::cli
