// The member list of an open MBM file, as GetArchiveInfo hands it over.
#pragma once

#include <cstdint>

#include "mbm/mbm_file.h"
#include "plugin/archive_source.h"
#include "plugin/plakt_api.h"

namespace plakt {

// What a listing did, for tests that bound its work.
struct ListingWork {
    uint64_t orderingSteps = 0;  // steps taken to order the directory by record offset
};

// Lists every bitmap that would extract, in index order, each record checked
// once however many directory entries name it, and stores the list's handle
// (or the null handle) in `infoHandle`. Records whose coded data overlap are
// walked together, so the work stays a small multiple of the file's size
// whatever the directory names. Returns a host result: 8 for a file without
// bitmaps, 4 when the list or the listing's working memory cannot be
// allocated. `work`, when given, is added to.
int32_t listMembers(MbmFile& file, int32_t timestamp, PlaktHandle* infoHandle, ListingWork* work = nullptr);

// GetArchiveInfo and GetFileInfo once their flags and output pointers are
// checked: the file (its time stamp too) or bytes in memory (time stamp 0).
int32_t listArchive(const ArchiveSource& source, PlaktHandle* infoHandle);
int32_t describeMember(const ArchiveSource& source, const char* fileName, EntryInfo* info);

}  // namespace plakt
