// The member list of an open MBM file, as GetArchiveInfo hands it over.
#pragma once

#include <cstdint>

#include "mbm/mbm_file.h"
#include "plugin/archive_source.h"
#include "plugin/plakt_api.h"

namespace plakt {

// Lists every bitmap that would extract, in index order, each record checked
// once however many directory entries name it, and stores the list's handle
// (or the null handle) in `infoHandle`. Returns a host result: 8 for a file
// without bitmaps, 4 when the list cannot be allocated.
int32_t listMembers(MbmFile& file, int32_t timestamp, PlaktHandle* infoHandle);

// GetArchiveInfo and GetFileInfo once their flags and output pointers are
// checked: the file (its time stamp too) or bytes in memory (time stamp 0).
int32_t listArchive(const ArchiveSource& source, PlaktHandle* infoHandle);
int32_t describeMember(const ArchiveSource& source, const char* fileName, EntryInfo* info);

}  // namespace plakt
