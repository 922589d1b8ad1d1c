// plakt-cli extract: each member through GetFile into a block the module
// hands over, written out as N.bmp (or converted to N.png), then released.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/archive_members.h"
#include "cli/commands.h"
#include "cli/member_names.h"
#include "cli/output_file.h"
#include "cli/png_output.h"
#include "cli/progress_bar.h"
#include "cli/report.h"

namespace plakt::cli {

namespace {

// GetFile's flag: the archive is a path (low bits 0), the image goes to memory.
constexpr uint32_t kExtractToMemory = 0x100;

std::string bitmapLabel(uint32_t position) { return "bitmap " + std::to_string(position); }

std::string joinPath(const std::string& dir, const std::string& name) {
    const char last = dir.back();
    return (last == '/' || last == '\\') ? dir + name : dir + "/" + name;
}

std::string refusedName(const std::string& name, const std::string& dir) {
    return "member name '" + name + "' refused: it would leave " + dir;
}

// The members named on the command line, each once, in the order given;
// names that are unsafe, unknown or damaged are reported.
std::vector<EntryInfo> selectRequested(const CommandLine& line, const ArchiveMembers& members,
                                       FailureReport& report) {
    std::vector<EntryInfo> selected;
    for (const std::string& name : line.members) {
        int32_t index = 0;
        if (!isSafeMemberName(name)) {
            report.fail(line.archive, refusedName(name, line.outputDir));
            continue;
        }
        if (!parseRequestedMember(name, index)) {
            report.fail(line.archive, "no member '" + name + "' (members are named 0.bmp, 1.bmp, ...)");
            continue;
        }
        const auto byIndex = [&](const EntryInfo& e) { return e.position == static_cast<uint32_t>(index); };
        const auto found = std::find_if(members.entries.begin(), members.entries.end(), byIndex);
        if (found != members.entries.end()) {
            if (std::none_of(selected.begin(), selected.end(), byIndex)) selected.push_back(*found);
        } else if (std::count(members.damaged.begin(), members.damaged.end(), index) > 0 ||
                   (index >= members.missingFrom && index < members.missingTo)) {
            report.fail(line.archive, bitmapLabel(static_cast<uint32_t>(index)) + " damaged");
        } else {
            report.fail(line.archive, "no member '" + name + "' (the file holds " +
                                          std::to_string(members.entries.size() + members.damaged.size()) +
                                          " bitmaps)");
        }
    }
    return selected;
}

std::string getFileFailure(int32_t result, uint32_t position) {
    switch (result) {
        case kHostReadError: return bitmapLabel(position) + " damaged";
        case kHostOutOfMemory: return bitmapLabel(position) + ": out of memory";
        case kHostCancelled: return bitmapLabel(position) + ": cancelled";
        case kHostNotSupported: return "the module does not extract to memory";
        default: return bitmapLabel(position) + ": the module returned " + std::to_string(result);
    }
}

uint32_t read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The block's length is the image size that the listing announced; the BMP
// header inside must say the same before a byte of it is written out.
bool blockMatchesListing(const uint8_t* block, uint32_t listedSize) {
    return block != nullptr && listedSize >= 54 && block[0] == 'B' && block[1] == 'M' &&
           read32(block + 2) == listedSize;
}

struct ExtractJob {
    const host::LoadedModule& module;
    const CommandLine& line;
    ProgressCallback progress;
    FailureReport& report;
};

void writeImage(const ExtractJob& job, const uint8_t* image, uint32_t size, const std::string& target) {
    std::FILE* file = nullptr;
    std::string reason;
    switch (createOutputFile(target, job.line.force, file, reason)) {
        case CreateResult::Exists: job.report.fail(target, "exists (use --force)"); return;
        case CreateResult::Failed: job.report.fail(target, "cannot create: " + reason); return;
        case CreateResult::Created: break;
    }
    bool written;
    if (job.line.png) {
        written = writePngFromBmp(image, size, file, reason);
    } else {
        written = std::fwrite(image, 1, size, file) == size;
        if (!written) reason = "write failed (disk full?)";
    }
    if (std::fclose(file) != 0 && written) {
        written = false;
        reason = "write failed (disk full?)";
    }
    if (!written) {
        std::remove(target.c_str());
        job.report.fail(target, reason);
    }
}

void extractMember(const ExtractJob& job, const EntryInfo& entry, int32_t ordinal, int32_t total) {
    const std::string name = fieldText(entry.fileName, sizeof entry.fileName);
    // The file name comes from the module: it must not leave the folder either.
    if (!isSafeMemberName(name)) {
        job.report.fail(job.line.archive, refusedName(name, job.line.outputDir));
        return;
    }
    const std::string target = joinPath(job.line.outputDir, job.line.png ? outputFileName(name, ".png") : name);
    if (!job.line.force && pathExists(target)) {
        job.report.fail(target, "exists (use --force)");
        return;
    }

    PlaktHandle block = nullptr;
    const int32_t result = job.module.getFile(job.line.archive.c_str(), static_cast<int32_t>(entry.position), &block,
                                              kExtractToMemory, job.progress, progressSpan(ordinal, total));
    if (result != kHostOk) {
        if (block != nullptr) host::releaseBlock(block);  // a late cancel leaves the finished image
        job.report.fail(job.line.archive, getFileFailure(result, entry.position));
        return;
    }
    const uint8_t* image = static_cast<const uint8_t*>(block);
    if (!blockMatchesListing(image, entry.fileSize))
        job.report.fail(job.line.archive, bitmapLabel(entry.position) + ": the module's image does not match its listing");
    else
        writeImage(job, image, entry.fileSize, target);
    host::releaseBlock(block);
}

}  // namespace

int runExtract(const host::LoadedModule& module, const CommandLine& line) {
    FailureReport report;
    std::string reason;
    if (!ensureFolder(line.outputDir, reason)) {
        report.fail(line.outputDir, "cannot create the folder: " + reason);
        return report.exitStatus();
    }
    ArchiveMembers members;
    if (!listMembers(module, line.archive, members, reason)) {
        report.fail(line.archive, reason);
        return report.exitStatus();
    }

    std::vector<EntryInfo> selected;
    if (line.members.empty()) {
        selected = members.entries;
        reportUnlisted(members, line.archive, report);
    } else {
        selected = selectRequested(line, members, report);
    }

    report.progressShown = standardErrorIsTerminal();
    const ExtractJob job{module, line, report.progressShown ? drawProgress : quietProgress, report};
    const int32_t total = static_cast<int32_t>(selected.size());
    for (int32_t i = 0; i < total; ++i) extractMember(job, selected[static_cast<size_t>(i)], i, total);
    if (report.progressShown && total > 0) std::fprintf(stderr, "\n");
    return report.exitStatus();
}

}  // namespace plakt::cli
