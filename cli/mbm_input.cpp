#include "cli/mbm_input.h"

#include <algorithm>

#include "cli/system_files.h"

namespace plakt::cli {

namespace {

// The core says only that it could not read the file; the system and the
// file's first bytes say why.
std::string whyUnreadable(const std::string& path, const FileFacts& facts) {
    uint8_t start[8];
    size_t got = 0;
    int64_t size = 0;
    const std::string systemReason = probeFile(path, start, sizeof start, got, size);
    if (!systemReason.empty()) return systemReason;
    if (couldNotOpen(facts)) return "cannot be opened";
    return unreadableReason(facts, start, got, size);
}

}  // namespace

bool openMbmInput(const InputFile& input, MbmInput& mbm, std::string& reason) {
    if (!input.problem.empty()) {
        reason = input.problem;
        return false;
    }
    if (!modulePathOf(input.path, mbm.modulePath, reason)) return false;
    mbm.facts = describeFile(mbm.modulePath.c_str());
    if (mbm.facts.status != 0) {
        reason = whyUnreadable(input.path, mbm.facts);
        return false;
    }
    if (mbm.facts.count < 1) {
        reason = "holds no bitmaps";
        return false;
    }
    mbm.listable = std::min(mbm.facts.count, mbm.facts.entriesInFile);
    return true;
}

std::string cutShortDirectory(const MbmInput& mbm) {
    return "the directory claims " + std::to_string(mbm.facts.count) + " bitmaps, and the file holds entries for " +
           (mbm.listable == 0 ? std::string("none") : std::to_string(mbm.listable)) +
           " of them (it is cut short)";
}

std::string bitmapRange(int32_t first, int32_t last) {
    return first == last ? "bitmap " + std::to_string(first)
                         : "bitmaps " + std::to_string(first) + " to " + std::to_string(last);
}

std::vector<std::string> bitmapRuns(const std::vector<int32_t>& indices) {
    std::vector<std::string> runs;
    for (size_t i = 0; i < indices.size();) {
        size_t end = i + 1;
        while (end < indices.size() && indices[end] == indices[end - 1] + 1) ++end;
        runs.push_back(bitmapRange(indices[i], indices[end - 1]));
        i = end;
    }
    return runs;
}

}  // namespace plakt::cli
