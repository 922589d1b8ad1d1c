/*
 * Turns the pictures of EPOC files other than MBM into RGBA rows and writes them as BMP.
 * EpocPictureRows::open checks one picture and opens the file's record archive, plus a second one
 * when a mask supplies alpha. rows then returns a pull that walks the records afresh on each call,
 * either through bitmapRgbaRows or, for a placed picture, through shownArea, which lays the stored
 * bitmap on a white canvas. The EpocPicture is kept by pointer, so it must outlive the object, and
 * open must succeed before rows is called. writePictureBmp consumes any such pull band by band,
 * seeking each band to its bottom-up place in the file.
 */
#include "cli/epoc_pictures.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cli/member_rows.h"
#include "cli/system_files.h"
#include "mbm/bitmap.h"
#include "mbm/little_endian.h"

namespace plakt::cli {

namespace {

// The target size of one RGBA band in shownArea: with a 640-pixel-wide area (2560 bytes a row), a
// band holds 409 rows.
constexpr uint64_t kBandBytes = 1 << 20;

// Whether a record's facts make a picture: pixels in both directions, of a
// depth whose rows have a size.
bool hasPixels(const MemberFacts& facts) {
    BitmapHeader h;
    h.width = facts.width;
    h.height = facts.height;
    h.bitsPerPixel = facts.depth;
    // plainImageBytes is negative for a depth whose rows have no size, so that case says no, as an
    // empty side does.
    return h.width > 0 && h.height > 0 && plainImageBytes(h) >= 0;
}

// A picture of `width` x `height` RGBA pixels stays within one block of the
// largest size.
bool fitsOneBlock(int64_t width, int64_t height) {
    // At four bytes a pixel, width times height is held to a quarter of kLargestImage; the 64-bit
    // product of two 32-bit sides cannot overflow.
    return width >= 1 && height >= 1 && static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= kLargestImage / 4;
}

// Frees a row reader whatever way the pull ends.
struct RowsHolder {
    Rows* rows = nullptr;
    // Ending the reader in the destructor covers every return of the pull, early failures
    // included.
    ~RowsHolder() { endRows(rows); }
};

}  // namespace

EpocPictureRows::~EpocPictureRows() {
    closeArchive(maskRecords_);
    closeArchive(records_);
}

Status EpocPictureRows::open(const char* path, const EpocPicture& found, EpocView view, MaskPolarity polarity) {
    // Kept by pointer for shownArea's place, so the caller's EpocPicture must outlive this object.
    found_ = &found;
    if (found.status != kStatusOk) return found.status;
    if (view == EpocView::Mask) {
        // A mask view of a picture without a mask is a bad index, not an empty picture.
        if (!found.hasMask) return kStatusBadIndex;
        if (found.maskStatus != kStatusOk) return found.maskStatus;
    }
    Status status = openRecordArchive(path, records_);
    if (status != kStatusOk) return status;
    // The mask view reads the mask record as an image of its own, with no alpha.
    imageOffset_ = view == EpocView::Mask ? found.maskOffset : found.recordOffset;
    MemberFacts image;
    status = checkRecordAt(*records_, imageOffset_, &image);
    if (status != kStatusOk) return status;
    imageWidth_ = image.width;
    imageHeight_ = image.height;
    int64_t width = image.width;
    int64_t height = image.height;
    // A placed picture takes the canvas size, so the image may be cut or padded with white; it
    // takes no mask.
    if (view == EpocView::Shown && found.placed) {
        placed_ = true;
        width = found.canvasWidth;
        height = found.canvasHeight;
    } else if (view == EpocView::Shown && found.hasMask) {
        if (found.maskStatus != kStatusOk) return found.maskStatus;
        MemberFacts mask;
        status = checkRecordAt(*records_, found.maskOffset, &mask);
        if (status != kStatusOk) return status;
        // A mask without pixels leaves the image opaque.
        masked_ = hasPixels(mask);
        maskWhiteOpaque_ = maskIsWhiteOpaque(found.maskHeader, polarity);
    }
    // The mask checks run first, so a bad mask's status is returned before a bad image's.
    if (!hasPixels(image)) return kStatusBadArgument;
    if (!fitsOneBlock(width, height)) return kStatusOutOfMemory;
    width_ = static_cast<uint32_t>(width);
    height_ = static_cast<uint32_t>(height);
    if (masked_) {
        status = openRecordArchive(path, maskRecords_);
        if (status != kStatusOk) return status;
        // The mask gets a row reader of its own beside the image's; its levels are inverted unless
        // white shows the image.
        mask_ = MaskSource{recordRows(*maskRecords_, found.maskOffset), !maskWhiteOpaque_, true};
    }
    return kStatusOk;
}

RgbaPull EpocPictureRows::rows(Status& status) {
    if (placed_) return shownArea(status);
    return bitmapRgbaRows(recordRows(*records_, imageOffset_), width_, height_, true, status,
                          masked_ ? &mask_ : nullptr);
}

// The stored bitmap with its top left at the picture's place on a white,
// opaque area; what lies outside the area is cut. The image's rows above
// the area are pulled and passed over, those below it pulled to the end,
// so that the walk's own checks run.
RgbaPull EpocPictureRows::shownArea(Status& status) {
    return [this, &status](const RgbaTaker& take, std::string& reason) {
        RowsHolder holder;
        status = startRowsAt(*records_, imageOffset_, RowFormat::Rgb, holder.rows);
        if (status == kStatusOk) {
            const MemberFacts& facts = rowsFacts(*holder.rows);
            // Each pull reopens the records, so the sizes read at open are checked again; a
            // mismatch means the file changed in between.
            if (facts.width != imageWidth_ || facts.height != imageHeight_) status = kStatusFileChanged;
        }
        if (status != kStatusOk) {
            reason = statusText(status);
            return false;
        }
        const uint64_t areaRowBytes = uint64_t{width_} * 4;
        // Rows per band: as many as fit in kBandBytes, at least one, at most the height.
        const uint32_t bandRows = static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(1, kBandBytes / areaRowBytes), height_));
        std::vector<uint8_t> band(static_cast<size_t>(bandRows * areaRowBytes));
        std::vector<uint8_t> imageRow(static_cast<size_t>(imageWidth_) * 3);
        const int64_t left = found_->left;
        const int64_t top = found_->top;
        const int64_t firstColumn = std::max<int64_t>(0, left);
        const int64_t endColumn = std::min<int64_t>(width_, left + imageWidth_);
        int64_t imageRowsPulled = 0;
        const auto pullImageRow = [&] {
            uint32_t delivered = 0;
            status = readRows(*holder.rows, imageRow.data(), 1, delivered);
            ++imageRowsPulled;
            return status == kStatusOk;
        };
        for (uint32_t first = 0; first < height_; first += bandRows) {
            const uint32_t count = std::min(bandRows, height_ - first);
            // 0xFF paints white with alpha 255, so uncovered area stays white and copied pixels
            // stay opaque.
            std::memset(band.data(), 0xFF, static_cast<size_t>(count * areaRowBytes));
            for (uint32_t r = 0; r < count; ++r) {
                // y is the image row shown at this area row; a top of 3 leaves area rows 0 to 2
                // white.
                const int64_t y = int64_t{first} + r - top;
                if (y < 0 || y >= imageHeight_) continue;
                // Image rows arrive in order, so with a negative top the rows above the area are
                // pulled and dropped until row y comes.
                while (imageRowsPulled <= y)
                    if (!pullImageRow()) {
                        reason = statusText(status);
                        return false;
                    }
                uint8_t* out = band.data() + r * areaRowBytes;
                // Only the overlap is copied: with left -2, an image 10 wide and an area 5 wide, x
                // 0 to 4 take image columns 2 to 6.
                for (int64_t x = firstColumn; x < endColumn; ++x)
                    std::memcpy(out + 4 * x, imageRow.data() + 3 * (x - left), 3);
            }
            const BandTaken taken = take(RgbaBand{band.data(), first, count}, reason);
            if (taken == BandTaken::Failed) return false;
            // Enough ends the pull at once, without reading the remaining rows.
            if (taken == BandTaken::Enough) return true;
        }
        // Rows below the area are read to the end so that the walk checks the whole record.
        while (rowsLeft(*holder.rows) > 0)
            if (!pullImageRow()) {
                reason = statusText(status);
                return false;
            }
        return true;
    };
}

