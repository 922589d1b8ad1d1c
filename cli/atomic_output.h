// Output files that never tear: each is written under a temporary name in
// its own folder (".NAME.PID.plakt-tmp") and renamed into place only when
// complete (and, unless asked otherwise, flushed to the disk). A run that is killed leaves at most such
// a temporary file, and the next run that writes into that folder removes the
// ones whose program is no longer running.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace plakt::cli {

enum class OutputResult {
    Written,
    Exists,        // not replaced: the file was there (or appeared meanwhile)
    Failed,        // this file could not be written; `reason` says why
    FolderFailed,  // the folder itself refuses files (not writable, full disk, gone)
};

// Removes the temporary files that earlier runs left in `dir`. Call once
// per folder before writing into it, while nothing of this run writes there.
void removeStaleTemporaries(const std::string& dir);

bool outputExists(const std::string& path);

// Writes `path` through `write`, which fills the temporary file and returns
// false with a reason when it cannot. With `replace`, an existing file is
// replaced in one step; without, it is left alone and the result is Exists.
// With `toDisk` the data reaches the disk before the file gets its name, so
// that not even a system crash can leave the name with less than the file.
OutputResult writeAtomically(const std::string& path, bool replace, bool toDisk,
                             const std::function<bool(std::FILE*, std::string&)>& write, std::string& reason);

}  // namespace plakt::cli
