/*
 * Moves a member's pixels out of the library in bands. A RowsStarter opens a row walk, and
 * pullRows reads that walk into one reused buffer of about kBandBytes, handing each band to a
 * taker. The grey, RGBA and mask helpers are takers built on it. bitmapRgbaRows returns a pull
 * that walks the image rows afresh on each call and widens opaque RGB rows to RGBA. With a mask,
 * it walks the mask beside the image through MaskRows, which restarts the mask's walk when its
 * rows run out so that it tiles down the image.
 */
#include "cli/member_rows.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace plakt::cli {

namespace {

constexpr uint64_t kBandBytes = 1 << 20;

// Frees the rows reader whatever way the pull ends.
struct RowsHolder {
    Rows* rows = nullptr;
    ~RowsHolder() { endRows(rows); }
};

}  // namespace

RowsStarter memberRows(Archive& archive, int32_t index) {
    // The lambdas hold a reference to the archive, so the archive must outlive every RowsStarter
    // made here.
    return [&archive, index](RowFormat format, Rows*& rows) { return startRows(archive, index, format, rows); };
}

RowsStarter recordRows(Archive& archive, int64_t recordOffset) {
    return [&archive, recordOffset](RowFormat format, Rows*& rows) {
        return startRowsAt(archive, recordOffset, format, rows);
    };
}

bool pullRows(const RowsStarter& start, RowFormat format, const std::function<bool(const RowBand&, std::string&)>& take,
              Status& status, std::string& reason) {
    RowsHolder holder;
    status = start(format, holder.rows);
    if (status != kStatusOk) return false;
    const MemberFacts& facts = rowsFacts(*holder.rows);
    RowBand band;
    band.rowBytes = rowBytes(facts.width, format);
    // Rows per band come from the 1 MiB budget: with rowBytes 3000, 1048576 / 3000 = 349 rows. A
    // zero row size takes all rows at once. The count is then kept between one row and the rows
    // left.
    uint64_t perBand = band.rowBytes == 0 ? rowsLeft(*holder.rows) : kBandBytes / band.rowBytes;
    if (perBand < 1) perBand = 1;
    if (perBand > rowsLeft(*holder.rows)) perBand = rowsLeft(*holder.rows);
    // The extra byte keeps the buffer from being empty even when the band has no bytes, so data()
    // is taken from a real allocation.
    std::vector<uint8_t> buffer(static_cast<size_t>(perBand * band.rowBytes) + 1);
    while (rowsLeft(*holder.rows) > 0) {
        uint32_t delivered = 0;
        status = readRows(*holder.rows, buffer.data(), static_cast<uint32_t>(perBand), delivered);
        if (status != kStatusOk) return false;
        band.rows = buffer.data();
        band.count = delivered;
        // A taker that stops leaves status at kStatusOk, which lets callers tell the taker's
        // reason apart from a library failure.
        if (!take(band, reason)) return false;
        // first counts the rows already delivered, so the next band's first row follows on from
        // this one.
        band.first += delivered;
    }
    return true;
}

bool pullRows(Archive& archive, int32_t index, RowFormat format,
              const std::function<bool(const RowBand&, std::string&)>& take, Status& status, std::string& reason) {
    return pullRows(memberRows(archive, index), format, take, status, reason);
}

// The header checks run first, and only after them does checkMember walk the data to its end. An
// empty string is the usable case.
std::string maskProblem(Archive& archive, int32_t index) {
    MemberFacts facts;
    const Status described = describeMember(archive, index, facts);
    if (described != kStatusOk) return statusText(described);
    if (facts.width < 1 || facts.height < 1) return "the bitmap has no pixels";
    if (facts.dataShort) return "the bitmap holds fewer bytes than its rows need";
    if (!facts.imageFits) return statusText(kStatusTooLarge);
    const Status checked = checkMember(archive, index);
    return checked == kStatusOk ? std::string() : statusText(checked);
}

bool pullGreyRows(Archive& archive, int32_t index, const std::function<bool(const RowBand&, std::string&)>& take,
                  std::string& reason) {
    MemberFacts facts;
    const Status described = describeMember(archive, index, facts);
    if (described != kStatusOk) {
        reason = statusText(described);
        return false;
    }
    if (facts.width < 1 || facts.height < 1) {
        reason = "the bitmap has no pixels";
        return false;
    }
    if (facts.dataShort) {
        reason = "the bitmap holds fewer bytes than its rows need";
        return false;
    }
    Status status = kStatusOk;
    const bool pulled = pullRows(archive, index, RowFormat::Grey, take, status, reason);
    // When the taker stopped, status is still kStatusOk and the taker's reason is kept; only a
    // library failure replaces it.
    if (!pulled && status != kStatusOk) reason = statusText(status);
    return pulled;
}

