#include "cli/mbm_input.h"

#include <cstdio>

#include "cli/system_files.h"

namespace plakt::cli {

namespace {

// A file-store header is three UIDs, their checksum and the directory
// offset; a ROM image starts with its UID and the count.
constexpr int64_t kFileStoreHeaderBytes = 5 * 4;
constexpr int64_t kRomImageHeaderBytes = 2 * 4;

std::string startingBytes(const uint8_t* start, size_t got) {
    std::string text;
    for (size_t i = 0; i < got && i < 8; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, i == 0 ? "%02x" : " %02x", start[i]);
        text += hex;
    }
    return text;
}

// The library's status in words, with what the file's first bytes and size
// add: the system's reason when it cannot be opened, what it starts with
// when it is not an MBM file, its size when it is too short for a header.
std::string whyUnreadable(const std::string& path, Status status) {
    uint8_t start[8];
    size_t got = 0;
    int64_t size = 0;
    const std::string systemReason = probeFile(path, start, sizeof start, got, size);
    if (!systemReason.empty()) return systemReason;
    switch (status) {
        case kStatusCannotOpen: return "cannot be opened";
        case kStatusNotMbm:
            if (size == 0) return "empty file, not an MBM file";
            return "not an MBM file (it starts with " + startingBytes(start, got) + ")";
        case kStatusCutShort: {
            const bool rom = got > 0 && start[0] == 0x41;
            if (size < (rom ? kRomImageHeaderBytes : kFileStoreHeaderBytes))
                return "file too short (" + std::to_string(size) + (size == 1 ? " byte)" : " bytes)");
            return statusText(status);
        }
        default: return statusText(status);
    }
}

}  // namespace

bool MbmInput::open(const InputFile& input, std::string& reason) {
    if (!input.problem.empty()) {
        reason = input.problem;
        return false;
    }
    if (!openablePath(input.path, openPath_, reason)) return false;
    const Status status = openArchive(openPath_.c_str(), archive_);
    if (status != kStatusOk) {
        reason = whyUnreadable(input.path, status);
        return false;
    }
    facts_ = archiveFacts(*archive_);
    if (facts_.count < 1) {
        reason = "holds no bitmaps";
        return false;
    }
    return true;
}

std::vector<MemberInfo> describeMembers(MbmInput& mbm, const std::vector<int32_t>& indices) {
    std::vector<MemberInfo> members(indices.size());
    for (size_t i = 0; i < indices.size(); ++i) {
        describeMember(mbm.archive(), indices[i], members[i].facts);
        members[i].known = members[i].facts.recordRead;
    }
    return members;
}

std::string codingText(int32_t coding) {
    const char* name = codingName(coding);
    return name != nullptr ? name : "unknown-" + std::to_string(coding);
}

std::string cutShortDirectory(const MbmInput& mbm) {
    const ArchiveFacts& facts = mbm.facts();
    return "the directory claims " + std::to_string(facts.count) + " bitmaps, and the file holds entries for " +
           (facts.listable == 0 ? std::string("none") : std::to_string(facts.listable)) +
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
