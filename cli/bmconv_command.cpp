// plakt-cli bmconv: the Symbian SDK converter's command line, so that a build
// script can switch tools by name. Given the same sources and options it
// writes the converter's bytes: its colour rules (ColourRule::Converter), its
// choice of coding, its layouts.
//
//   bmconv [-r|-s|-n] [-hHEADER.mbg] [-q] [-pPALETTE] OUT.mbm [-OPT]SOURCE ...
//   bmconv [-r|-s|-n] [-q] OUT.mbm -mEXISTING.mbm
//
// OPT is a mode glued to the source's name (1 2 4 8 c4 c8 c12 c16 c24 c32
// c32a; none means 2). c32a takes its alpha from SOURCE-alpha.bmp beside the
// source. -m lays out the bitmaps of an existing MBM file again. On Windows
// "/" may stand for "-".
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cli/mbm_output.h"
#include "cli/picture_scanlines.h"
#include "cli/report.h"
#include "cli/system_files.h"
#include "cli/writing_commands.h"
#include "mbm/bitmap_loader.h"
#include "plakt/plakt.h"

namespace plakt::cli {

// Printed for bmconv's help; the lines about '/' are compiled in only on Windows, where isOption
// accepts that sign.
const char kBmconvUsage[] =
    "usage: plakt-cli bmconv [-r|-s|-n] [-hHEADER.mbg] [-q] [-pPALETTE] OUT.mbm [-OPT]SOURCE.bmp ...\n"
    "       plakt-cli bmconv [-r|-s|-n] [-q] OUT.mbm -mEXISTING.mbm\n"
    "\n"
    "The Symbian SDK converter's command line: writes the bytes the converter\n"
    "writes for the same sources and options (its colour rules included: it\n"
    "turns grey 128 into 127 and 192 into 187). OUT.mbm is replaced if it exists.\n"
    "\n"
    "  -r          a ROM image, not compressed\n"
    "  -s          a ROM image, compressed where it pays\n"
    "  -n          a file store, not compressed (default: compressed where it pays)\n"
    "  -hFILE      also write FILE, the C++ header of bitmap ids\n"
    "  -pFILE      map c8 colours to the 256 colours of FILE (hexadecimal 0x00BBGGRR,\n"
    "              one a line); the file still stores indices only\n"
    "  -q          print only errors\n"
    "  -OPT        the mode of the source it is glued to: 1 2 4 8 (grey levels),\n"
    "              c4 c8 (the built-in palettes), c12 c16 c24 c32 (colour),\n"
    "              c32a (colour with alpha from SOURCE-alpha.bmp); none: 2\n"
    "  -mFILE      the bitmaps of an existing MBM file, laid out again\n"
#ifdef _WIN32
    "\n"
    "Every option may also start with '/'.\n"
#endif
    "\n"
    "Exit status: 0 written, 1 a source or the output failed, 2 bad usage.\n";

namespace {

// An option needs at least one character after its sign, so a lone "-" counts as a path, while on
// Windows a path that starts with '/' is read as an option.
bool isOption(const std::string& arg) {
#ifdef _WIN32
    return arg.size() > 1 && (arg[0] == '-' || arg[0] == '/');
#else
    return arg.size() > 1 && arg[0] == '-';
#endif
}

// A source argument after the output: its mode and path.
struct Source {
    // Grey2 stands when no mode is glued to the source, as "none: 2" in the usage.
    PixelMode mode = PixelMode::Grey2;
    std::string path;
    bool existingMbm = false;  // -m
};

// A bare argument is a path, refused only when empty. After the sign, m or M with at least one
// more character names an existing MBM file; "-m" alone falls through to the mode names and fails.
// Mode names match in lower case only and must be followed by a path, so "-c8" or "-C8icon.bmp"
// returns false.
bool parseSource(const std::string& arg, Source& source) {
    if (!isOption(arg)) {
        source.path = arg;
        return !arg.empty();
    }
    const std::string rest = arg.substr(1);
    if (rest.size() > 1 && (rest[0] == 'm' || rest[0] == 'M')) {
        source.existingMbm = true;
        source.path = rest.substr(1);
        return true;
    }
    // The longest mode name that starts the argument.
    static const char* const kNames[] = {"c32a", "c32", "c24", "c16", "c12", "c8", "c4", "1", "2", "4", "8"};
    // c32a is tried before c32, so "-c32aicon.bmp" gives mode c32a and path icon.bmp rather than
    // mode c32 and path aicon.bmp.
    for (const char* name : kNames) {
        const std::string n(name);
        if (rest.size() > n.size() && rest.compare(0, n.size(), n) == 0) {
            modeFromName(name, source.mode);
            source.path = rest.substr(n.size());
            return true;
        }
    }
    return false;
}

// SOURCE.bmp -> SOURCE-alpha.bmp
std::string alphaPathOf(const std::string& path) {
    // A dot counts as the extension only when it comes after the last slash or backslash:
    // "art/icon.bmp" gives "art/icon-alpha.bmp", while "my.dir/icon" gives "my.dir/icon-alpha".
    const std::string::size_type dot = path.rfind('.');
    const std::string::size_type slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + "-alpha";
    return path.substr(0, dot) + "-alpha" + path.substr(dot);
}

// Tokens are split on whitespace and read with strtoul in base 16, which also takes a 0x prefix.
// The low byte is red, the next green, the next blue, and anything above is dropped: 0x00336699
// gives red 0x99, green 0x66, blue 0x33. Exactly 256 colours are needed; fewer is an error.
bool readPalette(const std::string& path, PaletteCells& cells, std::string& reason) {
    std::ifstream in(fsPath(path));
    if (!in) {
        reason = "cannot be opened";
        return false;
    }
    std::vector<Rgb> colours;
    std::string token;
    // The token is read before the count is checked, so after the 256th colour one more token is
    // read and dropped, and the rest of the file is never looked at.
    while (in >> token && colours.size() < 256) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(token.c_str(), &end, 16);
        // No digits at all, or anything left after them such as "0xFFz", fails; entries are
        // numbered from 1 in the message.
        if (end == token.c_str() || *end != 0) {
            reason = "entry " + std::to_string(colours.size() + 1) + " is not a hexadecimal colour (0x00BBGGRR)";
            return false;
        }
        colours.push_back(Rgb{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16)});
    }
    if (colours.size() < 256) {
        reason = "holds " + std::to_string(colours.size()) + " colours, not 256";
        return false;
    }
    buildPaletteCells(colours.data(), colours.size(), cells);
    return true;
}

