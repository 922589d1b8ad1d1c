/*
 * Gathers what the command line reports about MBM files and their members, and checks the BMP
 * image a module returns. describeFile counts the bitmaps and names the container's layout;
 * unreadableReason turns a failed count, the file's first bytes and its size into a one-line
 * reason. describeMembers opens the file once and fills one MemberFacts per asked index, leaving
 * unknown any index whose record cannot be found. readImageShape checks a 24-bit bottom-up BMP
 * header and derives its row stride and pixel offset.
 */
#include "cli/reading_side.h"

#include <cstdio>
#include <cstring>

#include "image/bmp_writer.h"
#include "mbm/bitmap.h"
#include "mbm/bitmap_record.h"
#include "mbm/container.h"
#include "mbm/mbm_file.h"
#include "mbm/little_endian.h"
#include "mbm/run_length.h"

namespace plakt::cli {

namespace {

// A file-store header is three UIDs, their checksum and the directory
// offset; a ROM image starts with its UID and the count.
constexpr int64_t kFileStoreHeaderBytes = 5 * 4;
constexpr int64_t kRomImageHeaderBytes = 2 * 4;

const char* paletteKind(int32_t bitsPerPixel, int32_t colourFlag) {
    switch (bitsPerPixel) {
        case 1: case 2: return "grey";
        case 4: case 8: return colourFlag == 1 ? "colour" : "grey";
        case 12: case 16: case 24: case 32: return "colour";
        default: return "unknown";
    }
}

// 32-bit bitmaps mark their fourth byte as alpha with colour value 2
// (straight) or 3 (premultiplied); coding 6 stores alpha whatever the flag.
AlphaKind alphaKind(const BitmapHeader& h) {
    if (h.bitsPerPixel != 32) return AlphaKind::None;
    if (h.colourFlag == 3) return AlphaKind::Premultiplied;
    // The premultiplied flag is tested first, so a coding-6 bitmap with flag 3 reports
    // premultiplied.
    if (h.colourFlag == 2 || h.compression == kCodingThirtyTwoBitWithAlpha) return AlphaKind::Straight;
    return AlphaKind::None;
}

std::string startingBytes(const uint8_t* start, size_t got) {
    std::string text;
    // At most the first eight bytes are shown, as lowercase hex pairs separated by single spaces,
    // fewer when the file is shorter.
    for (size_t i = 0; i < got && i < 8; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, i == 0 ? "%02x" : " %02x", start[i]);
        text += hex;
    }
    return text;
}

// True when the first bytes agree with the start of the little-endian word `uid`.
bool startsLike(const uint8_t* start, size_t got, uint32_t uid) {
    uint8_t word[4];
    writeLe32(word, uid);
    // Only the bytes read are compared, so a file of one to three bytes matching the UID's first
    // bytes still counts as starting like it and reaches the size check.
    for (size_t i = 0; i < got && i < 4; ++i)
        if (start[i] != word[i]) return false;
    return true;
}

}  // namespace

FileFacts describeFile(const char* path) {
    FileFacts facts;
    facts.status = countBitmaps(path, facts.count, &facts.entriesInFile);
    if (facts.status != kStatusOk) return facts;
    MbmFile file;
    facts.status = file.open(path);
    facts.layout = file.container().layout == MbmLayout::RomImage ? "rom-image" : "file-store";
    return facts;
}

bool couldNotOpen(const FileFacts& facts) { return facts.status == kStatusCannotOpen; }

std::string unreadableReason(const FileFacts& facts, const uint8_t* start, size_t got, int64_t size) {
    // Causes are tried from the plainest: empty, then a start matching neither UID, then a size
    // below the header, and only then the reader's own status.
    if (size == 0) return "empty file, not an MBM file";
    const bool fileStore = startsLike(start, got, kFileStoreUid1);
    const bool romImage = startsLike(start, got, kRomImageUid);
    if (!fileStore && !romImage) return "not an MBM file (it starts with " + startingBytes(start, got) + ")";
    // A 12-byte file-store file gives "file too short (12 bytes)", since 12 < 20; a single byte
    // takes the singular.
    if ((fileStore && size < kFileStoreHeaderBytes) || (romImage && size < kRomImageHeaderBytes))
        return "file too short (" + std::to_string(size) + (size == 1 ? " byte)" : " bytes)");
    return statusText(static_cast<ReaderStatus>(facts.status));
}

std::vector<MemberFacts> describeMembers(const char* path, const std::vector<int32_t>& indices) {
    std::vector<MemberFacts> members(indices.size());
    MbmFile file;
    // When the file cannot be opened every entry stays unknown, but the result still has one entry
    // per index.
    if (file.open(path) != kStatusOk) return members;
    for (size_t i = 0; i < indices.size(); ++i) {
        BitmapRecord record;
        // A record that cannot be found leaves its entry with known false, keeping entries in the
        // order of `indices`.
        if (findRecord(file.reader(), file.container(), indices[i], record) != kStatusOk) continue;
        const BitmapHeader& h = record.header;
        MemberFacts& facts = members[i];
        facts.known = true;
        facts.width = h.width;
        facts.height = h.height;
        facts.depth = h.bitsPerPixel;
        facts.palette = paletteKind(h.bitsPerPixel, h.colourFlag);
        const char* coding = codingName(h.compression);
        // A coding without a name is shown by its number, as unknown- followed by the value.
        facts.coding = coding != nullptr ? coding : "unknown-" + std::to_string(h.compression);
        facts.alpha = alphaKind(h);
        // greyLevels is true exactly when paletteKind answers grey.
        facts.greyLevels = std::strcmp(facts.palette, "grey") == 0;
        facts.imageFits = bmpImageSizeFits(h.width, h.height, facts.imageSize);
    }
    return members;
}

const char* alphaName(AlphaKind alpha) {
    switch (alpha) {
        case AlphaKind::Straight: return "alpha";
        case AlphaKind::Premultiplied: return "premultiplied";
        default: return "none";
    }
}

bool readImageShape(const uint8_t* bmp, size_t size, ImageShape& shape, std::string& reason) {
    // The size field at offset 2 must equal the bytes given, so a header announcing more or fewer
    // bytes than were handed over is refused.
    if (bmp == nullptr || size < kBmpHeaderBytes || bmp[0] != 'B' || bmp[1] != 'M' || readLe32(bmp + 2) != size) {
        reason = "the module's image is not the BMP image its header announces";
        return false;
    }
    const int32_t width = readLe32Signed(bmp + 18);
    const int32_t height = readLe32Signed(bmp + 22);
    // Offset 28 holds the bits per pixel; a negative height, which would mean top-down rows, and a
    // negative width are refused.
    if (readLe16(bmp + 28) != 24 || width < 0 || height < 0) {
        reason = "the module's image is not a 24-bit bottom-up BMP";
        return false;
    }
    shape.width = static_cast<uint32_t>(width);
    shape.height = static_cast<uint32_t>(height);
    // BMP rows are padded to four bytes: width 5 needs 15 bytes, rounded up to a stride of 16.
    shape.stride = (3 * shape.width + 3) & ~3u;
    shape.pixelOffset = readLe32(bmp + 10);
    const uint64_t end = shape.pixelOffset + static_cast<uint64_t>(shape.stride) * shape.height;
    // end is summed in 64 bits; widths whose 3 x width exceeds half of UINT32_MAX are refused, as
    // is pixel data running past the bytes given.
    if (3 * static_cast<uint64_t>(shape.width) > UINT32_MAX / 2 || end > size) {
        reason = "the module's image is shorter than its header says";
        return false;
    }
    return true;
}

}  // namespace plakt::cli
