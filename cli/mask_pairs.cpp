#include "cli/mask_pairs.h"

#include <algorithm>
#include <string>

#include "cli/member_rows.h"

namespace plakt::cli {

namespace {

enum class MaskFit { No, Yes, IfTwoLevels };

// A mask is grey and of the image's size. Below a colour image, or a deeper
// grey one, that is enough; below a grey image of its own depth (old Psion
// icons are 2-bit grey, their masks too) it must also hold only black and
// white, or two such bitmaps are more likely two images.
MaskFit maskFits(const MemberInfo& image, const MemberInfo& mask) {
    const MemberFacts& i = image.facts;
    const MemberFacts& m = mask.facts;
    if (!image.known || !mask.known || i.alpha != AlphaKind::None || !greyLevels(m) || m.width != i.width ||
        m.height != i.height)
        return MaskFit::No;
    return !greyLevels(i) || i.depth > m.depth ? MaskFit::Yes : MaskFit::IfTwoLevels;
}

// Every level of the mask is black or white; its rows are pulled a band
// at a time. False too when it cannot be read.
bool onlyBlackAndWhite(Archive& archive, int32_t index) {
    std::string reason;
    return pullGreyRows(archive, index, [](const RowBand& band, std::string&) {
        const uint8_t* levels = band.rows;
        return std::all_of(levels, levels + band.count * band.rowBytes, [](uint8_t level) { return level == 0 || level == 255; });
    }, reason);
}

}  // namespace

std::set<int32_t> pairMasks(MbmInput& mbm, const std::vector<MemberInfo>& all) {
    std::set<int32_t> masks;
    for (size_t i = 0; i + 1 < all.size(); ++i) {
        const int32_t image = static_cast<int32_t>(i);
        if (masks.count(image) > 0) continue;
        const MaskFit fit = maskFits(all[i], all[i + 1]);
        if (fit == MaskFit::Yes || (fit == MaskFit::IfTwoLevels && onlyBlackAndWhite(mbm.archive(), image + 1)))
            masks.insert(image + 1);
    }
    return masks;
}

bool drawnWhiteOpaque(const MemberFacts& mask) { return mask.depth == 8 && greyLevels(mask); }

void applyMask(RgbaImage& image, const MaskLevels& mask, bool inverted) {
    for (uint32_t y = 0; y < image.height; ++y)
        applyMaskRow(image.rgba.data() + size_t{y} * image.width * 4, image.width,
                     mask.levels.data() + static_cast<size_t>(y % mask.height) * mask.width, mask.width, inverted);
}

}  // namespace plakt::cli
