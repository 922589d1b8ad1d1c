// What the writing commands (bmconv, create, rebuild) share: the MBM file and
// its C++ header of bitmap ids written atomically.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/picture_input.h"
#include "image/pixel_packing.h"
#include "mbm/mbm_writing.h"

namespace plakt::cli {

// The outcome of one output file, for the command's message.
enum class WriteOutcome { Written, Exists, Failed };

// Writes the records of an MBM file. kStatusReadFailed when a picture (or
// other input) fails: `subject` and `reason` then say which and why. Any
// other status is the writer's, about the output file.
using RecordWriting = std::function<ReaderStatus(MbmFileWriter& writer, std::string& subject, std::string& reason)>;

// Writes an MBM file of `count` records in `layout` to `path` under a
// temporary name, `records` writing them one after another, and renames it
// into place when complete. Without `replace` an existing file is left
// alone (Exists). On Failed, `reason` says why and `subject` of what.
WriteOutcome writeMbmFile(const std::string& path, MbmLayout layout, uint32_t count, bool replace,
                          const RecordWriting& records, std::string& subject, std::string& reason);

// The reason a status of the MBM writer gives, with the system's error
// when the file refused bytes.
std::string writingFailure(ReaderStatus status, int systemError);

// The C++ header of bitmap ids for `mbmPath` with one id per name:
//   enum TMbmStem { EMbmStemName0, EMbmStemName1, ... };
// where Stem is the MBM file's name without folder and extension and each
// Name a bitmap's, both with the first letter upper-case and the rest lower.
std::string mbgText(const std::string& mbmPath, const std::vector<std::string>& names);

WriteOutcome writeTextFile(const std::string& path, const std::string& text, bool replace, std::string& reason);

// The file name of `path` without its folder and its last extension.
std::string stemOf(const std::string& path);

}  // namespace plakt::cli