// The bitmaps an existing MBM file holds; false with a reason when it
// cannot be read.
bool countExisting(const std::string& path, uint32_t& count, std::string& reason) {
    // The archive is opened only for its count and closed again at once; the count is needed
    // before writing, since writeMbmFile takes the file's total up front.
    std::string readable;
    if (!openablePath(path, readable, reason)) return false;
    Archive* archive = nullptr;
    const ReaderStatus status = openArchive(readable.c_str(), archive);
    if (status != kStatusOk) {
        reason = statusText(status);
        return false;
    }
    count = static_cast<uint32_t>(archiveFacts(*archive).count);
    closeArchive(archive);
    return true;
}

// The bitmaps of an existing MBM file, decoded and written again.
// `count` is what countExisting found.
ReaderStatus writeExisting(MbmFileWriter& writer, const std::string& path, uint32_t count, StoreAs storeAs,
                           std::vector<std::string>& names, std::string& reason) {
    // Each bitmap is read again by its index from the path. The first bitmap that cannot be read
    // stops the run with its index in the reason, and a status from writeRecord comes back
    // unchanged. Each record adds one name: the path's stem followed by the index.
    std::string readable;
    if (!openablePath(path, readable, reason)) return kStatusReadFailed;
    for (uint32_t i = 0; i < count; ++i) {
        LoadedBitmap bitmap;
        const ReaderStatus read = readBitmap(readable.c_str(), static_cast<int32_t>(i), bitmap);
        if (read != kStatusOk) {
            reason = "bitmap " + std::to_string(i) + ": " + statusText(read);
            return kStatusReadFailed;
        }
        const BitmapHeader& h = bitmap.working;
        // Decoded as the converter decodes: a 32-bit bitmap of coding 5 comes
        // back with 0xFF in every fourth byte, and is laid out so.
        // The converter writes no palette entries, whatever the source held.
        PlainBitmap plain = plainBitmapOf(h);
        plain.paletteEntries = 0;
        // The rows are handed over as they were loaded, with the stride scanlineStride gives, and
        // the coding is chosen from the bitmap's own depth and colour flag.
        MemoryScanlines scanlines{bitmap.pixels.data(), static_cast<size_t>(scanlineStride(h.width, h.bitsPerPixel))};
        const ReaderStatus status = writeRecord(writer, plain, codingForDepth(h.bitsPerPixel, h.colourFlag), storeAs,
                                                memoryScanlines, &scanlines);
        if (status != kStatusOk) return status;
        names.push_back(stemOf(path) + std::to_string(i));
    }
    return kStatusOk;
}

}  // namespace

