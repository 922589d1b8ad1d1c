/*
 * Feeds an MBM writer the packed scanlines of a picture read through PictureRows.
 * writePictureRecord makes or reuses the source's PixelPacker, prepares it for the picture's
 * width, mode, rule and palette, and passes pictureScanlines to writeRecord as its scanline
 * source, with the PictureScanlines as context. Each call either pulls 32-bit colour rows straight
 * into the scanlines, or pulls bands of about 64 KiB into the source's own buffers, where it
 * merges a second picture's red channel as alpha, turns alpha into grey when asked, and packs the
 * band. scanPicture reads a picture once in the same bands to find its smallest exact mode and
 * whether any pixel is transparent.
 */
#include "cli/picture_scanlines.h"

#include <cstring>
#include <new>

#include "mbm/bitmap.h"

namespace plakt::cli {

namespace {

// The RGBA rows pulled at once: a band of about 64 KiB, one row at least.
uint32_t bandRowsOf(uint32_t width) {
    const size_t rowBytes = size_t{width} * 4;
    // For width 100 a row is 400 bytes and a band is 65536 / 400 = 163 rows; from 16384 pixels
    // wide a single row reaches 65536 bytes, so a band is that one row.
    return rowBytes >= 65536 ? 1u : static_cast<uint32_t>(65536 / rowBytes);
}

// Grows the buffer to at least `size` bytes and never shrinks it, so a buffer kept in
// PictureScanlines is allocated once across passes; a failed allocation becomes the reason "out of
// memory" instead of an exception.
bool hold(PixelBytes& bytes, size_t size, std::string& reason) {
    if (bytes.size() >= size) return true;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
        return false;
    }
    return true;
}

// No rewind is made while no row has been pulled yet, so the first pass over a freshly opened
// picture does not read the file's top again.
bool fromTheTop(PictureRows& rows, std::string& reason) {
    return rows.rowsLeft() == rows.facts().height || rows.rewind(reason);
}

int32_t twipsOf(uint32_t pixels, int32_t perMetre) {
    // A file without a resolution, or with a negative one, gives 0 twips.
    if (perMetre <= 0) return 0;
    // 1440000 / 254 is twips per metre; 500 pixels at 3780 per metre give 500 x 1440000 / 254 /
    // 3780 = 749 twips. The product is taken in 64 bits, and a result past INT32_MAX is clamped to
    // it.
    const int64_t twips = static_cast<int64_t>(pixels) * 1440000 / 254 / perMetre;
    return twips > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(twips);
}

}  // namespace

void alphaAsGrey(uint8_t* rgba, size_t pixels, bool whiteOpaque) {
    for (size_t k = 0; k < pixels * 4; k += 4) {
        // Black opaque inverts the alpha, so alpha 0 becomes level 255 and alpha 255 becomes 0.
        const uint8_t level = whiteOpaque ? rgba[k + 3] : static_cast<uint8_t>(255 - rgba[k + 3]);
        rgba[k] = rgba[k + 1] = rgba[k + 2] = level;
        rgba[k + 3] = 255;
    }
}


PlainBitmap plainBitmapOf(const PictureFacts& facts, PixelMode mode) {
    PlainBitmap plain;
    plain.width = static_cast<int32_t>(facts.width);
    plain.height = static_cast<int32_t>(facts.height);
    plain.bitsPerPixel = modeBitsPerPixel(mode);
    plain.colourFlag = modeColourFlag(mode);
    plain.twipsWidth = twipsOf(facts.width, facts.xPixelsPerMetre);
    plain.twipsHeight = twipsOf(facts.height, facts.yPixelsPerMetre);
    return plain;
}

