#include "cli/member_rows.h"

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

bool readGreyLevels(Archive& archive, int32_t index, uint32_t& width, uint32_t& height, std::vector<uint8_t>& levels,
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
    width = static_cast<uint32_t>(facts.width);
    height = static_cast<uint32_t>(facts.height);
    const uint64_t size = uint64_t{width} * height;
    if (size > SIZE_MAX / 2) {
        reason = "the bitmap is too large";
        return false;
    }
    try {
        levels.assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
        return false;
    }
    Status status = kStatusOk;
    const bool pulled = pullRows(archive, index, RowFormat::Grey, [&](const RowBand& band, std::string&) {
        std::memcpy(levels.data() + uint64_t{band.first} * width, band.rows, static_cast<size_t>(band.count * band.rowBytes));
        return true;
    }, status, reason);
    if (!pulled) reason = statusText(status);
    return pulled;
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

}  // namespace plakt::cli
