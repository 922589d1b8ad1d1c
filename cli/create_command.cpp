// plakt-cli create: an MBM file from pictures, one bitmap each, in order.
// Pixels are kept exactly wherever the mode can hold them; the colours it
// cannot are reduced by the rules of image/pixel_packing.h, and the command
// says how many pixels changed.
#include <cstdio>
#include <cstring>

#include "cli/atomic_output.h"
#include "cli/mbm_output.h"
#include "cli/picture_scanlines.h"
#include "cli/report.h"
#include "cli/writing_commands.h"

namespace plakt::cli {

// Printed as the help of create; the mode order, reduction rules, defaults and exit statuses it
// states are the ones parseCreate, reductionRule and runCreate below carry out.
const char kCreateUsage[] =
    "usage: plakt-cli create OUT.mbm [MODE:]PICTURE ... [OPTIONS]\n"
    "\n"
    "Writes an MBM file with one bitmap for each picture (BMP of 1, 4, 8, 16, 24\n"
    "or 32 bits, or PNG of any kind), in order. MODE is one of the format's modes:\n"
    "  1 2 4 8          grey levels\n"
    "  c4 c8            the built-in 16- and 256-colour palettes\n"
    "  c12 c16 c24 c32  colour\n"
    "  c32a             colour with the picture's alpha\n"
    "Without a mode, the smallest that holds the picture exactly: grey levels,\n"
    "then c4, c8, c12, c16, c24; c32a when the picture has alpha that is not all\n"
    "opaque. Pixels a mode can hold are kept exactly. Others are reduced, and the\n"
    "number of pixels changed is printed: grey modes take (2R + 5G + B) / 8 and\n"
    "the nearest level; c4 and c8 the nearest palette colour as the SDK's\n"
    "converter finds it (each channel cut to four bits, then the smallest sum of\n"
    "differences); c12 and c16 the nearest value of each channel.\n"
    "\n"
    "  --rom              a ROM image (default: a file store)\n"
    "  --no-compression   store every bitmap plain (default: run-length coded\n"
    "                     where it pays, as the SDK's converter decides it)\n"
    "  --header FILE.mbg  also write the C++ header of bitmap ids\n"
    "  --mask[=8|1]       after each picture with alpha, a grey mask of its alpha:\n"
    "                     8 bits (default; white opaque) or 1 bit (black opaque,\n"
    "                     as icon files store it); extract --masks reads both back\n"
    "  --mask-opaque=white|black  which mask colour means opaque (default as above)\n"
    "  --force            replace OUT.mbm (and the header) if it exists\n"
    "  -q                 print only errors\n"
    "\n"
    "Nothing is written when a picture cannot be read or made into a bitmap;\n"
    "files are written under a temporary name and renamed when complete.\n"
    "Exit status: 0 written, 1 a picture or the output failed, 2 bad usage.\n";

namespace {

// The parsed create command line; `modes` and `pictures` are parallel, one entry per picture in
// the order given, so index i of one belongs to index i of the other.
struct CreateRequest {
    std::string outPath;
    // `first` tells whether MODE: was written; when it is false, runCreate replaces `second` with
    // the smallest mode scanPicture finds for that picture.
    std::vector<std::pair<bool, PixelMode>> modes;  // given or not, per picture
    std::vector<std::string> pictures;
    bool rom = false;
    bool compress = true;
    std::string headerPath;
    // parseCreate sets only 0, 1 or 8 here.
    int maskBits = 0;     // 0: no masks
    // With -1, runCreate makes 8-bit masks white-opaque and 1-bit masks black-opaque.
    int maskOpaque = -1;  // -1: by depth; 0: black; 1: white
    bool force = false;
    bool quiet = false;
};

// Prints the reason and the help hint to standard error, then returns false so parseCreate can end
// with `return usage(...)`.
bool usage(const std::string& text) {
    std::fprintf(stderr, "plakt-cli: create: %s (see 'plakt-cli help create')\n", text.c_str());
    return false;
}

// Walks the arguments once: until "--", any argument longer than one character that starts with
// '-' is an option, and options may come before, between or after the paths. The first path is the
// output file; each later one is a picture. False means a reason has already been printed.
bool parseCreate(const std::vector<std::string>& args, CreateRequest& request) {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The length test lets a lone "-" through as a path.
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            if (arg == "--") {
                optionsEnded = true;
            } else if (arg == "--rom") {
                request.rom = true;
            } else if (arg == "--no-compression") {
                request.compress = false;
            } else if (arg == "--header") {
                // The next argument is taken as the header's name even when it starts with '-'.
                if (i + 1 >= args.size()) return usage("--header needs a file name");
                request.headerPath = args[++i];
            } else if (arg.rfind("--header=", 0) == 0) {
                // Skips the nine characters of "--header="; "--header=" alone leaves the path
                // empty, and then no header is written.
                request.headerPath = arg.substr(9);
            } else if (arg == "--mask" || arg == "--mask=8") {
                request.maskBits = 8;
            } else if (arg == "--mask=1") {
                request.maskBits = 1;
            } else if (arg == "--mask-opaque=white") {
                request.maskOpaque = 1;
            } else if (arg == "--mask-opaque=black") {
                request.maskOpaque = 0;
            } else if (arg == "--force") {
                request.force = true;
            } else if (arg == "-q") {
                request.quiet = true;
            } else {
                return usage("unknown option " + arg);
            }
            continue;
        }
        // Also after "--": the first path is always the output, never a picture.
        if (request.outPath.empty()) {
            request.outPath = arg;
            continue;
        }
        // MODE:PICTURE, where MODE is a mode's name (so "C:\x.bmp" is a path).
        const std::string::size_type colon = arg.find(':');
        PixelMode mode = PixelMode::Colour24;
        // Only the text before the first colon is tried as a mode, so "c8:a:b.png" is the picture
        // "a:b.png" in mode c8.
        if (colon != std::string::npos && modeFromName(arg.substr(0, colon).c_str(), mode)) {
            request.modes.emplace_back(true, mode);
            request.pictures.push_back(arg.substr(colon + 1));
        } else {
            request.modes.emplace_back(false, mode);
            request.pictures.push_back(arg);
        }
    }
    // Checked after the loop, so the order of options and paths does not matter.
    if (request.outPath.empty() || request.pictures.empty()) return usage("give the output file and at least one picture");
    // Same here: "--mask-opaque=white --mask" passes, and the reverse order does too.
    if (request.maskOpaque >= 0 && request.maskBits == 0) return usage("--mask-opaque needs --mask");
    return true;
}