bool pictureScanlines(void* context, bool fromTop, uint8_t* scanlines, uint32_t rows) {
    PictureScanlines& s = *static_cast<PictureScanlines*>(context);
    PictureRows& picture = *s.picture;
    const uint32_t width = picture.facts().width;
    // A new pass zeroes changedPixels, so that it counts only this pass, and brings the picture
    // and any alpha picture back to their top rows together.
    if (fromTop) {
        s.changedPixels = 0;
        if (!fromTheTop(picture, s.reason)) return false;
        if (s.alpha != nullptr && !fromTheTop(*s.alpha, s.reason)) return false;
    }
    const size_t stride = s.packer->scanlineStride;
    const size_t rgbaRow = size_t{width} * 4;
    // 32-bit colour rows are as long as the picture's: they are pulled
    // straight into the scanlines and packed where they lie.
    if (modeBitsPerPixel(s.mode) == 32 && s.alpha == nullptr && s.content == PictureContent::Colours) {
        if (!picture.pull(scanlines, rows, s.reason)) return false;
        const RgbaPixels band{scanlines, width, rows, rgbaRow};
        return packPixelRows(*s.packer, band, scanlines, s.changedPixels) == kStatusOk;
    }
    const uint32_t bandRows = bandRowsOf(width);
    if (!hold(s.band, size_t{bandRows} * rgbaRow, s.reason)) return false;
    if (s.alpha != nullptr && !hold(s.alphaBand, size_t{bandRows} * rgbaRow, s.reason)) return false;
    for (uint32_t done = 0; done < rows;) {
        // n is the smaller of the rows still wanted and the band size, so 400 rows in 163-row
        // bands go as 163, 163 and 74.
        const uint32_t n = rows - done < bandRows ? rows - done : bandRows;
        if (!picture.pull(s.band.data(), n, s.reason)) return false;
        const size_t pixels = size_t{n} * width;
        if (s.alpha != nullptr) {
            // The alpha picture is pulled in step with the main one, n rows at a time, so both
            // stay on the same row; each pixel's red byte then replaces the main pixel's alpha
            // byte.
            if (!s.alpha->pull(s.alphaBand.data(), n, s.reason)) return false;
            for (size_t k = 0; k < pixels * 4; k += 4) s.band[k + 3] = s.alphaBand[k];
        }
        // Grey is made after the merge, so a mask from a separate alpha file shows that file's
        // levels.
        if (s.content != PictureContent::Colours)
            alphaAsGrey(s.band.data(), pixels, s.content == PictureContent::AlphaWhiteOpaque);
        const RgbaPixels band{s.band.data(), width, n, rgbaRow};
        // Each band's packed rows go done x stride bytes into the caller's scanlines, so bands
        // follow one another without gaps.
        if (packPixelRows(*s.packer, band, scanlines + size_t{done} * stride, s.changedPixels) != kStatusOk) {
            s.reason = "the pixels cannot be packed";
            return false;
        }
        done += n;
    }
    return true;
}

ReaderStatus writePictureRecord(MbmFileWriter& writer, const PlainBitmap& bitmap, StoreAs storeAs,
                                PictureScanlines& source, BitmapHeader& stored, std::string& reason) {
    try {
        // The packer is made once and kept in the source for later records, but it is prepared
        // afresh for each record.
        if (!source.packer) source.packer.reset(new PixelPacker);
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    ReaderStatus status = preparePixelPacker(*source.packer, source.picture->facts().width, source.mode, source.rule,
                                             source.palette256);
    if (status != kStatusOk) return status;
    status = writeRecord(writer, bitmap, codingForDepth(bitmap.bitsPerPixel, bitmap.colourFlag), storeAs,
                         pictureScanlines, &source, &stored);
    // Only a failed read carries the pull's reason out; any other status leaves `reason` as it
    // was.
    if (status == kStatusReadFailed) reason = source.reason;
    return status;
}

bool scanPicture(PictureRows& rows, bool withAlpha, PixelMode& smallest, bool& transparent, std::string& reason) {
    const PictureFacts& f = rows.facts();
    if (!fromTheTop(rows, reason)) return false;
    // A failed nothrow allocation and a failed band buffer both end in the same "out of memory"
    // reason.
    std::unique_ptr<ExactModeScan> scan(new (std::nothrow) ExactModeScan);
    PixelBytes band;
    const uint32_t bandRows = bandRowsOf(f.width);
    if (scan == nullptr || !hold(band, size_t{bandRows} * f.width * 4, reason)) {
        reason = "out of memory";
        return false;
    }
    startExactModeScan(*scan);
    transparent = false;
    while (rows.rowsLeft() > 0) {
        const uint32_t n = rows.rowsLeft() < bandRows ? rows.rowsLeft() : bandRows;
        if (!rows.pull(band.data(), n, reason)) return false;
        const RgbaPixels pixels{band.data(), f.width, n, size_t{f.width} * 4};
        scanExactMode(*scan, pixels);
        // Once a transparent pixel has been seen, later bands are not checked for one, but every
        // band still goes to the mode scan.
        transparent = transparent || anyTransparent(pixels);
    }
    smallest = exactModeFound(*scan, withAlpha);
    return true;
}

}  // namespace plakt::cli
