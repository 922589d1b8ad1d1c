// plakt-cli extract: for each input file, each member chosen is extracted
// once. Plain members go through the module's GetFile, one call per bitmap,
// and are written as the module's BMP image (or converted to PNG); with
// --png, 32-bit bitmaps that carry alpha are read through the core instead,
// since the module's 24-bit image has no alpha, and with --masks each image
// gets the grey levels of the mask that follows it as alpha. Every file is
// written through a temporary file and renamed into place.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/alpha_images.h"
#include "cli/atomic_output.h"
#include "cli/batch.h"
#include "cli/bitmap_pixels.h"
#include "cli/commands.h"
#include "cli/epoc_files.h"
#include "cli/mbm_input.h"
#include "cli/png_output.h"
#include "cli/progress_bar.h"
#include "cli/reading_side.h"
#include "cli/report.h"
#include "cli/system_files.h"

namespace plakt::cli {

namespace {

enum class Source {
    ModuleImage,  // the module's BMP, as it is or as PNG
    OwnAlpha,     // a 32-bit bitmap with alpha, through the core
    WithMask,     // the module's image with the next bitmap's grey levels as alpha
};

// A mask's grey levels, one byte per pixel, top row first.
struct MaskLevels {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> levels;
};

struct PlannedOutput {
    int32_t index = 0;
    Source source = Source::ModuleImage;
    MemberFacts facts;
    int32_t maskIndex = 0;      // WithMask: the bitmap that is its mask
    MemberFacts maskFacts;      //   and its facts
    bool maskRead = false;      // WithMask: its levels were read while pairing
    MaskLevels mask;            //   and are these
};

struct FileJobContext {
    const host::LoadedModule& module;
    const CommandLine& line;
    const InputFile& input;
    const MbmInput& mbm;
    FileOutcome& outcome;
    std::atomic<size_t>& membersDone;  // for the progress bar
    bool folderReady = false;
    std::vector<int32_t> damaged;   // reported together at the end, in runs
    std::vector<int32_t> existing;  // likewise
};

std::string joinPath(const std::string& dir, const std::string& name) {
    const char last = dir.back();
    return (last == '/' || last == '\\') ? dir + name : dir + "/" + name;
}

// The bitmaps -m names in this file, in ascending order, each once; the
// names past the end of its directory are reported, a range in one line.
std::vector<int32_t> chosenIndices(const CommandLine& line, const MbmInput& mbm, FileOutcome& outcome,
                                   const std::string& path) {
    std::vector<int32_t> indices;
    const int32_t count = mbm.facts.count;
    const int32_t listable = mbm.listable;
    if (line.members.empty()) {
        for (int32_t i = 0; i < listable; ++i) indices.push_back(i);
        if (count > listable) outcome.fail(path, cutShortDirectory(mbm));
        return indices;
    }
    bool toldCutShort = false;  // one line, however many ranges reach past the entries
    for (const MemberRange& range : line.members) {
        const int32_t last = range.openEnd ? count - 1 : range.last;
        for (int32_t i = range.first; i <= std::min(last, listable - 1); ++i) indices.push_back(i);
        const int32_t firstMissing = std::max(range.first, listable);
        if (firstMissing <= std::min(last, count - 1) && !toldCutShort) {
            outcome.fail(path, cutShortDirectory(mbm));
            toldCutShort = true;
        }
        if (last >= count) {
            const int32_t first = std::max(range.first, count);
            outcome.fail(path, "no " + (first == last ? "member " + std::to_string(first)
                                                        : "members " + std::to_string(first) + " to " +
                                                              std::to_string(last)) +
                                   " (the file holds " + std::to_string(count) +
                                   (count == 1 ? " bitmap)" : " bitmaps)"));
        }
    }
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    return indices;
}

enum class MaskFit { No, Yes, IfTwoLevels };

// A mask is grey and of the image's size. Below a colour image, or a deeper
// grey one, that is enough; below a grey image of its own depth (old Psion
// icons are 2-bit grey, their masks too) it must also hold only black and
// white, or two such bitmaps are more likely two images.
MaskFit maskFits(const MemberFacts& image, const MemberFacts& mask) {
    if (!image.known || !mask.known || image.alpha != AlphaKind::None || !mask.greyLevels ||
        mask.width != image.width || mask.height != image.height)
        return MaskFit::No;
    return !image.greyLevels || image.depth > mask.depth ? MaskFit::Yes : MaskFit::IfTwoLevels;
}

bool onlyBlackAndWhite(const std::vector<uint8_t>& levels) {
    return std::all_of(levels.begin(), levels.end(), [](uint8_t level) { return level == 0 || level == 255; });
}

// Which bitmaps serve as masks: walking the whole file from bitmap 0, a
// bitmap that is not itself a mask takes the next one when it fits, so that
// the pairs are the same whichever members are chosen. Masks whose pixels
// had to be read to decide keep them in `read`, for the images in `chosen`.
std::set<int32_t> pairMasks(const MbmInput& mbm, const std::vector<MemberFacts>& all,
                            const std::vector<int32_t>& chosen, std::map<int32_t, MaskLevels>& read) {
    std::set<int32_t> masks;
    for (size_t i = 0; i + 1 < all.size(); ++i) {
        const int32_t image = static_cast<int32_t>(i);
        if (masks.count(image) > 0) continue;
        const MaskFit fit = maskFits(all[i], all[i + 1]);
        if (fit == MaskFit::Yes) masks.insert(image + 1);
        if (fit != MaskFit::IfTwoLevels) continue;
        MaskLevels mask;
        std::string reason;
        if (!readGreyLevels(mbm.modulePath.c_str(), image + 1, mask.width, mask.height, mask.levels, reason) ||
            !onlyBlackAndWhite(mask.levels))
            continue;
        masks.insert(image + 1);
        if (std::binary_search(chosen.begin(), chosen.end(), image)) read[image + 1] = std::move(mask);
    }
    return masks;
}

// --masks last:N: the last N bitmaps are the masks of the first N, in order
// (a sprite sheet's frames, then their masks). Image i's mask is the value
// of `maskOf[i]`.
std::map<int32_t, int32_t> lastMasks(const CommandLine& line, const MbmInput& mbm, FileOutcome& outcome,
                                     const std::string& path) {
    std::map<int32_t, int32_t> maskOf;
    const int32_t n = line.lastMasks;
    if (n > mbm.listable / 2) {
        outcome.fail(path, "--masks last:" + std::to_string(n) + " needs at least " + std::to_string(2 * int64_t{n}) +
                               " bitmaps, and the file holds " + std::to_string(mbm.listable));
        return maskOf;
    }
    for (int32_t i = 0; i < n; ++i) maskOf[i] = mbm.listable - n + i;
    return maskOf;
}

std::vector<PlannedOutput> planOutputs(const CommandLine& line, const MbmInput& mbm,
                                       const std::vector<int32_t>& indices, FileOutcome& outcome,
                                       const std::string& path) {
    // With --masks every header is needed for the pairing; else only the chosen ones.
    std::vector<int32_t> described = indices;
    if (line.masks) {
        described.clear();
        for (int32_t i = 0; i < mbm.listable; ++i) described.push_back(i);
    }
    const std::vector<MemberFacts> facts = describeMembers(mbm.modulePath.c_str(), described);
    const auto factsOf = [&](int32_t index) {
        return facts[static_cast<size_t>(std::lower_bound(described.begin(), described.end(), index) - described.begin())];
    };
    std::map<int32_t, MaskLevels> readMasks;
    // Image -> its mask, for either rule.
    std::map<int32_t, int32_t> maskOf;
    if (line.maskPairing == MaskPairing::Last) {
        maskOf = lastMasks(line, mbm, outcome, path);
    } else if (line.masks) {
        for (const int32_t mask : pairMasks(mbm, facts, indices, readMasks)) maskOf[mask - 1] = mask;
    }
    std::map<int32_t, int32_t> imageOf;
    for (const auto& pair : maskOf) imageOf[pair.second] = pair.first;
    std::vector<PlannedOutput> plan;
    for (const int32_t i : indices) {
        const auto image = imageOf.find(i);
        if (image != imageOf.end() && std::binary_search(indices.begin(), indices.end(), image->second))
            continue;  // written with its image
        PlannedOutput output;
        output.index = i;
        output.facts = factsOf(i);
        const auto mask = maskOf.find(i);
        if (line.png && output.facts.alpha != AlphaKind::None) {
            output.source = Source::OwnAlpha;
        } else if (mask != maskOf.end()) {
            output.source = Source::WithMask;
            output.maskIndex = mask->second;
            output.maskFacts = factsOf(mask->second);
            const auto read = readMasks.find(mask->second);
            if (read != readMasks.end()) {
                output.maskRead = true;
                output.mask = std::move(read->second);
            }
        }
        plan.push_back(output);
    }
    return plan;
}

std::string getFileFailure(int32_t result, int32_t index) {
    switch (result) {
        case kHostOutOfMemory: return bitmapRange(index, index) + ": out of memory";
        case kHostCancelled: return bitmapRange(index, index) + ": cancelled";
        case kHostNotSupported: return "the module does not extract to memory";
        default: return bitmapRange(index, index) + ": the module returned " + std::to_string(result);
    }
}

// The module's image of bitmap `index`, checked against the size its stored
// header gives, in `block`; false after reporting.
bool moduleImage(FileJobContext& job, const PlannedOutput& output, PlaktHandle& block, ImageShape& shape) {
    block = nullptr;
    const int32_t result = job.module.getFile(job.mbm.modulePath.c_str(), output.index, &block, kFlagDestinationMask,
                                              quietProgress, 0);
    if (result != kHostOk) {
        if (block != nullptr) host::releaseBlock(block);  // a late cancel leaves the finished image
        block = nullptr;
        if (result == kHostReadError)
            job.damaged.push_back(output.index);
        else
            job.outcome.fail(job.input.path, getFileFailure(result, output.index));
        return false;
    }
    std::string reason;
    const bool sized = output.facts.known && output.facts.imageFits;
    if (!sized || !readImageShape(static_cast<const uint8_t*>(block), output.facts.imageSize, shape, reason)) {
        host::releaseBlock(block);
        block = nullptr;
        job.outcome.fail(job.input.path, bitmapRange(output.index, output.index) + ": " +
                                             (sized ? reason : "the module's image does not match the bitmap"));
        return false;
    }
    return true;
}

// Creates the output folder when the first file goes into it.
bool readyFolder(FileJobContext& job) {
    if (job.folderReady) return true;
    std::string reason;
    if (!ensureFolder(job.input.outputFolder, reason)) {
        job.outcome.stop = job.input.outputFolder + ": cannot create the folder: " + reason;
        return false;
    }
    job.folderReady = true;
    return true;
}

bool fwriteAll(std::FILE* file, const void* bytes, size_t size, std::string& reason) {
    if (std::fwrite(bytes, 1, size, file) == size) return true;
    reason = lastErrorText();
    return false;
}

// Writes one output through its temporary file; false when the run must stop.
bool place(FileJobContext& job, const std::string& target,
           const std::function<bool(std::FILE*, std::string&)>& write) {
    if (!readyFolder(job)) return false;
    std::string reason;
    switch (writeAtomically(target, job.line.force, job.line.sync, write, reason)) {
        case OutputResult::Written: ++job.outcome.written; return true;
        case OutputResult::Exists:
            if (job.line.skipExisting)
                ++job.outcome.skipped;
            else
                job.outcome.fail(target, "exists (use --force to replace it, -n to keep it)");
            return true;
        case OutputResult::Failed: job.outcome.fail(target, reason); return true;
        case OutputResult::FolderFailed:
            job.outcome.stop = job.input.outputFolder + ": cannot write: " + reason;
            return false;
    }
    return true;
}

bool extractFromModule(FileJobContext& job, const PlannedOutput& output, const std::string& target) {
    PlaktHandle block = nullptr;
    ImageShape shape;
    if (!moduleImage(job, output, block, shape)) return true;
    const uint8_t* bmp = static_cast<const uint8_t*>(block);
    const uint32_t size = output.facts.imageSize;
    const bool png = job.line.png;
    const bool go = place(job, target, [&](std::FILE* file, std::string& reason) {
        return png ? writeRgbPng(bmp, shape, file, reason) : fwriteAll(file, bmp, size, reason);
    });
    host::releaseBlock(block);
    return go;
}

bool extractOwnAlpha(FileJobContext& job, const PlannedOutput& output, const std::string& target) {
    RgbaImage image;
    std::string reason;
    if (!readColoursWithAlpha(job.mbm.modulePath.c_str(), output.index, image, reason)) {
        job.damaged.push_back(output.index);
        return true;
    }
    if (output.facts.alpha == AlphaKind::Premultiplied) straightenAlpha(image);
    return place(job, target, [&](std::FILE* file, std::string& why) { return writeRgbaPng(image, file, why); });
}

// Whether the mask's white shows the image: as chosen, or as the system
// draws masks (an 8-bit grey mask is alpha, white opaque; any other
// black-opaque).
bool maskWhiteOpaque(const CommandLine& line, const MemberFacts& mask) {
    switch (line.maskPolarity) {
        case PolarityChoice::BlackOpaque: return false;
        case PolarityChoice::WhiteOpaque: return true;
        default: return mask.depth == 8 && mask.greyLevels;
    }
}

bool extractWithMask(FileJobContext& job, PlannedOutput& output, const std::string& target) {
    PlaktHandle block = nullptr;
    ImageShape shape;
    if (!moduleImage(job, output, block, shape)) return true;
    const uint8_t* bmp = static_cast<const uint8_t*>(block);
    MaskLevels& mask = output.mask;
    std::string reason;
    const int32_t maskIndex = output.maskIndex;
    bool go = true;
    if (!output.maskRead &&
        !readGreyLevels(job.mbm.modulePath.c_str(), maskIndex, mask.width, mask.height, mask.levels, reason)) {
        job.outcome.fail(job.input.path, bitmapRange(maskIndex, maskIndex) + " (the mask of bitmap " +
                                             std::to_string(output.index) + ") damaged: " + reason);
    } else if (mask.width == 0 || mask.height == 0) {
        job.outcome.fail(job.input.path, bitmapRange(maskIndex, maskIndex) + ": the mask has no pixels");
    } else {
        const RgbaImage image =
            withMask(bmp, shape, mask.levels, mask.width, mask.height, !maskWhiteOpaque(job.line, output.maskFacts));
        go = place(job, target, [&](std::FILE* file, std::string& why) { return writeRgbaPng(image, file, why); });
    }
    host::releaseBlock(block);
    return go;
}

// Outputs that were there already, one line per run of neighbours: a second
// run into the same folder should not give a line per member.
void reportExisting(FileJobContext& job) {
    const std::vector<int32_t>& existing = job.existing;
    for (size_t i = 0; i < existing.size();) {
        size_t end = i + 1;
        while (end < existing.size() && existing[end] == existing[end - 1] + 1) ++end;
        const std::string first = memberFileName(existing[i], job.line.png);
        if (end == i + 1) {
            job.outcome.fail(joinPath(job.input.outputFolder, first), "exists (use --force to replace it, -n to keep it)");
        } else {
            job.outcome.errors.push_back(job.input.outputFolder + ": " + first + " to " +
                                         memberFileName(existing[end - 1], job.line.png) +
                                         " exist (use --force to replace them, -n to keep them)");
            job.outcome.failed += static_cast<int>(end - i);
        }
        i = end;
    }
}

FileOutcome extractFile(const host::LoadedModule& module, const CommandLine& line, const InputFile& input,
                        std::atomic<size_t>& membersDone) {
    FileOutcome outcome;
    MbmInput mbm;
    std::string reason;
    if (!openMbmInput(input, mbm, reason)) {
        if (extractEpocFile(line, input, membersDone, outcome)) return outcome;
        outcome.failFile(input.path, reason);
        return outcome;
    }
    const std::vector<int32_t> indices = chosenIndices(line, mbm, outcome, input.path);
    std::vector<PlannedOutput> plan = planOutputs(line, mbm, indices, outcome, input.path);

    FileJobContext job{module, line, input, mbm, outcome, membersDone, false, {}, {}};
    // Temporary files that a killed run left here go before anything new comes.
    std::string kindReason;
    if (pathKind(input.outputFolder, kindReason) == PathKind::Folder) removeStaleTemporaries(input.outputFolder);
    for (PlannedOutput& output : plan) {
        const std::string target = joinPath(input.outputFolder, memberFileName(output.index, line.png));
        // Decided before any decoding; the rename checks again in the same step as it places the file.
        if (!line.force && outputExists(target)) {
            if (line.skipExisting)
                ++outcome.skipped;
            else
                job.existing.push_back(output.index);
            continue;
        }
        // A PNG needs a pixel; a bitmap of none is passed over with its reason.
        if (line.png && output.facts.known && (output.facts.width == 0 || output.facts.height == 0)) {
            ++outcome.skipped;
            outcome.errors.push_back(input.path + ": " + bitmapRange(output.index, output.index) + " is " +
                                     std::to_string(output.facts.width) + " x " + std::to_string(output.facts.height) +
                                     " pixels: a PNG needs at least one, none written");
            ++membersDone;
            continue;
        }
        bool go = true;
        switch (output.source) {
            case Source::ModuleImage: go = extractFromModule(job, output, target); break;
            case Source::OwnAlpha: go = extractOwnAlpha(job, output, target); break;
            case Source::WithMask: go = extractWithMask(job, output, target); break;
        }
        ++membersDone;
        if (!go) break;
    }
    reportExisting(job);
    std::sort(job.damaged.begin(), job.damaged.end());
    for (const std::string& run : bitmapRuns(job.damaged)) {
        outcome.errors.push_back(input.path + ": " + run + " damaged");
    }
    outcome.failed += static_cast<int>(job.damaged.size());
    return outcome;
}

std::string plural(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

int runExtract(const host::LoadedModule& module, const CommandLine& line) {
    const std::vector<InputFile> inputs = findInputs(line);
    const bool showProgress = !line.quiet && standardErrorIsTerminal();
    std::atomic<size_t> membersDone{0};
    const BatchTotals totals =
        runBatch(inputs, line.threads > 0 ? line.threads : defaultThreads(), showProgress, membersDone,
                 [&](const InputFile& input, size_t) { return extractFile(module, line, input, membersDone); });
    if (!line.quiet) {
        std::string summary = plural(totals.files, "file", "files");
        if (totals.unreadable > 0) summary += " (" + std::to_string(totals.unreadable) + " unreadable)";
        summary += ": " + plural(static_cast<size_t>(totals.written), "member written", "members written") + ", " +
                   std::to_string(totals.skipped) + " skipped, " + std::to_string(totals.failed) + " failed";
        if (totals.stopped) summary += ", stopped";
        std::printf("%s\n", summary.c_str());
    }
    return totals.anyFailure() ? kExitSomeFailed : kExitOk;
}

}  // namespace plakt::cli
