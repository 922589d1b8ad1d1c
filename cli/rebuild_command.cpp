// plakt-cli rebuild: an MBM file written again with the structure of an
// original (layout, order, each bitmap's depth, colour flag, coding, twips
// and palette field) and the pixels of pictures that extract gave, edited or
// not. A picture named as extract names members (N.bmp, N.png) takes member
// N; other names take the members in order. A picture with alpha given for
// an image that a grey mask of its size follows (as extract --masks combines
// them) fills the mask too, unless the mask has a picture of its own.
// Members without a picture keep their pixels.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>

#include "cli/atomic_output.h"
#include "cli/mbm_output.h"
#include "cli/picture_scanlines.h"
#include "cli/report.h"
#include "cli/system_files.h"
#include "cli/writing_commands.h"
#include "mbm/bitmap_loader.h"
#include "plakt/plakt.h"

namespace plakt::cli {

const char kRebuildUsage[] =
    "usage: plakt-cli rebuild ORIGINAL.mbm PICTURE... -o OUT.mbm [--force] [-q]\n"
    "\n"
    "Writes OUT.mbm with the structure of ORIGINAL.mbm (layout, order, each\n"
    "bitmap's depth, grey or colour, coding and size in twips) and the pixels of\n"
    "the pictures, as extract writes them (BMP or PNG). A picture named N.bmp or\n"
    "N.png replaces bitmap N; pictures with other names replace the bitmaps in\n"
    "order. A PNG with alpha from extract --masks fills the grey mask that follows\n"
    "its bitmap as well. Bitmaps without a picture keep their pixels. Pictures\n"
    "must have their bitmap's size; colours its mode cannot hold are reduced as\n"
    "create does, and the number of pixels changed is printed.\n"
    "\n"
    "  -o OUT.mbm   the file to write (required)\n"
    "  --force      replace OUT.mbm if it exists\n"
    "  -q           print only errors\n"
    "\n"
    "Without edits every bitmap decodes to the pixels of the original's, and a\n"
    "file the SDK's converter wrote comes back byte for byte.\n"
    "Exit status: 0 written, 1 a picture, the original or the output failed,\n"
    "2 bad usage.\n";

namespace {

// The member number extract gives a picture's name ("12.png"), or -1.
int32_t memberNumberOf(const std::string& path) {
    const std::string name = utf8Path(fsPath(path).filename());
    const std::string::size_type dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot > 9) return -1;
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != "bmp" && extension != "png") return -1;
    int32_t number = 0;
    for (size_t i = 0; i < dot; ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

struct Original {
    LoadedBitmap bitmap;
    PixelMode mode = PixelMode::Grey1;
    bool alpha = false;          // a 32-bit bitmap whose fourth byte is alpha
    bool premultiplied = false;  //   and is premultiplied
    bool grey = false;           // 1, 2, 4 or 8 bits of grey: may be a mask
};

bool fail(const std::string& subject, const std::string& text) {
    std::fprintf(stderr, "plakt-cli: %s: %s\n", subject.c_str(), text.c_str());
    return false;
}

// The original's plain scanlines with the pixels of `picture` packed in,
// the fourth bytes of 32-bit pixels kept unless the picture gives alpha.
bool packInto(const Original& original, const Picture& picture, bool pictureAlpha, ByteBuffer& scanlines,
              uint64_t& changed, std::string& reason) {
    const BitmapHeader& h = original.bitmap.working;
    Picture source = picture;
    if (original.alpha && pictureAlpha && original.premultiplied) {
        for (size_t k = 0; k < source.rgba.size(); k += 4) {
            const uint32_t a = source.rgba[k + 3];
            for (size_t c = 0; c < 3; ++c)
                source.rgba[k + c] = static_cast<uint8_t>((source.rgba[k + c] * a + 127) / 255);
        }
    }
    RgbaPixels pixels{source.rgba.data(), source.width, source.height, size_t{source.width} * 4};
    size_t bytes = 0;
    const ReaderStatus status = packPixels(pixels, original.mode, ColourRule::Kept, nullptr, scanlines, bytes, changed);
    if (status != kStatusOk) {
        reason = statusText(status);
        return false;
    }
    // Padding as the original holds it: the converter pads with 0xFF, but
    // with 0x0FFF words in 12-bit bitmaps it decoded from coding 2.
    const uint64_t stride = static_cast<uint64_t>(scanlineStride(h.width, h.bitsPerPixel));
    const uint64_t usedBits = uint64_t{static_cast<uint32_t>(h.width)} * (h.bitsPerPixel == 12 ? 16u : static_cast<uint32_t>(h.bitsPerPixel));
    const uint8_t* from = original.bitmap.pixels.data();
    if (original.bitmap.pixels.size() >= bytes) {
        for (uint64_t y = 0; y < static_cast<uint64_t>(h.height); ++y) {
            uint8_t* row = scanlines.data() + y * stride;
            const uint8_t* old = from + y * stride;
            const uint64_t partial = usedBits / 8;
            if (usedBits % 8 != 0) {
                const uint8_t used = static_cast<uint8_t>((1u << (usedBits % 8)) - 1);
                row[partial] = static_cast<uint8_t>((row[partial] & used) | (old[partial] & ~used));
            }
            const uint64_t firstPad = (usedBits + 7) / 8;
            if (firstPad < stride) std::memcpy(row + firstPad, old + firstPad, static_cast<size_t>(stride - firstPad));
        }
    }
    if (h.bitsPerPixel == 32 && !(original.alpha && pictureAlpha)) {
        // The fourth byte as the original holds it (alpha, or what the
        // converter leaves there).
        for (size_t k = 3; k < bytes && k < original.bitmap.pixels.size(); k += 4) scanlines.data()[k] = from[k];
    }
    return true;
}

}  // namespace

int runRebuild(const std::vector<std::string>& args) {
    std::string originalPath, outPath;
    std::vector<std::string> pictures;
    bool force = false, quiet = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-o") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "plakt-cli: rebuild: -o needs a file name (see 'plakt-cli help rebuild')\n");
                return kExitUsage;
            }
            outPath = args[++i];
        } else if (arg == "--force") {
            force = true;
        } else if (arg == "-q") {
            quiet = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "plakt-cli: rebuild: unknown option %s (see 'plakt-cli help rebuild')\n", arg.c_str());
            return kExitUsage;
        } else if (originalPath.empty()) {
            originalPath = arg;
        } else {
            pictures.push_back(arg);
        }
    }
    if (originalPath.empty() || outPath.empty() || pictures.empty()) {
        std::fprintf(stderr, "plakt-cli: rebuild: give the original, the pictures and -o OUT.mbm (see 'plakt-cli help rebuild')\n");
        return kExitUsage;
    }
    if (!force && outputExists(outPath)) {
        fail(outPath, "exists (use --force to replace it)");
        return kExitSomeFailed;
    }

    // The original: its layout and every bitmap, decoded.
    std::string readable, reason;
    if (!openablePath(originalPath, readable, reason)) return fail(originalPath, reason), kExitSomeFailed;
    MbmLayout layout;
    int32_t count = 0;
    {
        Archive* archive = nullptr;
        const ReaderStatus status = openArchive(readable.c_str(), archive);
        if (status != kStatusOk) return fail(originalPath, statusText(status)), kExitSomeFailed;
        const ArchiveFacts facts = archiveFacts(*archive);
        closeArchive(archive);
        layout = facts.layout == Layout::RomImage ? MbmLayout::RomImage : MbmLayout::FileStore;
        count = facts.count;
    }
    if (count < 1) return fail(originalPath, "holds no bitmaps"), kExitSomeFailed;
    std::vector<Original> originals(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        Original& o = originals[static_cast<size_t>(i)];
        const ReaderStatus status = readBitmap(readable.c_str(), i, o.bitmap);
        if (status != kStatusOk)
            return fail(originalPath, "bitmap " + std::to_string(i) + ": " + statusText(status)), kExitSomeFailed;
        const BitmapHeader& s = o.bitmap.stored;
        if (!modeOfBitmap(s.bitsPerPixel, s.colourFlag, o.mode))
            return fail(originalPath, "bitmap " + std::to_string(i) + ": " + std::to_string(s.bitsPerPixel) +
                                          " bits per pixel cannot be written"),
                   kExitSomeFailed;
        o.premultiplied = s.bitsPerPixel == 32 && s.colourFlag == 3;
        o.alpha = s.bitsPerPixel == 32 && (s.colourFlag == 2 || s.colourFlag == 3 || s.compression == 6);
        if (o.alpha) o.mode = PixelMode::Colour32Alpha;
        o.grey = s.bitsPerPixel <= 8 && !(s.bitsPerPixel >= 4 && s.colourFlag == 1);
    }

    // Which picture goes to which member.
    std::map<int32_t, std::string> assigned;
    int32_t next = 0;
    for (const std::string& picture : pictures) {
        int32_t member = memberNumberOf(picture);
        if (member < 0) member = next;
        if (member >= count)
            return fail(picture, "the original has no bitmap " + std::to_string(member) + " (it holds " +
                                     std::to_string(count) + ")"),
                   kExitSomeFailed;
        if (assigned.count(member) > 0)
            return fail(picture, "bitmap " + std::to_string(member) + " already has a picture: " + assigned[member]),
                   kExitSomeFailed;
        assigned[member] = picture;
        next = member + 1;
    }

    // The records in member order. A mask that a picture's alpha fills is
    // packed with its image and written next.
    int kept = 0;
    const auto writeRecords = [&](MbmFileWriter& writer, std::string& subject, std::string& why) {
        ByteBuffer pendingMask;
        int32_t pendingMaskIndex = -1;
        const auto write = [&](int32_t index, const uint8_t* scanlines) {
            const BitmapHeader& s = originals[static_cast<size_t>(index)].bitmap.stored;
            const StoreAs storeAs = s.compression == 0 ? StoreAs::Plain : StoreAs::Coded;
            MemoryScanlines rows{scanlines, static_cast<size_t>(scanlineStride(s.width, s.bitsPerPixel))};
            return writeRecord(writer, plainBitmapOf(s), s.compression, storeAs, memoryScanlines, &rows);
        };
        for (int32_t member = 0; member < count; ++member) {
            const Original& o = originals[static_cast<size_t>(member)];
            const auto picked = assigned.find(member);
            if (picked == assigned.end()) {
                // A member no picture reached keeps its pixels, or takes the
                // mask packed with the image before it.
                const bool masked = pendingMaskIndex == member;
                if (!masked) ++kept;
                const ReaderStatus status = write(member, masked ? pendingMask.data() : o.bitmap.pixels.data());
                if (status != kStatusOk) return status;
                continue;
            }
            const std::string& path = picked->second;
            subject = path;
            const BitmapHeader& h = o.bitmap.working;
            Picture picture;
            if (!readPictureFile(path, picture, why)) return kStatusReadFailed;
            if (picture.width != static_cast<uint32_t>(h.width) || picture.height != static_cast<uint32_t>(h.height)) {
                why = std::to_string(picture.width) + " x " + std::to_string(picture.height) + " pixels, but bitmap " +
                      std::to_string(member) + " is " + std::to_string(h.width) + " x " + std::to_string(h.height);
                return kStatusReadFailed;
            }
            ByteBuffer scanlines;
            uint64_t changed = 0;
            if (!packInto(o, picture, picture.hasAlpha, scanlines, changed, why)) return kStatusReadFailed;
            if (changed > 0 && !quiet)
                std::fprintf(stderr, "plakt-cli: %s: %s pixels changed in mode %s\n", path.c_str(),
                             std::to_string(changed).c_str(), modeName(o.mode));

            // The alpha of a picture for an image without its own alpha fills
            // the grey mask that follows it, as extract --masks made it: 8-bit
            // masks are alpha levels, shallower ones inverted.
            const int32_t maskIndex = member + 1;
            if (picture.hasAlpha && !o.alpha && maskIndex < count && assigned.count(maskIndex) == 0) {
                const Original& m = originals[static_cast<size_t>(maskIndex)];
                if (m.grey && m.bitmap.working.width == h.width && m.bitmap.working.height == h.height) {
                    const bool inverted = m.bitmap.working.bitsPerPixel < 8;
                    Picture mask = picture;
                    mask.hasAlpha = false;
                    alphaAsGrey(mask.rgba.data(), size_t{mask.width} * mask.height, !inverted);
                    uint64_t maskChanged = 0;
                    if (!packInto(m, mask, false, pendingMask, maskChanged, why)) return kStatusReadFailed;
                    pendingMaskIndex = maskIndex;
                    if (maskChanged > 0 && !quiet)
                        std::fprintf(stderr, "plakt-cli: %s: %s alpha values changed in the %d-bit mask (bitmap %d)\n",
                                     path.c_str(), std::to_string(maskChanged).c_str(), m.bitmap.working.bitsPerPixel,
                                     maskIndex);
                }
            }
            const ReaderStatus status = write(member, scanlines.data());
            if (status != kStatusOk) return status;
        }
        return kStatusOk;
    };

    std::string subject;
    switch (writeMbmFile(outPath, layout, static_cast<uint32_t>(count), force, writeRecords, subject, reason)) {
        case WriteOutcome::Written: break;
        case WriteOutcome::Exists: fail(outPath, "exists (use --force to replace it)"); return kExitSomeFailed;
        case WriteOutcome::Failed: fail(subject, reason); return kExitSomeFailed;
    }
    if (!quiet)
        std::printf("%s: %d bitmap%s written (%s), %d kept from %s\n", outPath.c_str(), count, count == 1 ? "" : "s",
                    layout == MbmLayout::RomImage ? "ROM image" : "file store", kept, originalPath.c_str());
    return kExitOk;
}

}  // namespace plakt::cli
