// One bitmap of an MBM file decoded whole into memory, for tools and tests
// that want every pixel at hand. The module itself never holds a whole
// bitmap: it streams scanlines into the image (see scanline_stream.h).
#pragma once

#include <cstdint>

#include "mbm/bitmap.h"
#include "mbm/byte_source.h"
#include "mbm/reader_status.h"

namespace plakt {

// Opens `path`, follows the directory to bitmap `index` and reads its data,
// decoded into plain scanlines if it is coded: `stored` is the header as
// read, `working` describes `pixels` (compression 0). The file is closed
// before returning. Whatever the status, the caller owns what `bitmap` holds
// afterwards; `bitmap` must not hold a buffer on entry.
ReaderStatus readBitmap(const char* path, int32_t index, LoadedBitmap& bitmap);
// The same from bytes in memory.
ReaderStatus readBitmap(const ByteSource& source, int32_t index, LoadedBitmap& bitmap);

// The bitmap whose file-store record starts at `recordOffset`, wherever a
// container other than MBM keeps it (an AIF icon, a Sketch): read and
// decoded as readBitmap reads a directory's bitmap.
ReaderStatus readBitmapAt(const char* path, int64_t recordOffset, LoadedBitmap& bitmap);
ReaderStatus readBitmapAt(const ByteSource& source, int64_t recordOffset, LoadedBitmap& bitmap);

}  // namespace plakt
