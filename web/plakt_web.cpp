/*
 * Turns a file path into a FileView and then into RGBA pictures or PNG bytes. describeFile first
 * tries the MBM reader, which lists members and pairs each mask with the member before it; if that
 * fails it tries the EPOC reader, whose pictures carry their own masks. The view keeps a shared
 * reader, either view.mbm or view.epoc, and readImage picks its path by which one is set, so
 * readPicture and writePng need a view from describeFile. Before pixels are read, their peak
 * memory is asked for with roomFor, so a failed allocation becomes a reason and not an abort.
 */
#include "web/plakt_web.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "cli/mask_pairs.h"
#include "cli/member_rows.h"
#include "cli/png_output.h"
#include "image/rgba_picture.h"

namespace plakt::web {

namespace {

// Counts above twice kLargestImage are refused before any allocation; a bad_alloc from resize is
// caught and turned into a reason.
bool sized(std::vector<uint8_t>& bytes, uint64_t count, std::string& reason) {
    if (count > kLargestImage * 2) {
        reason = "the bitmap is too large";
        return false;
    }
    try {
        bytes.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
        return false;
    }
    return true;
}

// Whether `bytes` could be had at once. The plakt-cli code the page shares
// holds pixels in std::vector, and the WebAssembly build has no exceptions
// to report a failed allocation with (it stops the worker): so before a
// picture is read, what reading it will hold at its peak is asked for in
// one block and given back.
bool roomFor(uint64_t bytes, std::string& reason) {
    // Where size_t is narrower than 64 bits, a request that does not fit counts as failed without
    // calling malloc.
    void* block = bytes <= SIZE_MAX ? std::malloc(static_cast<size_t>(bytes)) : nullptr;
    if (block == nullptr) {
        reason = "out of memory: the picture is too large to show here";
        return false;
    }
    std::free(block);
    return true;
}

uint64_t pixelsOf(int64_t width, int64_t height) {
    // A negative side counts as zero, and the product is taken in 64 bits, so 70000 x 70000 gives
    // 4.9e9 and does not wrap.
    return uint64_t(width > 0 ? width : 0) * uint64_t(height > 0 ? height : 0);
}

// The palette as the library names it, from a header the EPOC reader found.
Palette paletteOf(const BitmapHeader& h) {
    // Depths 1 and 2 are always grey; 4 and 8 are colour only when colourFlag is 1; any depth not
    // listed is Unknown.
    switch (h.bitsPerPixel) {
        case 1: case 2: return Palette::Grey;
        case 4: case 8: return h.colourFlag == 1 ? Palette::Colour : Palette::Grey;
        case 12: case 16: case 24: case 32: return Palette::Colour;
        default: return Palette::Unknown;
    }
}

const char* epocLayout(EpocKind kind) {
    switch (kind) {
        case EpocKind::Aif: return "aif";
        case EpocKind::AifVersion2: return "aif-version-2";
        case EpocKind::Sketch: return "sketch";
        default: return "epoc-document";
    }
}

// An EPOC file other than MBM, as plakt-cli reads it: its pictures, each
// described by its stored bitmap's header. Leaves `view` unreadable (with
// the MBM reader's reason) when the file is none of these, or gives nothing.
void describeEpocFile(const char* path, FileView& view) {
    // If allocation or reading fails, the view stays as the failed MBM open left it, with that
    // reader's reason.
    std::shared_ptr<EpocFile> file(new (std::nothrow) EpocFile);
    if (!file || readEpocFile(path, *file) != kStatusOk) return;
    // An Mbm kind here means the MBM reader already refused the file, so its reason stands.
    if (file->kind == EpocKind::NotEpoc || file->kind == EpocKind::Mbm) return;
    if (file->kind == EpocKind::Damaged) {
        // For a damaged file, the reader's name string becomes the whole reason.
        view.reason = file->name;
        return;
    }
    if (file->pictures.empty()) {
        const bool aif = file->kind == EpocKind::Aif || file->kind == EpocKind::AifVersion2;
        view.reason = std::string(file->name) + (aif ? " with no icons" : " with no pictures");
        return;
    }
    view.readable = true;
    // Clears the MBM reader's refusal, which is still in the view.
    view.reason.clear();
    view.kind = file->name;
    view.layout = epocLayout(file->kind);
    view.count = static_cast<int32_t>(file->pictures.size());
    view.listable = view.count;
    for (size_t i = 0; i < file->pictures.size(); ++i) {
        const EpocPicture& picture = file->pictures[i];
        const BitmapHeader& h = picture.header;
        cli::MemberInfo member;
        // Pictures that failed to read are still listed, with default facts, so member i stays
        // picture i.
        member.known = picture.status == kStatusOk;
        member.facts.index = static_cast<int32_t>(i);
        if (member.known) {
            member.facts.width = h.width;
            member.facts.height = h.height;
            member.facts.depth = h.bitsPerPixel;
            member.facts.colourFlag = h.colourFlag;
            member.facts.palette = paletteOf(h);
            member.facts.coding = h.compression;
            member.facts.storedSize = static_cast<uint32_t>(h.bitmapSize);
        }
        view.members.push_back(member);
    }
    // No picture is another's mask here, so every entry is -1.
    view.maskOf.assign(view.members.size(), -1);
    view.maskFor.assign(view.members.size(), -1);
    // Set last: readImage sends the view down the EPOC path only because view.epoc is set.
    view.epoc = std::move(file);
}

// An EPOC picture as `extract --png` makes it: an icon with its mask as
// alpha, a sketch on its shown area.
bool readEpocPicture(const char* path, const FileView& view, int32_t index, Picture& picture, std::string& reason) {
    const EpocPicture& found = view.epoc->pictures[static_cast<size_t>(index)];
    // A damaged mask fails the whole picture, and its status is prefixed so it is not taken for
    // the image's own damage.
    if (found.status != kStatusOk || (found.hasMask && found.maskStatus != kStatusOk)) {
        reason = found.status != kStatusOk ? statusText(found.status)
                                           : std::string("its mask is damaged: ") + statusText(found.maskStatus);
        return false;
    }
    // A placed picture, such as a sketch, takes its canvas size, not its bitmap's.
    const int64_t width = found.placed ? found.canvasWidth : found.header.width;
    const int64_t height = found.placed ? found.canvasHeight : found.header.height;
    if (width <= 0 || height <= 0) {
        reason = "the picture has no pixels";
        return false;
    }
    // The stored bitmap, its mask and the picture, all at their largest.
    if (!roomFor(pixelsOf(width, height) * 8 + pixelsOf(found.header.width, found.header.height) * 8, reason))
        return false;
    // The probe above asks for 8 bytes per canvas pixel and per stored pixel: an 80 x 60 canvas
    // around a 40 x 30 bitmap asks for 38400 + 9600 = 48000 bytes.
    RgbaPixels pixels;
    const Status status = renderEpocPicture(path, found, EpocView::Shown, MaskPolarity::Auto, pixels);
    if (status != kStatusOk) {
        reason = statusText(status);
        return false;
    }
    picture.width = pixels.width;
    picture.height = pixels.height;
    // Going through sized turns an oversized or failed allocation into a reason instead of an
    // exception.
    if (!sized(picture.rgba, pixels.rgba.size(), reason)) return false;
    std::copy(pixels.rgba.data(), pixels.rgba.data() + pixels.rgba.size(), picture.rgba.begin());
    return true;
}

// A member's RGBA rows as plakt-cli takes them, with the library's sentence
// when they cannot all be read.
bool readRows(const FileView& view, int32_t index, cli::RgbaImage& image, std::string& reason) {
    const cli::MemberInfo& member = view.members[static_cast<size_t>(index)];
    Archive& archive = view.mbm->archive();
    // describeMember is asked again only for its status sentence; the facts it fills are thrown
    // away.
    if (!member.known) {
        MemberFacts facts;
        reason = statusText(describeMember(archive, index, facts));
        return false;
    }
    const MemberFacts& facts = member.facts;
    if (!facts.imageFits) {
        reason = statusText(kStatusTooLarge);
        return false;
    }
    if (facts.width < 1 || facts.height < 1) {
        reason = "the bitmap has no pixels";
        return false;
    }
    // The image, and a copy of it on its way out.
    if (!roomFor(pixelsOf(facts.width, facts.height) * 4 * 2, reason)) return false;
    // For example, a 100 x 50 member probes 100 * 50 * 4 * 2 = 40000 bytes.
    Status status = kStatusOk;
    if (cli::readRgbaImage(archive, index, facts, image, status, reason)) return true;
    // readRgbaImage may set its own reason and leave status ok; a library status replaces it with
    // the standard sentence.
    if (status != kStatusOk) reason = statusText(status);
    return false;
}

// Member `index` as plakt-cli writes it: its rows, with `mask`'s levels as
// alpha when it has one.
bool readImage(const char* path, const FileView& view, int32_t index, int32_t mask, cli::RgbaImage& image,
               std::string& reason) {
    // A negative mask means none; a mask equal to the image itself is refused.
    if (index < 0 || index >= view.listable || mask >= view.listable || (mask >= 0 && mask == index)) {
        reason = statusText(kStatusBadIndex);
        return false;
    }
    // EPOC pictures apply their own mask when rendered, so `mask` is not used on this path.
    if (view.epoc) {
        Picture picture;
        if (!readEpocPicture(path, view, index, picture, reason)) return false;
        image.width = picture.width;
        image.height = picture.height;
        image.rgba = std::move(picture.rgba);
        return true;
    }
    const MemberFacts& facts = view.members[static_cast<size_t>(index)].facts;
    // A member with its own alpha ignores any mask given.
    if (mask < 0 || facts.alpha != AlphaKind::None) return readRows(view, index, image, reason);
    // The image's own damage is told before its mask is read.
    const Status checked = checkMember(view.mbm->archive(), index);
    if (checked != kStatusOk) {
        reason = statusText(checked);
        return false;
    }
    // Mask failures are reported with the mask's index, so they are not taken for the image's own
    // damage.
    cli::MaskLevels levels;
    if (!cli::readGreyLevels(view.mbm->archive(), mask, levels.width, levels.height, levels.levels, reason)) {
        reason = "bitmap " + std::to_string(mask) + " (the mask) damaged: " + reason;
        return false;
    }
    // A mask with no pixels is refused before the image is read, so no pixel memory is spent on a
    // picture that will fail.
    if (levels.width == 0 || levels.height == 0) {
        reason = "bitmap " + std::to_string(mask) + ": the mask has no pixels";
        return false;
    }
    if (!readRows(view, index, image, reason)) return false;
    // The third argument is the negation of drawnWhiteOpaque, taken from the mask member's facts.
    cli::applyMask(image, levels, !cli::drawnWhiteOpaque(view.members[static_cast<size_t>(mask)].facts));
    return true;
}

}  // namespace

FileView describeFile(const char* path) {
    FileView view;
    cli::InputFile input;
    input.path = path;
    std::shared_ptr<cli::MbmInput> mbm(new (std::nothrow) cli::MbmInput);
    if (!mbm) {
        view.reason = "out of memory";
        return view;
    }
    // The MBM reader's reason stays in view.reason; describeEpocFile replaces it only when it
    // recognises the file.
    if (!mbm->open(input, view.reason)) {
        describeEpocFile(path, view);
        return view;
    }
    view.readable = true;
    view.layout = mbm->layoutName();
    view.count = mbm->facts().count;
    view.listable = mbm->facts().listable;
    std::vector<int32_t> all;
    // Every index from 0 is listed, so members[i] describes member i, and maskOf and maskFor line
    // up with it.
    for (int32_t i = 0; i < view.listable; ++i) all.push_back(i);
    view.members = cli::describeMembers(*mbm, all);
    view.maskOf.assign(all.size(), -1);
    view.maskFor.assign(all.size(), -1);
    // Each mask is paired with the member just before it: mask 5 sets maskOf[5] = 4 and maskFor[4]
    // = 5.
    for (const int32_t mask : cli::pairMasks(*mbm, view.members)) {
        view.maskOf[static_cast<size_t>(mask)] = mask - 1;
        view.maskFor[static_cast<size_t>(mask - 1)] = mask;
    }
    view.mbm = std::move(mbm);
    return view;
}

bool readPicture(const char* path, const FileView& view, int32_t index, int32_t mask, Picture& picture,
                 std::string& reason) {
    cli::RgbaImage image;
    if (!readImage(path, view, index, mask, image, reason)) return false;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgba = std::move(image.rgba);
    return true;
}

Picture shrinkToFit(const Picture& picture, uint32_t side) {
    // With side 0, or a picture already within side, an unchanged copy is returned.
    if (side == 0 || (picture.width <= side && picture.height <= side)) return picture;
    const uint32_t longer = picture.width > picture.height ? picture.width : picture.height;
    // The factor is rounded up so both sides fit: 1000 x 300 with side 256 gives factor 4 and a
    // 250 x 75 result.
    const uint32_t factor = (longer + side - 1) / side;
    Picture small;
    small.width = (picture.width + factor - 1) / factor;
    small.height = (picture.height + factor - 1) / factor;
    small.rgba.resize(size_t{small.width} * small.height * 4);
    uint8_t* out = small.rgba.data();
    for (uint32_t by = 0; by < small.height; ++by) {
        for (uint32_t bx = 0; bx < small.width; ++bx, out += 4) {
            uint64_t sum[4] = {0, 0, 0, 0};
            uint64_t pixels = 0;
            for (uint32_t y = by * factor; y < by * factor + factor && y < picture.height; ++y) {
                const uint8_t* p = picture.rgba.data() + (size_t{y} * picture.width + size_t{bx} * factor) * 4;
                for (uint32_t x = bx * factor; x < bx * factor + factor && x < picture.width; ++x, p += 4) {
                    // Colours are weighted by alpha so transparent pixels do not tint the block; a
                    // fully transparent block gets colour 0.
                    for (int c = 0; c < 3; ++c) sum[c] += uint64_t{p[c]} * p[3];
                    sum[3] += p[3];
                    ++pixels;
                }
            }
            for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(sum[3] == 0 ? 0 : (sum[c] + sum[3] / 2) / sum[3]);
            // Alpha is the plain rounded mean over the block; pixels is at least 1 because every
            // block starts inside the picture.
            out[3] = static_cast<uint8_t>((sum[3] + pixels / 2) / pixels);
        }
    }
    return small;
}

bool writePng(const char* path, const FileView& view, int32_t index, int32_t mask, std::vector<uint8_t>& png,
              std::string& reason) {
    cli::RgbaImage image;
    if (!readImage(path, view, index, mask, image, reason)) return false;
    // The CLI's writer, into memory instead of a file.
    char* bytes = nullptr;
    size_t size = 0;
    // open_memstream is the POSIX stream into a growing buffer; bytes and size are only final
    // after fclose.
    std::FILE* file = open_memstream(&bytes, &size);
    if (file == nullptr) {
        reason = "out of memory";
        return false;
    }
    const bool written = cli::writeRgbaPng(image, file, reason);
    const bool closed = std::fclose(file) == 0;
    // The stream writes only to memory, so a failed close is reported as out of memory.
    if (written && !closed) reason = "out of memory";
    if (written && closed && sized(png, size, reason)) std::copy(bytes, bytes + size, png.begin());
    std::free(bytes);
    // Also fails when sized refused the copy, since png then does not hold size bytes.
    return written && closed && png.size() == size;
}

// Each member is read with its paired mask, or -1 when it has none; only successful reads are
// counted.
int32_t readEveryPicture(const char* path) {
    const FileView view = describeFile(path);
    int32_t read = 0;
    for (int32_t i = 0; i < view.listable; ++i) {
        Picture picture;
        std::string reason;
        if (readPicture(path, view, i, view.maskFor[static_cast<size_t>(i)], picture, reason)) ++read;
    }
    return read;
}

}  // namespace plakt::web
