// Loading one bitmap of an MBM file by index, decoded into plain scanlines.
#pragma once

#include <cstdint>

#include "mbm/bitmap.h"
#include "mbm/container.h"
#include "mbm/reader_status.h"

namespace plakt {

// Opens `path`, follows the directory to bitmap `index`, reads its record and
// decodes it if compressed. The file is closed before returning. Whatever the
// status, the caller owns what `bitmap` holds afterwards; `bitmap` must not
// hold a buffer on entry.
ReaderStatus readBitmap(const char* path, int32_t index, LoadedBitmap& bitmap);

// Reads the record at the container's current position, in the form its
// layout calls for.
ReaderStatus loadRecord(Container& container, LoadedBitmap& bitmap);

}  // namespace plakt
