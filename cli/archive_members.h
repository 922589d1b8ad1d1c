// The members of an MBM file as the module lists them, with the bitmaps it
// could not list named, so that the commands can report them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loader/loaded_module.h"

namespace plakt::cli {

struct ArchiveMembers {
    std::vector<EntryInfo> entries;  // in bitmap order, from GetArchiveInfo or GetFileInfo
    std::vector<int32_t> damaged;    // bitmaps in the directory that the module could not read
    int32_t missingFrom = 0;         // bitmaps [missingFrom, missingTo) have no directory
    int32_t missingTo = 0;           //   entry inside the file
};

// Lists `path` through GetArchiveInfo, then asks GetFileInfo about each bitmap
// of the directory that the list does not hold (a module may stop its list at
// a bitmap that does not load). On failure returns false with the reason in
// words in `error`.
bool listMembers(const host::LoadedModule& module, const std::string& path, ArchiveMembers& members,
                 std::string& error);

struct FailureReport;
// Reports each damaged and each missing bitmap as a failure of `path`.
void reportUnlisted(const ArchiveMembers& members, const std::string& path, FailureReport& report);

}  // namespace plakt::cli
