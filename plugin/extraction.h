// GetFile's work once its flags and the destination are checked.
#pragma once

#include <cstdint>

#include "plugin/archive_source.h"
#include "plugin/plakt_api.h"

namespace plakt {

// Extracts bitmap `index` as GetFile does: progress call 0, then the file is
// opened, the bitmap checked, call 1, the image allocated and written, call
// 2. Returns the host result; `dest` as GetFile leaves it.
int32_t extractMember(const ArchiveSource& source, int32_t index, PlaktHandle* dest, ProgressCallback progress,
                      int32_t userData);

}  // namespace plakt