// Arguments are read in two phases. Until the output file is named, ones with an option sign are
// converter options, in either letter case, and the first other argument becomes the output; after
// it every argument is a source, so "-q" given after OUT.mbm is refused as a source. Values are
// glued to their letter: "-h out.mbg" with a space is an unknown option.
int runBmconv(const std::vector<std::string>& args) {
    MbmLayout layout = MbmLayout::FileStore;
    bool compress = true;
    bool quiet = false;
    std::string headerPath, palettePath, outPath;
    std::vector<Source> sources;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (outPath.empty() && isOption(arg)) {
            const char option = arg[1];
            const std::string value = arg.substr(2);
            // A later -r, -s or -n overrides an earlier one; -r and -n turn compression off, -s
            // on, and without any of them the file store is compressed where it pays.
            if ((option == 'r' || option == 'R') && value.empty()) {
                layout = MbmLayout::RomImage;
                compress = false;
            } else if ((option == 's' || option == 'S') && value.empty()) {
                layout = MbmLayout::RomImage;
                compress = true;
            } else if ((option == 'n' || option == 'N') && value.empty()) {
                layout = MbmLayout::FileStore;
                compress = false;
            } else if ((option == 'q' || option == 'Q') && value.empty()) {
                quiet = true;
            } else if ((option == 'h' || option == 'H') && !value.empty()) {
                headerPath = value;
            } else if ((option == 'p' || option == 'P') && !value.empty()) {
                palettePath = value;
            } else {
                std::fprintf(stderr, "plakt-cli: bmconv: unknown option %s (see 'plakt-cli help bmconv')\n", arg.c_str());
                return kExitUsage;
            }
            continue;
        }
        if (outPath.empty()) {
            outPath = arg;
            continue;
        }
        Source source;
        if (!parseSource(arg, source)) {
            std::fprintf(stderr, "plakt-cli: bmconv: %s: not a mode glued to a source (see 'plakt-cli help bmconv')\n",
                         arg.c_str());
            return kExitUsage;
        }
        sources.push_back(source);
    }
    if (outPath.empty() || sources.empty()) {
        std::fprintf(stderr, "plakt-cli: bmconv: give the output file and at least one source (see 'plakt-cli help bmconv')\n");
        return kExitUsage;
    }

    // The palette and the counts of existing files are read before anything is written, so a bad
    // palette or an unreadable -m file leaves OUT.mbm untouched.
    PaletteCells customCells;
    const PaletteCells* custom = nullptr;
    std::string reason;
    if (!palettePath.empty()) {
        if (!readPalette(palettePath, customCells, reason)) {
            std::fprintf(stderr, "plakt-cli: %s: %s\n", palettePath.c_str(), reason.c_str());
            return kExitSomeFailed;
        }
        custom = &customCells;
    }

    // The file's record count: one a picture, and what each existing file holds.
    uint32_t count = 0;
    // A picture always makes one record; an -m source replaces its 1 with the count its file
    // holds, so two pictures and a file of 5 bitmaps give 7.
    std::vector<uint32_t> bitmapsOf(sources.size(), 1);
    for (size_t i = 0; i < sources.size(); ++i) {
        if (sources[i].existingMbm && !countExisting(sources[i].path, bitmapsOf[i], reason)) {
            std::fprintf(stderr, "plakt-cli: %s: %s\n", sources[i].path.c_str(), reason.c_str());
            return kExitSomeFailed;
        }
        count += bitmapsOf[i];
    }

    const StoreAs storeAs = compress ? StoreAs::CodedIfItPays : StoreAs::Plain;
    std::vector<std::string> names;
    // Called by writeMbmFile with the open writer. subject is set to the file being read before
    // each step, and to the alpha picture's path while that is opened, so the error printed
    // afterwards names the file at fault; names gathers one name per record, in record order, for
    // the header.
    const auto writeRecords = [&](MbmFileWriter& writer, std::string& subject, std::string& why) {
        for (size_t i = 0; i < sources.size(); ++i) {
            const Source& source = sources[i];
            subject = source.path;
            if (source.existingMbm) {
                const ReaderStatus status = writeExisting(writer, source.path, bitmapsOf[i], storeAs, names, why);
                if (status != kStatusOk) return status;
                continue;
            }
            // Each picture is read through PictureScanlines with the converter's colour rule and
            // the -p palette, which stays null without -p.
            PictureRows picture;
            if (!picture.open(source.path, why)) return kStatusReadFailed;
            const PictureFacts& facts = picture.facts();
            PictureRows alpha;
            PictureScanlines scanlines;
            scanlines.picture = &picture;
            scanlines.mode = source.mode;
            scanlines.rule = ColourRule::Converter;
            scanlines.palette256 = custom;
            if (source.mode == PixelMode::Colour32Alpha) {
                subject = alphaPathOf(source.path);
                if (!alpha.open(subject, why)) return kStatusReadFailed;
                // The alpha picture must match in size, else the reason reads like "32 x 32
                // pixels, not the 48 x 48 of icon.bmp".
                if (alpha.facts().width != facts.width || alpha.facts().height != facts.height) {
                    why = std::to_string(alpha.facts().width) + " x " + std::to_string(alpha.facts().height) +
                          " pixels, not the " + std::to_string(facts.width) + " x " + std::to_string(facts.height) +
                          " of " + source.path;
                    return kStatusReadFailed;
                }
                scanlines.alpha = &alpha;
            }
            PlainBitmap plain = plainBitmapOf(facts, source.mode);
            BitmapHeader stored;
            const ReaderStatus status = writePictureRecord(writer, plain, storeAs, scanlines, stored, why);
            if (status != kStatusOk) return status;
            names.push_back(stemOf(source.path));
        }
        return kStatusOk;
    };

    std::string subject;
    // Exists and Failed alike print the subject and reason left by writeRecords or the writer, and
    // give exit status 1.
    switch (writeMbmFile(outPath, layout, count, true, writeRecords, subject, reason)) {
        case WriteOutcome::Written: break;
        case WriteOutcome::Exists:
        case WriteOutcome::Failed:
            std::fprintf(stderr, "plakt-cli: %s: %s\n", subject.c_str(), reason.c_str());
            return kExitSomeFailed;
    }
    // The header is written only once the MBM file is; a header that fails still gives status 1,
    // though OUT.mbm stays written.
    if (!headerPath.empty() && writeTextFile(headerPath, mbgText(outPath, names), true, reason) != WriteOutcome::Written) {
        std::fprintf(stderr, "plakt-cli: %s: %s\n", headerPath.c_str(), reason.c_str());
        return kExitSomeFailed;
    }
    // One bitmap reads "out.mbm: 1 bitmap written (file store)", more take the plural.
    if (!quiet)
        std::printf("%s: %s bitmap%s written (%s)\n", outPath.c_str(), std::to_string(count).c_str(),
                    count == 1 ? "" : "s", layout == MbmLayout::RomImage ? "ROM image" : "file store");
    return kExitOk;
}

}  // namespace plakt::cli
