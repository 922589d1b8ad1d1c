/*
 * Shared helpers for the CLI tests. placeFixture writes fixture bytes with kFixtureTime as their
 * modification time. moduleImage loads the module at PLAKT_MODULE_PATH and asks it for one member
 * as in-memory bytes. readPng decodes a PNG into top-down RGBA through libpng, and reports failure
 * when PNG support is absent. bmpPixel reads one pixel of a 24-bit bottom-up BMP.
 * fileWithDamagedBitmapOne builds a three-bitmap store whose middle bitmap is cut short.
 */
#include "tests/cli/cli_fixtures.h"

#include <filesystem>

#ifdef PLAKT_HAVE_PNG
#include <png.h>
#endif

#include "loader/loaded_module.h"

namespace plakt::cli_test {

std::string placeFixture(const TempDir& dir, const std::string& name, const testing::Bytes& bytes) {
    const std::string path = dir.file(name);
    // Parent folders are made first, so names such as "out/.notes" can be placed.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testing::writeFileBytes(path, bytes);
    setModificationTime(path, kFixtureTime);
    return path;
}

testing::Bytes moduleImage(const std::string& path, int32_t index) {
    host::LoadedModule module;
    std::string error;
    // If the module cannot load, the result is empty, and any comparison against it fails.
    if (!host::loadModule(PLAKT_MODULE_PATH, module, error)) return {};
    EntryInfo info = {};
    PlaktHandle block = nullptr;
    testing::Bytes image;
    // The member is named by its index as text for the size query, and by its number for the
    // fetch. fileSize bounds how many bytes are copied.
    if (module.getFileInfo(path.c_str(), 0, std::to_string(index).c_str(), 0, &info) == kHostOk &&
        module.getFile(path.c_str(), index, &block, kFlagToMemory, nullptr, 0) == kHostOk) {
        const uint8_t* bytes = static_cast<const uint8_t*>(block);
        image.assign(bytes, bytes + info.fileSize);
    }
    // The block is released whenever one was handed back, even if the copy was skipped.
    if (block != nullptr) host::releaseBlock(block);
    host::unloadModule(module);
    return image;
}

bool readPng(const std::string& path, PngPixels& png) {
#ifdef PLAKT_HAVE_PNG
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
    // The alpha flag is taken from the file's own format before the format is forced to RGBA for
    // decoding.
    png.hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_RGBA;
    png.rgba.resize(PNG_IMAGE_SIZE(image));
    png.width = image.width;
    png.height = image.height;
    return png_image_finish_read(&image, nullptr, png.rgba.data(), 0, nullptr) != 0;
#else
    (void)path;
    (void)png;
    return false;
#endif
}

std::vector<uint8_t> bmpPixel(const testing::Bytes& bmp, uint32_t x, uint32_t y) {
    const uint32_t width = bmp[18] | (bmp[19] << 8);
    const uint32_t height = bmp[22] | (bmp[23] << 8);
    // BMP rows are padded to 4 bytes: width 5 needs 15 bytes, rounded up to 16.
    const uint32_t stride = (3 * width + 3) & ~3u;
    // Pixel data follows the 54-byte headers, and rows are stored bottom-up, so row y sits at
    // height - 1 - y.
    const uint8_t* bgr = &bmp[54 + (height - 1 - y) * stride + 3 * x];
    return {bgr[2], bgr[1], bgr[0]};
}

testing::Bytes fileWithDamagedBitmapOne() {
    testing::BitmapSpec damaged = testing::makeBitmap(8, 4, 8, 0, 1, 2);
    // Half of bitmap 1's data is dropped, so its run-length data cannot decode.
    damaged.data.resize(damaged.data.size() / 2);
    return testing::writeFileStore({testing::makeBitmap(6, 5, 24, 0, 0, 1), damaged,
                                    testing::makeBitmap(7, 3, 4, 1, 0, 3)});
}

}  // namespace plakt::cli_test
