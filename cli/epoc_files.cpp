/*
 * Lists and extracts the pictures of EPOC files other than MBM files: AIF icon files, sketches,
 * and other EPOC documents that hold sketches. readOther reads a file and declines MBM and
 * non-EPOC files, so the list and extract functions return false and the caller can handle the
 * file another way. listEpocFile writes a text table or JSON lines into the outcome and records
 * each problem found. extractEpocFile picks pictures by the -m ranges and writes each one as BMP
 * or PNG through place, which creates the output folder on the first write and writes every file
 * atomically.
 */
#include "cli/epoc_files.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "cli/atomic_output.h"
#include "cli/epoc_pictures.h"
#include "cli/json_text.h"
#include "cli/member_names.h"
#include "cli/png_output.h"
#include "cli/system_files.h"
#include "cli/table_text.h"
#include "mbm/epoc_file.h"
#include "mbm/little_endian.h"
#include "mbm/run_length.h"

namespace plakt::cli {

namespace {

// The file read as an EPOC file, when it is one of the kinds handled here.
std::unique_ptr<EpocFile> readOther(const InputFile& input, std::string& openPath) {
    // An input that already carries a problem is declined like a file that is not EPOC.
    if (!input.problem.empty()) return nullptr;
    std::string reason;
    if (!openablePath(input.path, openPath, reason)) return nullptr;
    // With nothrow, a failed allocation gives null, and the file is declined rather than throwing.
    std::unique_ptr<EpocFile> file(new (std::nothrow) EpocFile);
    if (!file || readEpocFile(openPath.c_str(), *file) != kStatusOk) return nullptr;
    // MBM files are left to other code, so only the other kinds come through.
    if (file->kind == EpocKind::NotEpoc || file->kind == EpocKind::Mbm) return nullptr;
    return file;
}

// The JSON "layout" value; any kind not named here is reported as "epoc-document".
const char* layoutName(EpocKind kind) {
    switch (kind) {
        case EpocKind::Aif: return "aif";
        case EpocKind::AifVersion2: return "aif-version-2";
        case EpocKind::Sketch: return "sketch";
        case EpocKind::Damaged: return "damaged";
        default: return "epoc-document";
    }
}

// Why the file gives nothing, or empty when it gives pictures.
std::string nothingReason(const EpocFile& file) {
    // For a damaged file, the name field alone is the message.
    if (file.kind == EpocKind::Damaged) return file.name;
    if (!file.pictures.empty()) return "";
    if (file.kind == EpocKind::Aif || file.kind == EpocKind::AifVersion2) return std::string(file.name) + " with no icons";
    return std::string(file.name) + " with no pictures";
}

const char* pictureKind(const EpocFile& file) {
    if (file.kind == EpocKind::Aif || file.kind == EpocKind::AifVersion2) return "icon";
    return file.kind == EpocKind::Sketch ? "sketch" : "embedded-sketch";
}

// 4- and 8-bit bitmaps are colour only when colourFlag is 1; depths not listed give "unknown".
const char* paletteOf(const BitmapHeader& h) {
    switch (h.bitsPerPixel) {
        case 1: case 2: return "grey";
        case 4: case 8: return h.colourFlag == 1 ? "colour" : "grey";
        case 12: case 16: case 24: case 32: return "colour";
        default: return "unknown";
    }
}

BitmapColumns columnsOf(const BitmapHeader& h) { return {h.width, h.height, h.bitsPerPixel, paletteOf(h), h.compression}; }

// The JSON form gives objects of language and text; the text form gives, for example, language 1
// with text Hi as 1 "Hi", joined by ", ".
std::string captionsText(const EpocFile& file, bool json) {
    std::string text;
    for (size_t i = 0; i < file.captions.size(); ++i) {
        const EpocCaption& c = file.captions[i];
        if (json)
            text += (i > 0 ? "," : "") + format("{\"language\":%u,\"text\":", c.language) + jsonPath(c.text) + "}";
        else
            text += (i > 0 ? ", " : "") + format("%u \"", c.language) + c.text + "\"";
    }
    return text;
}

std::string describedFile(const EpocFile& file) {
    std::string text = file.name;
    if (file.appUid != 0) text += format(", application 0x%08X", file.appUid);
    if (file.appName[0] != '\0') text += std::string(" (") + file.appName + ")";
    if (!file.captions.empty()) text += ", captions " + captionsText(file, false);
    return text + "\n";
}

// The name, the kind, then the bitmap columns and a last column holding the mask's size and depth,
// the shown area, or "-". A damaged picture gets "damaged" right after its kind.
std::string textRow(const EpocFile& file, size_t i) {
    const EpocPicture& p = file.pictures[i];
    std::string row = format("%-10s %-15s ", memberFileName(static_cast<int32_t>(i), false).c_str(), pictureKind(file));
    if (p.status != kStatusOk) return row + "damaged\n";
    row += bitmapColumns(columnsOf(p.header));
    if (p.hasMask) {
        const BitmapHeader& m = p.maskHeader;
        row += p.maskStatus != kStatusOk ? "damaged" : format("%dx%d %d-bit %s", m.width, m.height, m.bitsPerPixel, paletteOf(m));
    } else if (p.placed) {
        row += format("%dx%d at %d,%d", p.canvasWidth, p.canvasHeight, p.left, p.top);
    } else {
        row += "-";
    }
    return row + "\n";
}

std::string headerJson(const BitmapHeader& h) { return bitmapJson(columnsOf(h)); }

// One JSON line per picture; iconSide and magnification are left out when zero, and the mask and
// shown area only when present.
std::string jsonRow(const EpocFile& file, size_t i, const std::string& path) {
    const EpocPicture& p = file.pictures[i];
    std::string line = "{\"kind\":\"member\",\"file\":" + jsonPath(path) + ",\"name\":\"" +
                       memberFileName(static_cast<int32_t>(i), false) + "\",\"position\":" + std::to_string(i) +
                       ",\"picture\":\"" + pictureKind(file) + "\"";
    if (p.status != kStatusOk) return line + ",\"damaged\":true}\n";
    line += "," + headerJson(p.header);
    if (p.iconSide != 0) line += format(",\"iconSide\":%d", p.iconSide);
    if (p.hasMask)
        line += p.maskStatus != kStatusOk ? ",\"mask\":{\"damaged\":true}" : ",\"mask\":{" + headerJson(p.maskHeader) + "}";
    if (p.placed)
        line += format(",\"shown\":{\"width\":%d,\"height\":%d,\"left\":%d,\"top\":%d}", p.canvasWidth, p.canvasHeight,
                       p.left, p.top);
    if (p.magnificationX != 0) line += format(",\"magnification\":[%d,%d]", p.magnificationX, p.magnificationY);
    return line + "}\n";
}

// The file record, written after its members' records; captions appear only for the first AIF
// kind, not for AifVersion2.
std::string jsonFile(const EpocFile& file, const std::string& path, const std::vector<std::string>& errors) {
    std::string line = "{\"kind\":\"file\",\"path\":" + jsonPath(path) + ",\"layout\":\"" + layoutName(file.kind) +
                       "\",\"epoc\":" + jsonPath(file.name) +
                       format(",\"uids\":[\"0x%08X\",\"0x%08X\",\"0x%08X\"]", file.uids.uid1, file.uids.uid2, file.uids.uid3);
    if (file.appUid != 0) line += format(",\"appUid\":\"0x%08X\"", file.appUid);
    if (file.appName[0] != '\0') line += ",\"appName\":" + jsonPath(file.appName);
    if (file.kind == EpocKind::Aif) line += ",\"captions\":[" + captionsText(file, true) + "]";
    line += ",\"count\":" + std::to_string(file.pictures.size()) + ",\"errors\":[";
    for (size_t i = 0; i < errors.size(); ++i) line += (i > 0 ? "," : "") + jsonPath(errors[i]);
    return line + "]}\n";
}

// (3, 3) gives "picture 3"; (2, 5) gives "pictures 2 to 5".
std::string pictureRange(size_t first, size_t last) {
    return first == last ? "picture " + std::to_string(first)
                         : "pictures " + std::to_string(first) + " to " + std::to_string(last);
}

// Problems the listing found: damaged pictures and masks, pictures past those kept.
std::vector<std::string> problemsOf(const EpocFile& file) {
    std::vector<std::string> problems;
    for (size_t i = 0; i < file.pictures.size(); ++i) {
        const EpocPicture& p = file.pictures[i];
        if (p.status != kStatusOk)
            problems.push_back(pictureRange(i, i) + " damaged: " + statusText(p.status));
        else if (p.hasMask && p.maskStatus != kStatusOk)
            problems.push_back(pictureRange(i, i) + ": its mask is damaged: " + statusText(p.maskStatus));
    }
    // The file counts more pictures than were kept, so the listing is incomplete.
    if (file.pictureCount > file.pictures.size())
        problems.push_back(std::to_string(file.pictureCount) + " pictures found, only the first " +
                           std::to_string(file.pictures.size()) + " are read");
    return problems;
}

std::string joinPath(const std::string& dir, const std::string& name) {
    // `dir` must not be empty, since its last character is read.
    const char last = dir.back();
    return (last == '/' || last == '\\') ? dir + name : dir + "/" + name;
}

// Holds references to the caller's objects, so it lives only within extractEpocFile; folderReady
// makes the folder work happen once per file.
struct Extraction {
    const CommandLine& line;
    const InputFile& input;
    const std::string& path;  // as the library opens it
    FileOutcome& outcome;
    bool folderReady = false;
};

// Writes one output; false when the run must stop.
bool place(Extraction& job, const std::string& name, const std::function<bool(std::FILE*, std::string&)>& write) {
    // Only the first write creates the folder and clears stale temporary files from it, so a file
    // that writes nothing leaves no folder.
    if (!job.folderReady) {
        std::string reason;
        if (!ensureFolder(job.input.outputFolder, reason)) {
            job.outcome.stop = job.input.outputFolder + ": cannot create the folder: " + reason;
            return false;
        }
        removeStaleTemporaries(job.input.outputFolder);
        job.folderReady = true;
    }
    const std::string target = joinPath(job.input.outputFolder, name);
    std::string reason;
    switch (writeAtomically(target, job.line.force, job.line.sync, write, reason)) {
        case OutputResult::Written: ++job.outcome.written; break;
        // With -n an existing file counts as skipped; otherwise it is a failure, and the run goes
        // on.
        case OutputResult::Exists:
            if (job.line.skipExisting)
                ++job.outcome.skipped;
            else
                job.outcome.fail(target, "exists (use --force to replace it, -n to keep it)");
            break;
        case OutputResult::Failed: job.outcome.fail(target, reason); break;
        // A folder that cannot be written ends the whole run, not just this file.
        case OutputResult::FolderFailed:
            job.outcome.stop = job.input.outputFolder + ": cannot write: " + reason;
            return false;
    }
    return true;
}

MaskPolarity polarityOf(const CommandLine& line) {
    switch (line.maskPolarity) {
        case PolarityChoice::BlackOpaque: return MaskPolarity::BlackOpaque;
        case PolarityChoice::WhiteOpaque: return MaskPolarity::WhiteOpaque;
        default: return MaskPolarity::Auto;
    }
}

// One output of picture `index` in `view`, named `name`; false when the run must stop.
bool extractView(Extraction& job, const EpocPicture& picture, size_t index, EpocView view, const std::string& name) {
    const bool mask = view == EpocView::Mask;
    const ReaderStatus found = mask ? picture.maskStatus : picture.status;
    // The picture's own status is checked first, then the mask's; either failure is recorded, and
    // true lets the remaining pictures go on.
    if (picture.status != kStatusOk || found != kStatusOk) {
        job.outcome.fail(job.input.path, pictureRange(index, index) + (mask ? " (its mask)" : "") +
                                             " damaged: " + statusText(picture.status != kStatusOk ? picture.status : found));
        return true;
    }
    const BitmapHeader& h = mask ? picture.maskHeader : picture.header;
    // A zero-sized bitmap is skipped, unless it is the shown view of a placed picture, whose
    // canvas gives the size.
    if ((view != EpocView::Shown || !picture.placed) && (h.width == 0 || h.height == 0)) {
        ++job.outcome.skipped;
        job.outcome.errors.push_back(job.input.path + ": " + pictureRange(index, index) +
                                     format(" is %d x %d: no pixels, nothing written", h.width, h.height));
        return true;
    }
    EpocPictureRows pixels;
    // Reads the pixels again from the file, through the path the library opens.
    const Status status = pixels.open(job.path.c_str(), picture, view, polarityOf(job.line));
    if (status != kStatusOk) {
        job.outcome.fail(job.input.path, pictureRange(index, index) + (mask ? " (its mask)" : "") + " damaged: " +
                                             statusText(status));
        return true;
    }
    const bool png = job.line.png;
    // The writer that writeAtomically calls with the open temporary file; it pulls the rows and
    // writes PNG with --png, otherwise BMP.
    return place(job, name, [&](std::FILE* file, std::string& reason) {
        Status pulled = kStatusOk;
        const RgbaPull rows = pixels.rows(pulled);
        return png ? writeRgbaPng(pixels.width(), pixels.height(), rows, file, reason)
                   : writePictureBmp(pixels.width(), pixels.height(), rows, file, reason);
    });
}

// Every picture when no -m was given. Otherwise, with 5 pictures and ranges 1-2, 3- and 4-8, the
// result is 1, 2, 3, 4 after sorting and removing duplicates, and 4-8 also records "no pictures 5
// to 8 (the file holds 5)".
std::vector<size_t> chosenPictures(const CommandLine& line, size_t count, FileOutcome& outcome,
                                   const std::string& path) {
    std::vector<size_t> chosen;
    if (line.members.empty()) {
        for (size_t i = 0; i < count; ++i) chosen.push_back(i);
        return chosen;
    }
    for (const MemberRange& range : line.members) {
        // An open range ends at the last picture; with no pictures that is -1, and the loop does
        // nothing.
        const int64_t last = range.openEnd ? static_cast<int64_t>(count) - 1 : range.last;
        for (int64_t i = range.first; i <= last && i < static_cast<int64_t>(count); ++i)
            chosen.push_back(static_cast<size_t>(i));
        // Only a closed range past the end is a failure; an open one ends quietly.
        if (last >= static_cast<int64_t>(count) && !range.openEnd)
            outcome.fail(path, "no " + pictureRange(static_cast<size_t>(std::max<int64_t>(range.first, count)),
                                                    static_cast<size_t>(last)) +
                                   " (the file holds " + std::to_string(count) + ")");
    }
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    return chosen;
}

}  // namespace

// False only when readOther declines the file. With `headed`, text output begins with the input's
// path, after a blank line for every file but the first.
bool listEpocFile(const CommandLine& line, bool headed, const InputFile& input, size_t position,
                  FileOutcome& outcome) {
    std::string path;
    const std::unique_ptr<EpocFile> file = readOther(input, path);
    if (!file) return false;
    if (headed && !line.json) outcome.out = (position > 0 ? "\n" : "") + input.path + ":\n";
    std::vector<std::string> problems;
    const std::string nothing = nothingReason(*file);
    // A file that gives nothing is one whole-file failure; otherwise each problem is a separate
    // failure, and the listing still goes on.
    if (!nothing.empty()) {
        outcome.failFile(input.path, nothing);
        problems.push_back(nothing);
    } else {
        problems = problemsOf(*file);
        for (const std::string& problem : problems) outcome.fail(input.path, problem);
    }
    // JSON gives the member lines first, then the file line with the same problems as its errors.
    if (line.json) {
        for (size_t i = 0; i < file->pictures.size(); ++i) outcome.out += jsonRow(*file, i, input.path);
        outcome.out += jsonFile(*file, input.path, problems);
        return true;
    }
    // A file that gives nothing is told on standard error; an AIF's captions are worth showing still.
    if (!file->pictures.empty() || file->kind == EpocKind::Aif) outcome.out += describedFile(*file);
    if (file->pictures.empty()) return true;
    // Headings only when there are rows to follow them.
    outcome.out += format("%-10s %-15s ", "name", "picture") + bitmapHeadings() + "mask or shown area\n";
    for (size_t i = 0; i < file->pictures.size(); ++i) outcome.out += textRow(*file, i);
    return true;
}

// False when readOther declines the file; otherwise true, with the failures and counts in
// `outcome`.
bool extractEpocFile(const CommandLine& line, const InputFile& input, std::atomic<size_t>& membersDone,
                     FileOutcome& outcome) {
    std::string path;
    const std::unique_ptr<EpocFile> file = readOther(input, path);
    if (!file) return false;
    const std::string nothing = nothingReason(*file);
    if (!nothing.empty()) {
        outcome.failFile(input.path, nothing);
        return true;
    }
    Extraction job{line, input, path, outcome};
    // Outputs are named by the picture's index, as in 0.png or 0.bmp.
    for (const size_t i : chosenPictures(line, file->pictures.size(), outcome, input.path)) {
        const EpocPicture& picture = file->pictures[i];
        const std::string stem = std::to_string(i);
        bool go = true;
        // With --png, each picture gives a single file: its shown view, or with --stored its
        // stored bitmap.
        if (line.png) {
            go = extractView(job, picture, i, line.stored ? EpocView::Stored : EpocView::Shown, stem + ".png");
        } else if (picture.hasMask) {
            go = extractView(job, picture, i, EpocView::Stored, stem + ".bmp") &&
                 extractView(job, picture, i, EpocView::Mask, stem + "-mask.bmp");
        } else {
            go = extractView(job, picture, i, line.stored ? EpocView::Stored : EpocView::Shown, stem + ".bmp");
        }
        ++membersDone;
        if (!go) break;
    }
    // Counted for every chosen picture, whether written, skipped or failed.
    return true;
}

}  // namespace plakt::cli
