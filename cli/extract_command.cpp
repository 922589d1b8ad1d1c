// plakt-cli extract: for each input file, opened once, each member chosen is
// extracted once, its rows pulled from the library a band at a time and
// written as they come: a BMP file's rows straight to their places in the
// file (the bottom row first in the file, as in the module's image), a PNG
// file's row after row. With --png, 32-bit bitmaps that carry alpha keep it
// (RGBA rows, straight alpha), and with --masks each image gets the grey
// levels of the mask that follows it as alpha. Every file is written through
// a temporary file and renamed into place; a member found damaged on the way
// leaves nothing under its name.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/atomic_output.h"
#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/epoc_files.h"
#include "cli/mask_pairs.h"
#include "cli/mbm_input.h"
#include "cli/member_rows.h"
#include "cli/png_output.h"
#include "cli/progress_bar.h"
#include "cli/report.h"
#include "cli/system_files.h"

namespace plakt::cli {

namespace {

enum class Source {
    Image,     // the BMP image's rows, or RGB rows as PNG
    OwnAlpha,  // a 32-bit bitmap with alpha, as RGBA rows
    WithMask,  // the image with the next bitmap's grey levels as alpha
};

struct PlannedOutput {
    int32_t index = 0;
    Source source = Source::Image;
    MemberInfo facts;
    int32_t maskIndex = 0;      // WithMask: the bitmap that is its mask
    MemberInfo maskFacts;       //   and its facts
};

struct FileJobContext {
    const CommandLine& line;
    const InputFile& input;
    MbmInput& mbm;
    FileOutcome& outcome;
    std::atomic<size_t>& membersDone;  // for the progress bar
    bool folderReady = false;
    std::string createdFrom;  // the highest folder of the output folder's way that this job created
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
    const int32_t count = mbm.facts().count;
    const int32_t listable = mbm.facts().listable;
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

// --masks last:N: the last N bitmaps are the masks of the first N, in order
// (a sprite sheet's frames, then their masks). Image i's mask is the value
// of `maskOf[i]`.
std::map<int32_t, int32_t> lastMasks(const CommandLine& line, const MbmInput& mbm, FileOutcome& outcome,
                                     const std::string& path) {
    std::map<int32_t, int32_t> maskOf;
    const int32_t n = line.lastMasks;
    if (n > mbm.facts().listable / 2) {
        outcome.fail(path, "--masks last:" + std::to_string(n) + " needs at least " + std::to_string(2 * int64_t{n}) +
                               " bitmaps, and the file holds " + std::to_string(mbm.facts().listable));
        return maskOf;
    }
    for (int32_t i = 0; i < n; ++i) maskOf[i] = mbm.facts().listable - n + i;
    return maskOf;
}

std::vector<PlannedOutput> planOutputs(const CommandLine& line, MbmInput& mbm,
                                       const std::vector<int32_t>& indices, FileOutcome& outcome,
                                       const std::string& path) {
    // With --masks every header is needed for the pairing; else only the chosen ones.
    std::vector<int32_t> described = indices;
    if (line.masks) {
        described.clear();
        for (int32_t i = 0; i < mbm.facts().listable; ++i) described.push_back(i);
    }
    const std::vector<MemberInfo> facts = describeMembers(mbm, described);
    const auto factsOf = [&](int32_t index) {
        return facts[static_cast<size_t>(std::lower_bound(described.begin(), described.end(), index) - described.begin())];
    };
    // Image -> its mask, for either rule.
    std::map<int32_t, int32_t> maskOf;
    if (line.maskPairing == MaskPairing::Last) {
        maskOf = lastMasks(line, mbm, outcome, path);
    } else if (line.masks) {
        for (const int32_t mask : pairMasks(mbm, facts)) maskOf[mask - 1] = mask;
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
        if (line.png && output.facts.facts.alpha != AlphaKind::None) {
            output.source = Source::OwnAlpha;
        } else if (mask != maskOf.end()) {
            output.source = Source::WithMask;
            output.maskIndex = mask->second;
            output.maskFacts = factsOf(mask->second);
        }
        plan.push_back(output);
    }
    return plan;
}

// Creates the output folder when the first file goes into it, noting the
// highest folder of its way that did not exist, so that a job that writes
// nothing leaves no folder behind.
bool readyFolder(FileJobContext& job) {
    if (job.folderReady) return true;
    std::string reason;
    std::string kindReason;
    std::filesystem::path missing;
    for (std::filesystem::path at = fsPath(job.input.outputFolder); !at.empty() && at != at.parent_path();
         at = at.parent_path()) {
        if (pathKind(utf8Path(at), kindReason) != PathKind::Missing) break;
        missing = at;
    }
    if (!ensureFolder(job.input.outputFolder, reason)) {
        job.outcome.stop = job.input.outputFolder + ": cannot create the folder: " + reason;
        return false;
    }
    if (!missing.empty()) job.createdFrom = utf8Path(missing);
    job.folderReady = true;
    return true;
}

// The folders readyFolder made, when nothing went into them: a member found
// damaged while it was written leaves nothing behind, its folder included.
void removeUnusedFolders(FileJobContext& job) {
    if (job.createdFrom.empty() || job.outcome.written > 0) return;
    std::error_code error;
    const std::filesystem::path top = fsPath(job.createdFrom);
    for (std::filesystem::path at = fsPath(job.input.outputFolder);; at = at.parent_path()) {
        if (!std::filesystem::remove(at, error) || at == top || at.empty()) break;
    }
}

// Why a member's rows could not all be written: the library's status (the
// member is damaged, or a reason of its own), else the output's reason.
struct MemberFailure {
    bool failed = false;
    Status status = kStatusOk;
};

// Writes one output through its temporary file; false when the run must
// stop. A member that fails while it is written is reported as its own
// failure, not the output's.
bool place(FileJobContext& job, const PlannedOutput& output, const std::string& target, MemberFailure& member,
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
        case OutputResult::Failed:
            if (!member.failed) {
                job.outcome.fail(target, reason);
            } else if (isDamage(member.status) || member.status == kStatusFileChanged ||
                       member.status == kStatusReadFailed) {
                job.damaged.push_back(output.index);
            } else {
                job.outcome.fail(job.input.path, bitmapRange(output.index, output.index) + ": " +
                                                     (member.status == kStatusOutOfMemory ? "out of memory"
                                                                                          : statusText(member.status)));
            }
            return true;
        case OutputResult::FolderFailed:
            job.outcome.stop = job.input.outputFolder + ": cannot write: " + reason;
            return false;
    }
    return true;
}

bool fwriteAll(std::FILE* file, const void* bytes, size_t size, std::string& reason) {
    if (size == 0 || std::fwrite(bytes, 1, size, file) == size) return true;
    reason = lastErrorText();
    return false;
}

// Pulls the member's rows in `format` into `take`, noting a failure of the
// library's in `member`.
bool pullInto(FileJobContext& job, int32_t index, RowFormat format, MemberFailure& member, std::string& reason,
              const std::function<bool(const RowBand&, std::string&)>& take) {
    Status status = kStatusOk;
    if (pullRows(job.mbm.archive(), index, format, take, status, reason)) return true;
    if (status != kStatusOk) {
        member.failed = true;
        member.status = status;
        reason = statusText(status);
    }
    return false;
}

// The module's BMP image, byte for byte: the headers, then each band of
// rows at its place, bottom row first in the file.
bool writeBmp(FileJobContext& job, const PlannedOutput& output, std::FILE* file, MemberFailure& member,
              std::string& reason) {
    const MemberFacts& facts = output.facts.facts;
    uint8_t headers[54];
    bmpHeaders(facts, headers);
    if (!fwriteAll(file, headers, sizeof headers, reason)) return false;
    const uint64_t height = static_cast<uint64_t>(facts.height);
    return pullInto(job, output.index, RowFormat::BmpBgr, member, reason, [&](const RowBand& band, std::string& why) {
        const uint64_t lowest = height - band.first - band.count;  // the band's bottom row, from the bottom
        return seekOutput(file, 54 + lowest * band.rowBytes, why) &&
               fwriteAll(file, band.rows, static_cast<size_t>(band.count * band.rowBytes), why);
    });
}

// The member's RGBA rows (straight alpha; 255 where it has none; with a
// mask, its levels as alpha) as a PNG, pulled twice: once to choose the
// form, once to write.
bool writePng(FileJobContext& job, const PlannedOutput& output, std::FILE* file, MemberFailure& member,
              std::string& reason, const MaskSource* mask = nullptr) {
    const MemberFacts& facts = output.facts.facts;
    Status status = kStatusOk;
    const RgbaPull rows = bitmapRgbaRows(memberRows(job.mbm.archive(), output.index), static_cast<uint32_t>(facts.width),
                                         static_cast<uint32_t>(facts.height), false, status, mask);
    if (writeRgbaPng(static_cast<uint32_t>(facts.width), static_cast<uint32_t>(facts.height), rows, file, reason))
        return true;
    if (status != kStatusOk) {
        member.failed = true;
        member.status = status;
        reason = statusText(status);
    }
    return false;
}

bool extractImage(FileJobContext& job, const PlannedOutput& output, const std::string& target) {
    const MemberFacts& facts = output.facts.facts;
    if (!output.facts.known || facts.width < 0 || facts.height < 0) {
        job.damaged.push_back(output.index);
        return true;
    }
    if (!facts.imageFits) {
        job.outcome.fail(job.input.path, bitmapRange(output.index, output.index) + ": " + statusText(kStatusTooLarge));
        return true;
    }
    MemberFailure member;
    const bool png = job.line.png;
    return place(job, output, target, member, [&](std::FILE* file, std::string& reason) {
        return png ? writePng(job, output, file, member, reason) : writeBmp(job, output, file, member, reason);
    });
}

bool extractOwnAlpha(FileJobContext& job, const PlannedOutput& output, const std::string& target) {
    const MemberFacts& facts = output.facts.facts;
    // A bitmap without pixels, or whose plain data stops short of its rows,
    // has no alpha to keep.
    if (facts.width < 1 || facts.height < 1 || facts.dataShort) {
        job.damaged.push_back(output.index);
        return true;
    }
    MemberFailure member;
    return place(job, output, target, member, [&](std::FILE* file, std::string& reason) {
        return writePng(job, output, file, member, reason);
    });
}

// Whether the mask's white shows the image: as chosen, or as the system
// draws masks (an 8-bit grey mask is alpha, white opaque; any other
// black-opaque).
bool maskWhiteOpaque(const CommandLine& line, const MemberFacts& mask) {
    switch (line.maskPolarity) {
        case PolarityChoice::BlackOpaque: return false;
        case PolarityChoice::WhiteOpaque: return true;
        default: return drawnWhiteOpaque(mask);
    }
}

bool extractWithMask(FileJobContext& job, PlannedOutput& output, const std::string& target) {
    // The image's own damage is told before its mask is read.
    if (!output.facts.known || checkMember(job.mbm.archive(), output.index) != kStatusOk) {
        job.damaged.push_back(output.index);
        return true;
    }
    const int32_t maskIndex = output.maskIndex;
    const std::string problem = maskProblem(job.mbm.archive(), maskIndex);
    if (!problem.empty()) {
        job.outcome.fail(job.input.path, bitmapRange(maskIndex, maskIndex) + " (the mask of bitmap " +
                                             std::to_string(output.index) + ") damaged: " + problem);
        return true;
    }
    // The mask's rows come beside the image's, through an archive of their own.
    Archive* maskArchive = nullptr;
    const Status opened = job.mbm.openAgain(maskArchive);
    MemberFailure member;
    if (opened != kStatusOk) {
        job.outcome.fail(job.input.path, bitmapRange(maskIndex, maskIndex) + " (the mask of bitmap " +
                                             std::to_string(output.index) + "): " + statusText(opened));
        return true;
    }
    // Inverted (black shows the image) unless the mask's white is what shows it.
    const MaskSource mask{memberRows(*maskArchive, maskIndex), !maskWhiteOpaque(job.line, output.maskFacts.facts)};
    const bool placed = place(job, output, target, member, [&](std::FILE* file, std::string& why) {
        return writePng(job, output, file, member, why, &mask);
    });
    closeArchive(maskArchive);
    return placed;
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

FileOutcome extractFile(const CommandLine& line, const InputFile& input, std::atomic<size_t>& membersDone) {
    FileOutcome outcome;
    MbmInput mbm;
    std::string reason;
    if (!mbm.open(input, reason)) {
        if (extractEpocFile(line, input, membersDone, outcome)) return outcome;
        outcome.failFile(input.path, reason);
        return outcome;
    }
    const std::vector<int32_t> indices = chosenIndices(line, mbm, outcome, input.path);
    std::vector<PlannedOutput> plan = planOutputs(line, mbm, indices, outcome, input.path);

    FileJobContext job{line, input, mbm, outcome, membersDone, false, {}, {}, {}};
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
        if (line.png && output.facts.known && (output.facts.facts.width == 0 || output.facts.facts.height == 0)) {
            ++outcome.skipped;
            outcome.errors.push_back(input.path + ": " + bitmapRange(output.index, output.index) + " is " +
                                     std::to_string(output.facts.facts.width) + " x " +
                                     std::to_string(output.facts.facts.height) +
                                     " pixels: a PNG needs at least one, none written");
            ++membersDone;
            continue;
        }
        bool go = true;
        switch (output.source) {
            case Source::Image: go = extractImage(job, output, target); break;
            case Source::OwnAlpha: go = extractOwnAlpha(job, output, target); break;
            case Source::WithMask: go = extractWithMask(job, output, target); break;
        }
        ++membersDone;
        if (!go) break;
    }
    removeUnusedFolders(job);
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

int runExtract(const CommandLine& line) {
    const std::vector<InputFile> inputs = findInputs(line);
    const bool showProgress = !line.quiet && standardErrorIsTerminal();
    std::atomic<size_t> membersDone{0};
    const BatchTotals totals =
        runBatch(inputs, line.threads > 0 ? line.threads : defaultThreads(), showProgress, membersDone,
                 [&](const InputFile& input, size_t) { return extractFile(line, input, membersDone); });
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
