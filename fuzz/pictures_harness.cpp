// Picture reading (BMP and PNG) on arbitrary bytes, and what the writing
// commands do next with a picture that reads: the smallest exact mode, the
// pixels packed, the bitmap stored and the file laid out, then read back by
// the module's loader.
#include <vector>

#include "cli/picture_input.h"
#include "fuzz/harness.h"
#include "fuzz/harness_check.h"
#include "image/pixel_packing.h"
#include "plakt/plakt.h"
#include "mbm/mbm_writing.h"

namespace plakt::fuzz {

namespace {

bool collect(void* context, const uint8_t* bytes, size_t count) {
    std::vector<uint8_t>* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), bytes, bytes + count);
    return true;
}

}  // namespace

void runPictures(const uint8_t* data, size_t size) {
    cli::Picture picture;
    std::string reason;
    if (!cli::readPicture(data, size, picture, reason)) {
        HARNESS_CHECK(!reason.empty());
        return;
    }
    HARNESS_CHECK(picture.width > 0 && picture.height > 0);
    HARNESS_CHECK(uint64_t{picture.width} * picture.height <= cli::kLargestPicturePixels);
    HARNESS_CHECK(picture.rgba.size() == size_t{picture.width} * picture.height * 4);
    // Large pictures are read, but only small ones written: each input stays fast.
    if (uint64_t{picture.width} * picture.height > (1u << 16)) return;

    const RgbaPixels pixels{picture.rgba.data(), picture.width, picture.height, size_t{picture.width} * 4};
    const PixelMode exact = smallestExactMode(pixels, picture.hasAlpha);
    const PixelMode modes[] = {exact, static_cast<PixelMode>(size % 11)};
    for (const PixelMode mode : modes) {
        ByteBuffer scanlines;
        size_t bytes = 0;
        uint64_t changed = 0;
        const ColourRule rule = (size & 16) != 0 ? ColourRule::Converter : ColourRule::Kept;
        HARNESS_CHECK(packPixels(pixels, mode, rule, nullptr, scanlines, bytes, changed) == kStatusOk);
        if (mode == exact && rule == ColourRule::Kept) HARNESS_CHECK(changed == 0);
        PlainBitmap plain;
        plain.width = static_cast<int32_t>(picture.width);
        plain.height = static_cast<int32_t>(picture.height);
        plain.bitsPerPixel = modeBitsPerPixel(mode);
        plain.colourFlag = modeColourFlag(mode);
        plain.scanlines = scanlines.data();
        plain.scanlineBytes = bytes;
        StoredBitmap stored[1];
        HARNESS_CHECK(storeBitmap(plain, codingForDepth(plain.bitsPerPixel, plain.colourFlag), StoreAs::CodedIfItPays,
                                  stored[0]) == kStatusOk);
        std::vector<uint8_t> file;
        const MbmLayout layout = (size & 32) != 0 ? MbmLayout::RomImage : MbmLayout::FileStore;
        HARNESS_CHECK(writeMbm(layout, stored, 1, collect, &file) == kStatusOk);
        // Read back through the library: every row of the bitmap pulls.
        Archive* archive = nullptr;
        HARNESS_CHECK(openArchiveInMemory(file.data(), file.size(), archive) == kStatusOk);
        Rows* rows = nullptr;
        HARNESS_CHECK(startRows(*archive, 0, RowFormat::Rgba, rows) == kStatusOk);
        std::vector<uint8_t> row(static_cast<size_t>(rowBytes(plain.width, RowFormat::Rgba)));
        while (rowsLeft(*rows) > 0) {
            uint32_t delivered = 0;
            HARNESS_CHECK(readRows(*rows, row.data(), 1, delivered) == kStatusOk && delivered == 1);
        }
        endRows(rows);
        closeArchive(archive);
    }
}

}  // namespace plakt::fuzz
