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

bool onlyBlackAndWhite(const std::vector<uint8_t>& levels) {
    return std::all_of(levels.begin(), levels.end(), [](uint8_t level) { return level == 0 || level == 255; });
}

}  // namespace

std::set<int32_t> pairMasks(MbmInput& mbm, const std::vector<MemberInfo>& all, const std::vector<int32_t>& chosen,
                            std::map<int32_t, MaskLevels>& read) {
    std::set<int32_t> masks;
    for (size_t i = 0; i + 1 < all.size(); ++i) {
        const int32_t image = static_cast<int32_t>(i);
        if (masks.count(image) > 0) continue;
        const MaskFit fit = maskFits(all[i], all[i + 1]);
        if (fit == MaskFit::Yes) masks.insert(image + 1);
        if (fit != MaskFit::IfTwoLevels) continue;
        MaskLevels mask;
        std::string reason;
        if (!readGreyLevels(mbm.archive(), image + 1, mask.width, mask.height, mask.levels, reason) ||
            !onlyBlackAndWhite(mask.levels))
            continue;
        masks.insert(image + 1);
        if (std::binary_search(chosen.begin(), chosen.end(), image)) read[image + 1] = std::move(mask);
    }
    return masks;
}

bool drawnWhiteOpaque(const MemberFacts& mask) { return mask.depth == 8 && greyLevels(mask); }

void applyMask(RgbaImage& image, const MaskLevels& mask, bool inverted) {
    uint8_t* out = image.rgba.data();
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* levelRow = mask.levels.data() + static_cast<size_t>(y % mask.height) * mask.width;
        for (uint32_t x = 0; x < image.width; ++x, out += 4) {
            const uint8_t level = levelRow[x % mask.width];
            out[3] = static_cast<uint8_t>(inverted ? 255 - level : level);
        }
    }
}

}  // namespace plakt::cli