bool writePictureBmp(uint32_t width, uint32_t height, const RgbaPull& pull, std::FILE* out, std::string& reason) {
    // Rows are padded to four bytes: 5 pixels take 15 bytes, padded to 16.
    const uint32_t rowBytes = (3 * width + 3) & ~3u;
    const uint64_t pixelBytes = uint64_t{rowBytes} * height;
    // The file-size field is 32 bits, so the header plus the pixels must fit in it.
    if (pixelBytes + 54 > UINT32_MAX) {
        reason = "the picture is too large for a BMP file";
        return false;
    }
    uint8_t header[54] = {'B', 'M'};
    writeLe32(header + 2, static_cast<uint32_t>(pixelBytes + 54));
    writeLe32(header + 10, 54);
    writeLe32(header + 14, 40);
    writeLe32(header + 18, width);
    // A positive height marks the rows as bottom-up; compression and image size stay zero.
    writeLe32(header + 22, height);
    writeLe16(header + 26, 1);
    writeLe16(header + 28, 24);
    if (std::fwrite(header, 1, sizeof header, out) != sizeof header) {
        reason = lastErrorText();
        return false;
    }
    // Each band's rows lie together in the file, bottom-up: they are laid
    // out so, then written with one seek.
    std::vector<uint8_t> rows;
    return pull([&](const RgbaBand& band, std::string& why) {
        // Padding bytes keep the 0xFF from this fill.
        rows.assign(size_t{band.count} * rowBytes, 0xFF);
        for (uint32_t r = 0; r < band.count; ++r) {
            const uint8_t* in = band.rgba + size_t{r} * width * 4;
            // The band's first row goes last in the buffer, because the file runs bottom-up.
            uint8_t* row = rows.data() + size_t{band.count - 1 - r} * rowBytes;
            for (uint32_t x = 0; x < width; ++x) {
                // RGBA becomes BGR, and alpha is dropped.
                row[3 * x] = in[4 * x + 2];
                row[3 * x + 1] = in[4 * x + 1];
                row[3 * x + 2] = in[4 * x];
            }
        }
        // The offset of the band's bottom row: with a height of 100 and band rows 0 to 39, it is
        // 54 plus 60 rows' bytes.
        const uint64_t at = 54 + uint64_t{height - band.first - band.count} * rowBytes;
        if (!seekOutput(out, at, why) || std::fwrite(rows.data(), 1, rows.size(), out) != rows.size()) {
            // A failed seek may already have set its reason; otherwise the last error of the
            // stream is used.
            if (why.empty()) why = lastErrorText();
            return BandTaken::Failed;
        }
        return BandTaken::More;
    }, reason);
}

}  // namespace plakt::cli