// The label printed after a count of changed pixels; it matches the reduction rules of the help
// text, and the default branch covers every colour mode from c12 up.
const char* reductionRule(PixelMode mode) {
    switch (mode) {
        case PixelMode::Grey1: case PixelMode::Grey2: case PixelMode::Grey4: case PixelMode::Grey8:
            return "grey levels";
        case PixelMode::Colour4: case PixelMode::Colour8: return "nearest palette colour";
        default: return "nearest channel values";
    }
}

}  // namespace

// Parses, refuses existing outputs unless --force, opens every picture once to count the records,
// then has writeMbmFile call writeRecords, writes the optional header, and prints the summary.
// Returns kExitUsage, kExitSomeFailed or kExitOk.
int runCreate(const std::vector<std::string>& args) {
    CreateRequest request;
    if (!parseCreate(args, request)) return kExitUsage;
    // Checked before any picture is read; writeMbmFile still reports Exists below, in case the
    // file appears in between.
    if (!request.force) {
        // An empty header path is passed over by the !path.empty() test.
        for (const std::string& path : {request.outPath, request.headerPath}) {
            if (!path.empty() && outputExists(path)) {
                std::fprintf(stderr, "plakt-cli: %s: exists (use --force to replace it)\n", path.c_str());
                return kExitSomeFailed;
            }
        }
    }

    // The pictures' headers first: the file's record count includes a mask
    // for each picture with alpha when masks are asked for.
    std::vector<bool> masked(request.pictures.size(), false);
    // One record per picture plus one per masked picture: three pictures, two of them with alpha
    // and --mask given, make 5.
    uint32_t count = 0;
    for (size_t i = 0; i < request.pictures.size(); ++i) {
        PictureRows rows;
        std::string reason;
        // A picture that cannot be opened stops the command before anything is written.
        if (!rows.open(request.pictures[i], reason)) {
            std::fprintf(stderr, "plakt-cli: %s: %s\n", request.pictures[i].c_str(), reason.c_str());
            return kExitSomeFailed;
        }
        // Decided from the picture's facts alone, so a picture with an alpha channel that is all
        // opaque still gets a mask.
        masked[i] = request.maskBits != 0 && rows.facts().hasAlpha;
        count += masked[i] ? 2 : 1;
    }

    const StoreAs storeAs = request.compress ? StoreAs::CodedIfItPays : StoreAs::Plain;
    // `names` collects the bitmap names in record order for the .mbg header, and `lines` the
    // summary rows; writeRecords fills both.
    std::vector<std::string> names;
    std::vector<std::string> lines;
    // The callback writeMbmFile runs to produce the records in order. It opens each picture again,
    // because the counting pass closed its readers, and it sets `subject` to the current path so
    // that a failure names the picture.
    const auto writeRecords = [&](MbmFileWriter& writer, std::string& subject, std::string& reason) {
        for (size_t i = 0; i < request.pictures.size(); ++i) {
            const std::string& path = request.pictures[i];
            subject = path;
            PictureRows rows;
            // This can fail even though the first pass succeeded, if the file changed in between.
            if (!rows.open(path, reason)) return kStatusReadFailed;
            const PictureFacts facts = rows.facts();
            PixelMode mode = request.modes[i].second;
            bool transparent = false;
            // Only what needs every pixel reads the picture an extra time:
            // the mode it fits, or whether its alpha is lost.
            const bool modeGiven = request.modes[i].first;
            // Every pixel is read only to find the mode of a picture that names none, or to learn
            // whether alpha would be lost: a PNG with alpha given as c24 and no --mask is scanned
            // just to decide on the warning below.
            if (!modeGiven || (facts.hasAlpha && !masked[i] && mode != PixelMode::Colour32Alpha)) {
                PixelMode smallest = mode;
                // Transparency is looked for only when the alpha would otherwise be dropped.
                if (!scanPicture(rows, facts.hasAlpha && !masked[i], smallest, transparent, reason))
                    return kStatusReadFailed;
                // A given mode is kept even when the scan ran.
                if (!modeGiven) mode = smallest;
            }
            PictureScanlines source;
            source.picture = &rows;
            source.mode = mode;
            // `stored` receives the header as written, and its compression field gives the
            // summary's "plain" or "run-length coded".
            PlainBitmap plain = plainBitmapOf(facts, mode);
            BitmapHeader stored;
            ReaderStatus status = writePictureRecord(writer, plain, storeAs, source, stored, reason);
            if (status != kStatusOk) return status;
            // Widened to 64 bits before multiplying, so the pixel count of a large picture cannot
            // wrap.
            const uint64_t total = uint64_t{facts.width} * facts.height;
            if (source.changedPixels > 0 && !request.quiet)
                std::fprintf(stderr, "plakt-cli: %s: %s of %s pixels changed in mode %s (%s)\n", path.c_str(),
                             std::to_string(source.changedPixels).c_str(), std::to_string(total).c_str(),
                             modeName(mode), reductionRule(mode));
            // The warning needs a pixel that is actually transparent, not just an alpha channel.
            if (!request.quiet && !masked[i] && mode != PixelMode::Colour32Alpha && transparent)
                std::fprintf(stderr, "plakt-cli: %s: its alpha is left out in mode %s (use c32a or --mask)\n",
                             path.c_str(), modeName(mode));
            // names.size() before the push is this record's index in the file, which also counts
            // the masks written before it.
            lines.push_back("  " + std::to_string(names.size()) + ": " + path + ", " + std::to_string(facts.width) +
                            " x " + std::to_string(facts.height) + ", " + modeName(mode) + ", " +
                            (stored.compression == 0 ? "plain" : "run-length coded"));
            names.push_back(stemOf(path));
            // A masked picture's mask becomes the record right after it.
            if (!masked[i]) continue;

            const PixelMode maskMode = request.maskBits == 8 ? PixelMode::Grey8 : PixelMode::Grey1;
            // An explicit --mask-opaque wins; otherwise 8-bit masks are white-opaque and 1-bit
            // masks black-opaque, as the help text states.
            const bool whiteOpaque = request.maskOpaque >= 0 ? request.maskOpaque == 1 : request.maskBits == 8;
            // The same reader is reused, now giving the picture's alpha instead of its colours.
            source.content = whiteOpaque ? PictureContent::AlphaWhiteOpaque : PictureContent::AlphaBlackOpaque;
            source.mode = maskMode;
            plain = plainBitmapOf(facts, maskMode);
            status = writePictureRecord(writer, plain, storeAs, source, stored, reason);
            // Prefixed so that a read failure in the mask pass is told apart from one in the
            // picture pass.
            if (status == kStatusReadFailed) reason = "mask: " + reason;
            if (status != kStatusOk) return status;
            if (source.changedPixels > 0 && !request.quiet)
                std::fprintf(stderr, "plakt-cli: %s: %s of %s alpha values changed in its 1-bit mask (below 128: transparent)\n",
                             path.c_str(), std::to_string(source.changedPixels).c_str(), std::to_string(total).c_str());
            lines.push_back("  " + std::to_string(names.size()) + ": mask of " + path + ", " + modeName(maskMode));
            // The mask's name is its picture's name plus "_mask".
            names.push_back(stemOf(path) + "_mask");
        }
        return kStatusOk;
    };

    std::string subject, reason;
    const MbmLayout layout = request.rom ? MbmLayout::RomImage : MbmLayout::FileStore;
    // The `force` flag is passed on so that writeMbmFile decides on replacement when it renames
    // its temporary file.
    switch (writeMbmFile(request.outPath, layout, count, request.force, writeRecords, subject, reason)) {
        case WriteOutcome::Written: break;
        case WriteOutcome::Exists:
            std::fprintf(stderr, "plakt-cli: %s: exists (use --force to replace it)\n", request.outPath.c_str());
            return kExitSomeFailed;
        case WriteOutcome::Failed:
            std::fprintf(stderr, "plakt-cli: %s: %s\n", subject.c_str(), reason.c_str());
            return kExitSomeFailed;
    }
    // Written only after the MBM file succeeded; if the header fails, the MBM file stays written
    // and the exit status still reports failure.
    if (!request.headerPath.empty()) {
        const WriteOutcome header =
            writeTextFile(request.headerPath, mbgText(request.outPath, names), request.force, reason);
        if (header != WriteOutcome::Written) {
            std::fprintf(stderr, "plakt-cli: %s: %s\n", request.headerPath.c_str(),
                         header == WriteOutcome::Exists ? "exists (use --force to replace it)" : reason.c_str());
            return kExitSomeFailed;
        }
    }
    if (!request.quiet) {
        // The summary goes to standard output, while changes and warnings went to standard error.
        std::printf("%s: %s bitmap%s written (%s)\n", request.outPath.c_str(), std::to_string(count).c_str(),
                    count == 1 ? "" : "s", request.rom ? "ROM image" : "file store");
        for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    }
    return kExitOk;
}

}  // namespace plakt::cli