bool readGreyLevels(Archive& archive, int32_t index, uint32_t& width, uint32_t& height, std::vector<uint8_t>& levels,
                    std::string& reason) {
    levels.clear();
    // The first band sets the width from rowBytes, which is one byte per grey pixel, and each
    // later band adds its row count to the height.
    return pullGreyRows(archive, index, [&](const RowBand& band, std::string& why) {
        if (band.first == 0) {
            width = static_cast<uint32_t>(band.rowBytes);
            height = band.count;
        } else {
            height += band.count;
        }
        // An allocation failure while levels grows stops the pull with a reason of its own,
        // instead of letting bad_alloc leave the taker.
        try {
            levels.insert(levels.end(), band.rows, band.rows + band.count * band.rowBytes);
        } catch (const std::bad_alloc&) {
            why = "out of memory";
            return false;
        }
        return true;
    }, reason);
}

bool readRgbaImage(Archive& archive, int32_t index, const MemberFacts& facts, RgbaImage& image, Status& status,
                   std::string& reason) {
    image.width = static_cast<uint32_t>(facts.width);
    image.height = static_cast<uint32_t>(facts.height);
    // The image is sized from facts before the pull, and each band is copied at its row offset.
    // The rows the walk gives must therefore fit the size that facts describes.
    image.rgba.assign(static_cast<size_t>(uint64_t{image.width} * image.height * 4), 0);
    return pullRows(archive, index, RowFormat::Rgba, [&](const RowBand& band, std::string&) {
        std::memcpy(image.rgba.data() + uint64_t{band.first} * band.rowBytes, band.rows,
                    static_cast<size_t>(band.count * band.rowBytes));
        return true;
    }, status, reason);
}

void applyMaskRow(uint8_t* rgba, uint32_t width, const uint8_t* levels, uint32_t maskWidth, bool inverted) {
    // m wraps at maskWidth, which tiles the mask across the row: a mask 3 wide over 7 pixels uses
    // levels 0,1,2,0,1,2,0.
    for (uint32_t x = 0, m = 0; x < width; ++x, rgba += 4) {
        rgba[3] = static_cast<uint8_t>(inverted ? 255 - levels[m] : levels[m]);
        if (++m == maskWidth) m = 0;
    }
}

namespace {

// Grey level of a mask pixel: the luminance, exact for black, white and greys.
uint8_t levelOf(const uint8_t* rgb) {
    // The weights 77, 150 and 29 sum to 256, and the added 128 rounds. White gives (65280 + 128)
    // >> 8 = 255, and black gives 0.
    return static_cast<uint8_t>((rgb[0] * 77u + rgb[1] * 150u + rgb[2] * 29u + 128u) >> 8);
}

// A mask's rows handed out one after another as levels, its walk started
// again at the top when they run out; pulled a small band at a time.
class MaskRows {
public:
    MaskRows() = default;
    ~MaskRows() { endRows(rows_); }
    MaskRows(const MaskRows&) = delete;
    MaskRows& operator=(const MaskRows&) = delete;

    Status start(const MaskSource& mask) {
        // Only a pointer to the starter is kept, so the MaskSource must outlive this walk.
        start_ = &mask.rows;
        pixelBytes_ = mask.luminance ? 3 : 1;
        const Status status = restart();
        if (status != kStatusOk) return status;
        const MemberFacts& facts = rowsFacts(*rows_);
        // Checked before: a mask without pixels now is another file.
        if (facts.width < 1 || facts.height < 1) return kStatusFileChanged;
        width_ = static_cast<uint32_t>(facts.width);
        // Rows per band come from a 64 KiB budget, kept between one row and the mask's height. A
        // mask 100 wide read as RGB gives 65536 / 300 = 218 rows.
        bandRows_ = static_cast<uint32_t>(
            std::max<uint64_t>(1, std::min<uint64_t>(kMaskBandBytes / (pixelBytes_ * uint64_t{width_}), rowsLeft(*rows_))));
        try {
            band_.assign(size_t{bandRows_} * width_ * pixelBytes_, 0);
            if (pixelBytes_ == 3) levels_.assign(width_, 0);
        } catch (const std::bad_alloc&) {
            return kStatusOutOfMemory;
        }
        return kStatusOk;
    }

    uint32_t width() const { return width_; }

