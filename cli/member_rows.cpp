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

bool pullRows(Archive& archive, int32_t index, RowFormat format,
              const std::function<bool(const RowBand&, std::string&)>& take, Status& status, std::string& reason) {
    RowsHolder holder;
    status = startRows(archive, index, format, holder.rows);
    if (status != kStatusOk) return false;
    const MemberFacts& facts = rowsFacts(*holder.rows);
    RowBand band;
    band.rowBytes = rowBytes(facts.width, format);
    uint64_t perBand = band.rowBytes == 0 ? rowsLeft(*holder.rows) : kBandBytes / band.rowBytes;
    if (perBand < 1) perBand = 1;
    if (perBand > rowsLeft(*holder.rows)) perBand = rowsLeft(*holder.rows);
    std::vector<uint8_t> buffer(static_cast<size_t>(perBand * band.rowBytes) + 1);
    while (rowsLeft(*holder.rows) > 0) {
        uint32_t delivered = 0;
        status = readRows(*holder.rows, buffer.data(), static_cast<uint32_t>(perBand), delivered);
        if (status != kStatusOk) return false;
        band.rows = buffer.data();
        band.count = delivered;
        if (!take(band, reason)) return false;
        band.first += delivered;
    }
    return true;
}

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
    if (!pulled && status != kStatusOk) reason = statusText(status);
    return pulled;
}

bool readGreyLevels(Archive& archive, int32_t index, uint32_t& width, uint32_t& height, std::vector<uint8_t>& levels,
                    std::string& reason) {
    levels.clear();
    return pullGreyRows(archive, index, [&](const RowBand& band, std::string& why) {
        if (band.first == 0) {
            width = static_cast<uint32_t>(band.rowBytes);
            height = band.count;
        } else {
            height += band.count;
        }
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
    image.rgba.assign(static_cast<size_t>(uint64_t{image.width} * image.height * 4), 0);
    return pullRows(archive, index, RowFormat::Rgba, [&](const RowBand& band, std::string&) {
        std::memcpy(image.rgba.data() + uint64_t{band.first} * band.rowBytes, band.rows,
                    static_cast<size_t>(band.count * band.rowBytes));
        return true;
    }, status, reason);
}

void applyMaskRow(uint8_t* rgba, uint32_t width, const uint8_t* levels, uint32_t maskWidth, bool inverted) {
    for (uint32_t x = 0, m = 0; x < width; ++x, rgba += 4) {
        rgba[3] = static_cast<uint8_t>(inverted ? 255 - levels[m] : levels[m]);
        if (++m == maskWidth) m = 0;
    }
}

namespace {

// A mask's rows handed out one after another, its walk started again at
// the top when they run out; pulled a small band at a time.
class MaskRows {
public:
    MaskRows() = default;
    ~MaskRows() { endRows(rows_); }
    MaskRows(const MaskRows&) = delete;
    MaskRows& operator=(const MaskRows&) = delete;

    Status start(Archive& archive, int32_t index) {
        archive_ = &archive;
        index_ = index;
        const Status status = restart();
        if (status != kStatusOk) return status;
        const MemberFacts& facts = rowsFacts(*rows_);
        // Checked before: a mask without pixels now is another file.
        if (facts.width < 1 || facts.height < 1) return kStatusFileChanged;
        width_ = static_cast<uint32_t>(facts.width);
        bandRows_ = static_cast<uint32_t>(std::max<uint64_t>(1, std::min<uint64_t>(kMaskBandBytes / width_, rowsLeft(*rows_))));
        try {
            band_.assign(size_t{bandRows_} * width_, 0);
        } catch (const std::bad_alloc&) {
            return kStatusOutOfMemory;
        }
        return kStatusOk;
    }

    uint32_t width() const { return width_; }

    // The next row's levels; null when the walk failed (`status` says why).
    const uint8_t* next(Status& status) {
        if (taken_ == pulled_) {
            if (rowsLeft(*rows_) == 0 && (status = restart()) != kStatusOk) return nullptr;
            const uint32_t wanted = std::min(bandRows_, rowsLeft(*rows_));
            status = readRows(*rows_, band_.data(), wanted, pulled_);
            if (status != kStatusOk) return nullptr;
            if (pulled_ == 0 || rowsFacts(*rows_).width != static_cast<int32_t>(width_)) {
                status = kStatusFileChanged;
                return nullptr;
            }
            taken_ = 0;
        }
        return band_.data() + size_t{taken_++} * width_;
    }

private:
    static constexpr uint64_t kMaskBandBytes = 64 << 10;

    Status restart() {
        endRows(rows_);
        rows_ = nullptr;
        return startRows(*archive_, index_, RowFormat::Grey, rows_);
    }

    Archive* archive_ = nullptr;
    int32_t index_ = 0;
    Rows* rows_ = nullptr;
    uint32_t width_ = 0;
    uint32_t bandRows_ = 0;
    std::vector<uint8_t> band_;
    uint32_t pulled_ = 0;  // rows in the band
    uint32_t taken_ = 0;   // of them, handed out
};

}  // namespace

RgbaPull memberRgbaRows(Archive& archive, const MemberFacts& facts, Status& status, const MaskSource* mask) {
    return [&archive, facts, &status, mask](const RgbaTaker& take, std::string& reason) {
        status = kStatusOk;
        MaskRows maskRows;
        if (mask != nullptr && (status = maskRows.start(*mask->archive, mask->index)) != kStatusOk) {
            reason = statusText(status);
            return false;
        }
        const uint32_t width = static_cast<uint32_t>(facts.width);
        const uint32_t height = static_cast<uint32_t>(facts.height);
        Status failed = kStatusOk;  // the mask's, or rows not those described
        bool enough = false;
        uint32_t done = 0;
        const bool pulled = pullRows(archive, facts.index, RowFormat::Rgba, [&](const RowBand& band, std::string& why) {
            if (band.rowBytes != uint64_t{width} * 4 || band.count > height - done) {
                failed = kStatusFileChanged;
                return false;
            }
            for (uint32_t y = 0; mask != nullptr && y < band.count; ++y) {
                const uint8_t* levels = maskRows.next(failed);
                if (levels == nullptr) return false;
                applyMaskRow(band.rows + y * band.rowBytes, width, levels, maskRows.width(), mask->inverted);
            }
            done += band.count;
            const BandTaken taken = take(RgbaBand{band.rows, band.first, band.count}, why);
            enough = taken == BandTaken::Enough;
            return taken == BandTaken::More;
        }, status, reason);
        if (pulled && done != height) failed = kStatusFileChanged;
        if (failed != kStatusOk) status = failed;
        if (status != kStatusOk) {
            reason = statusText(status);
            return false;
        }
        return pulled || enough;
    };
}

}  // namespace plakt::cli
