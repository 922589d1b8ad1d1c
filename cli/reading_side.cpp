#include "cli/reading_side.h"

#include <system_error>
#include <filesystem>

#include "mbm/container.h"

namespace plakt::cli {

bool readDirectorySize(const char* path, DirectorySize& size) {
    size = DirectorySize{};
    return countBitmaps(path, size.count, &size.entriesInFile) == kStatusOk;
}

bool readStoredHeader(const char* path, int32_t index, BitmapHeader& header) {
    Container container;
    if (openContainer(path, container) != kStatusOk) return false;
    if (locateRecord(container, index) != kStatusOk) return false;
    if (container.layout == MbmLayout::RomImage) container.stream.skip(kRomRecordPrefixBytes);
    uint8_t bytes[kBitmapHeaderBytes];
    if (!container.stream.readExact(bytes, kBitmapHeaderBytes)) return false;
    header = parseBitmapHeader(bytes);
    return true;
}

std::string describeUnlistableFile(const char* path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) return "not found";
    if (status.type() == std::filesystem::file_type::directory) return "is a folder, not an MBM file";
    int32_t count = 0;
    switch (countBitmaps(path, count)) {
        case kStatusOk: return count < 1 ? "holds no bitmaps" : "cannot be listed";
        case kStatusCannotOpen: return "cannot be opened";
        case kStatusOutOfMemory: return "out of memory";
        default: return "not an MBM file";
    }
}

std::string codingName(int32_t compression) {
    switch (compression) {
        case 0: return "none";
        case 1: return "rle-byte";
        case 2: return "rle-12bit";
        case 3: return "rle-16bit";
        case 4: return "rle-24bit";
        case 5: return "rle-32bit";
        case 6: return "rle-32bit-alpha";
        default: return "unknown-" + std::to_string(compression);
    }
}

const char* paletteKind(int32_t bitsPerPixel, int32_t colourFlag) {
    switch (bitsPerPixel) {
        case 1: case 2: return "grey";
        case 4: case 8: return colourFlag == 1 ? "colour" : "grey";
        case 12: case 16: case 24: case 32: return "colour";
        default: return "unknown";
    }
}

}  // namespace plakt::cli
