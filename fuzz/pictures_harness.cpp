// Picture reading (BMP and PNG) on arbitrary bytes, a band of rows at a
// time and twice over, and what the writing
// commands do next with a picture that reads: the smallest exact mode, the
// pixels packed, the bitmap stored and the file laid out, then read back by
// the module's loader.
#include <algorithm>
#include <vector>

#include "cli/picture_input.h"
#include "cli/picture_rows.h"
#include "cli/picture_scanlines.h"
#include "fuzz/harness.h"
#include "fuzz/harness_check.h"
#include "image/pixel_packing.h"
#include "plakt/plakt.h"
#include "mbm/mbm_writing.h"

namespace plakt::fuzz {

namespace {

// The file in memory, written at any offset as a temporary file is.
bool placeInMemory(void* context, uint64_t offset, const uint8_t* bytes, size_t count) {
    std::vector<uint8_t>& file = *static_cast<std::vector<uint8_t>*>(context);
    if (bytes == nullptr) {
        file.resize(static_cast<size_t>(offset));
        return true;
    }
    if (file.size() < offset + count) file.resize(static_cast<size_t>(offset + count));
    std::copy(bytes, bytes + count, file.begin() + static_cast<std::ptrdiff_t>(offset));
    return true;
}

}  // namespace

void runPictures(const uint8_t* data, size_t size) {
    cli::PictureRows picture;
    std::string reason;
    if (!picture.openInMemory(data, size, reason)) {
        HARNESS_CHECK(!reason.empty());
        return;
    }
    const cli::PictureFacts facts = picture.facts();
    HARNESS_CHECK(facts.width > 0 && facts.height > 0);
    HARNESS_CHECK(uint64_t{facts.width} * facts.height <= cli::kLargestPicturePixels);
    HARNESS_CHECK(picture.rowsLeft() == facts.height);
    // Large pictures are opened, but only small ones pulled and written: each
    // input stays fast.
    if (uint64_t{facts.width} * facts.height > (1u << 16)) return;

    // Pulled in bands of a height the input chooses, twice: the second pass
    // (after a rewind) gives the same rows, or the same failure.
    const uint32_t band = 1 + (size > 0 ? data[size - 1] : 0) % facts.height;
    const size_t pictureRowBytes = size_t{facts.width} * 4;
    std::vector<uint8_t> passes[2];
    std::string reasons[2];
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) HARNESS_CHECK(picture.rewind(reason) && picture.rowsLeft() == facts.height);
        passes[pass].resize(pictureRowBytes * facts.height);
        for (uint32_t y = 0; y < facts.height && reasons[pass].empty(); y += band) {
            const uint32_t count = picture.rowsLeft() < band ? picture.rowsLeft() : band;
            if (!picture.pull(passes[pass].data() + pictureRowBytes * y, count, reasons[pass])) HARNESS_CHECK(!reasons[pass].empty());
        }
    }
    HARNESS_CHECK(reasons[0] == reasons[1]);
    if (!reasons[0].empty()) return;
    HARNESS_CHECK(passes[0] == passes[1]);

    const RgbaPixels pixels{passes[0].data(), facts.width, facts.height, pictureRowBytes};
    const PixelMode exact = smallestExactMode(pixels, facts.hasAlpha);
    const PixelMode modes[] = {exact, static_cast<PixelMode>(size % 11)};
    for (const PixelMode mode : modes) {
        ByteBuffer scanlines;
        size_t bytes = 0;
        uint64_t changed = 0;
        const ColourRule rule = (size & 16) != 0 ? ColourRule::Converter : ColourRule::Kept;
        HARNESS_CHECK(packPixels(pixels, mode, rule, nullptr, scanlines, bytes, changed) == kStatusOk);
        if (mode == exact && rule == ColourRule::Kept) HARNESS_CHECK(changed == 0);
        PlainBitmap plain;
        plain.width = static_cast<int32_t>(facts.width);
        plain.height = static_cast<int32_t>(facts.height);
        plain.bitsPerPixel = modeBitsPerPixel(mode);
        plain.colourFlag = modeColourFlag(mode);
        const MbmLayout layout = (size & 32) != 0 ? MbmLayout::RomImage : MbmLayout::FileStore;
        // Written twice: from the rows packed whole, and as the writing
        // commands write it, the picture read again band by band as the
        // writer pulls its scanlines. The same file both ways.
        std::vector<uint8_t> file, streamed;
        MbmFileWriter writer;
        HARNESS_CHECK(startMbmFile(writer, layout, 1, placeInMemory, &file) == kStatusOk);
        MemoryScanlines lines{scanlines.data(), bytes / facts.height};
        HARNESS_CHECK(writeRecord(writer, plain, codingForDepth(plain.bitsPerPixel, plain.colourFlag),
                                  StoreAs::CodedIfItPays, memoryScanlines, &lines) == kStatusOk);
        HARNESS_CHECK(finishMbmFile(writer) == kStatusOk);
        MbmFileWriter again;
        HARNESS_CHECK(startMbmFile(again, layout, 1, placeInMemory, &streamed) == kStatusOk);
        cli::PictureScanlines source;
        source.picture = &picture;
        source.mode = mode;
        source.rule = rule;
        BitmapHeader stored;
        HARNESS_CHECK(cli::writePictureRecord(again, plain, StoreAs::CodedIfItPays, source, stored, reason) == kStatusOk);
        HARNESS_CHECK(finishMbmFile(again) == kStatusOk);
        HARNESS_CHECK(source.changedPixels == changed);
        HARNESS_CHECK(streamed == file);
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