    // The next row's levels; null when the walk failed (`status` says why).
    const uint8_t* next(Status& status) {
        if (taken_ == pulled_) {
            // Once every row has been handed out, the walk is started again from the top, which
            // makes a mask shorter than the image repeat.
            if (rowsLeft(*rows_) == 0 && (status = restart()) != kStatusOk) return nullptr;
            const uint32_t wanted = std::min(bandRows_, rowsLeft(*rows_));
            status = readRows(*rows_, band_.data(), wanted, pulled_);
            if (status != kStatusOk) return nullptr;
            // A walk that yields no rows, or rows of another width, means the file no longer
            // matches what was checked.
            if (pulled_ == 0 || rowsFacts(*rows_).width != static_cast<int32_t>(width_)) {
                status = kStatusFileChanged;
                return nullptr;
            }
            taken_ = 0;
        }
        // taken_ picks the row within the band. Grey rows are returned straight from the band, and
        // RGB rows are first turned into levels in levels_.
        const uint8_t* row = band_.data() + size_t{taken_++} * width_ * pixelBytes_;
        if (pixelBytes_ == 1) return row;
        for (uint32_t x = 0; x < width_; ++x) levels_[x] = levelOf(row + 3 * x);
        return levels_.data();
    }

private:
    static constexpr uint64_t kMaskBandBytes = 64 << 10;

    // The old reader is ended before the new one starts, so the mask holds at most one row reader
    // at a time.
    Status restart() {
        endRows(rows_);
        rows_ = nullptr;
        return (*start_)(pixelBytes_ == 3 ? RowFormat::Rgb : RowFormat::Grey, rows_);
    }

    const RowsStarter* start_ = nullptr;
    uint32_t pixelBytes_ = 1;  // of the rows pulled: grey levels, or RGB for luminance
    Rows* rows_ = nullptr;
    uint32_t width_ = 0;
    uint32_t bandRows_ = 0;
    std::vector<uint8_t> band_;
    std::vector<uint8_t> levels_;
    uint32_t pulled_ = 0;  // rows in the band
    uint32_t taken_ = 0;   // of them, handed out
};

}  // namespace

RgbaPull bitmapRgbaRows(const RowsStarter& rows, uint32_t width, uint32_t height, bool opaque, Status& status,
                        const MaskSource* mask) {
    // status is captured by reference, so the caller's variable must outlive the returned pull.
    // Each call builds a new MaskRows, so the mask starts again from its top.
    return [rows, width, height, opaque, &status, mask](const RgbaTaker& take, std::string& reason) {
        status = kStatusOk;
        MaskRows maskRows;
        if (mask != nullptr && (status = maskRows.start(*mask)) != kStatusOk) {
            reason = statusText(status);
            return false;
        }
        // Opaque pictures come as RGB rows, widened here a band at a time.
        const RowFormat format = opaque ? RowFormat::Rgb : RowFormat::Rgba;
        std::vector<uint8_t> widened;
        Status failed = kStatusOk;  // the mask's, or rows not those described
        bool enough = false;
        uint32_t done = 0;
        const bool pulled = pullRows(rows, format, [&](const RowBand& band, std::string& why) {
            // A band of another row size, or one with more rows than height has left, fails as a
            // changed file. Because of this check done never passes height, so the subtraction
            // cannot wrap.
            if (band.rowBytes != rowBytes(static_cast<int32_t>(width), format) || band.count > height - done) {
                failed = kStatusFileChanged;
                return false;
            }
            uint8_t* rgba = band.rows;
            if (opaque) {
                // widened is reused from band to band and only grows when a band holds more
                // pixels.
                widened.resize(size_t{band.count} * width * 4);
                const size_t pixels = size_t{band.count} * width;
                for (size_t i = 0; i < pixels; ++i) {
                    std::memcpy(&widened[4 * i], band.rows + 3 * i, 3);
                    widened[4 * i + 3] = 255;
                }
                rgba = widened.data();
            }
            // Each image row takes the next mask row. When next returns null, failed already holds
            // the mask's status.
            for (uint32_t y = 0; mask != nullptr && y < band.count; ++y) {
                const uint8_t* levels = maskRows.next(failed);
                if (levels == nullptr) return false;
                applyMaskRow(rgba + size_t{y} * width * 4, width, levels, maskRows.width(), mask->inverted);
            }
            done += band.count;
            // Enough from the taker ends the pull as a success and More continues. Any other
            // answer stops the pull as a failure, with the taker's reason.
            const BandTaken taken = take(RgbaBand{rgba, band.first, band.count}, why);
            enough = taken == BandTaken::Enough;
            return taken == BandTaken::More;
        }, status, reason);
        // A pull that ran to its end but delivered fewer rows than height also counts as a changed
        // file.
        if (pulled && done != height) failed = kStatusFileChanged;
        // A failure of the mask or of the checks above takes the place of the library's own
        // status.
        if (failed != kStatusOk) status = failed;
        if (status != kStatusOk) {
            reason = statusText(status);
            return false;
        }
        return pulled || enough;
    };
}

}  // namespace plakt::cli
