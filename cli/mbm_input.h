// An input MBM file opened once through the library for everything a
// command does with it: its facts, each member's facts and its rows. The
// reason in words when it cannot be read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/input_files.h"
#include "plakt/plakt.h"

namespace plakt::cli {

class MbmInput {
public:
    MbmInput() = default;
    ~MbmInput() { closeArchive(archive_); }
    MbmInput(const MbmInput&) = delete;
    MbmInput& operator=(const MbmInput&) = delete;

    // False with the reason when the file cannot be read or holds no bitmaps.
    bool open(const InputFile& input, std::string& reason);

    Archive& archive() { return *archive_; }
    // The same file opened once more, for a second row reader beside the
    // first (one an archive); the caller closes it.
    Status openAgain(Archive*& archive) const { return openArchive(openPath_.c_str(), archive); }
    const ArchiveFacts& facts() const { return facts_; }
    const std::string& openPath() const { return openPath_; }  // as the library opens it
    // "file-store" or "rom-image".
    const char* layoutName() const { return facts_.layout == Layout::RomImage ? "rom-image" : "file-store"; }

private:
    Archive* archive_ = nullptr;
    ArchiveFacts facts_;
    std::string openPath_;
};

// A member as its record describes it; `known` when the record could be
// read (its coded data may still prove damaged).
struct MemberInfo {
    bool known = false;
    MemberFacts facts;
};

// The members `indices` of the file, in that order.
std::vector<MemberInfo> describeMembers(MbmInput& mbm, const std::vector<int32_t>& indices);

// The coding's name, or "unknown-N" for a value outside 0 ... 6.
std::string codingText(int32_t coding);

// 1, 2, 4 or 8 bits of grey: the form of a mask.
inline bool greyLevels(const MemberFacts& facts) { return facts.palette == Palette::Grey; }

// A directory that claims more bitmaps than the file has room for: "the
// directory claims 268435511 bitmaps, and the file holds entries for 4 of
// them (it is cut short)".
std::string cutShortDirectory(const MbmInput& mbm);

// "bitmap 4" or "bitmaps 4 to 9".
std::string bitmapRange(int32_t first, int32_t last);

// The ascending `indices` as runs of neighbours, each in the words of
// bitmapRange: a damaged directory can spoil thousands of bitmaps at once,
// and they get one line.
std::vector<std::string> bitmapRuns(const std::vector<int32_t>& indices);

}  // namespace plakt::cli
