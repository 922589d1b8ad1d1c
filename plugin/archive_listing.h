// The member list of an MBM file, as GetArchiveInfo hands it over, and the
// record of one member, as GetFileInfo fills it.
#pragma once

#include <cstdint>

#include "plakt/plakt.h"
#include "plugin/archive_source.h"
#include "plugin/plakt_api.h"

namespace plakt {

// Lists every bitmap that would extract, in index order, through the
// library's one-pass listing, and stores the list's handle (or the null
// handle) in `infoHandle`. Returns a host result: 8 for a file without
// bitmaps, 4 when the list or the listing's working memory cannot be
// allocated.
HostResult listArchiveMembers(Archive& archive, int32_t timestamp, PlaktHandle* infoHandle);

// GetArchiveInfo and GetFileInfo once their flags and output pointers are
// checked: the file (its time stamp too) or bytes in memory (time stamp 0).
HostResult listArchive(const ArchiveSource& source, PlaktHandle* infoHandle);
HostResult describeArchiveMember(const ArchiveSource& source, const char* fileName, EntryInfo* info);

}  // namespace plakt
