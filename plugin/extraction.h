// GetFile's work once its flags and the destination are checked.
#pragma once

#include <cstdint>

#include "plugin/archive_source.h"
#include "plugin/plakt_api.h"

namespace plakt {

// Extracts bitmap `index` as GetFile does: progress call 0, then the file is
// opened and the bitmap's record read, call 1, the image allocated and
// pulled in one pass, call 2. Returns the host result; `dest` as GetFile
// leaves it.
HostResult extractMember(const ArchiveSource& source, int32_t index, PlaktHandle* dest, ProgressCallback progress,
                      int32_t userData);

}  // namespace plakt
