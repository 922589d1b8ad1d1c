// One bitmap decoded whole into memory, for the tools that want every pixel
// at hand (plakt-cli's EPOC pictures) and the tests. Not part of the module,
// which never holds a whole bitmap: its rows come from plakt/plakt.h.
#pragma once

#include <cstdint>

#include "mbm/bitmap.h"
#include "mbm/byte_source.h"
#include "mbm/bitmap_record.h"
#include "mbm/reader_status.h"
#include "mbm/source_reader.h"

namespace plakt {

// Opens `path`, follows the directory to bitmap `index` and reads its data,
// decoded into plain scanlines if it is coded: `stored` is the header as
// read, `working` describes `pixels` (compression 0). The file is closed
// before returning. Whatever the status, the caller owns what `bitmap` holds
// afterwards; `bitmap` must not hold a buffer on entry.
ReaderStatus readBitmap(const char* path, int32_t index, LoadedBitmap& bitmap);

// The bitmap whose file-store record starts at `recordOffset`, wherever a
// container other than MBM keeps it (an AIF icon, a Sketch): read and
// decoded as readBitmap reads a directory's bitmap.
ReaderStatus readBitmapAt(const char* path, int64_t recordOffset, LoadedBitmap& bitmap);
ReaderStatus readBitmapAt(const ByteSource& source, int64_t recordOffset, LoadedBitmap& bitmap);

// Receives the plain scanline bytes of a bitmap in order, in pieces. Every
// piece but the last holds a whole multiple of `granule` bytes, so that a
// piece never ends inside a pixel of a depth whose pixels are 2 to 4 bytes.
struct ScanlineSink {
    void (*take)(void* context, const uint8_t* bytes, size_t count) = nullptr;
    void* context = nullptr;
    size_t granule = 1;
};

// Decodes coded data whose size checkCodedSize gave as `decodedBytes`,
// handing every decoded byte to `sink`; `window` holds `windowCapacity`
// bytes, at least kLongestUnitOutput + 32. On kStatusBadCodedData the bytes
// decoded so far have been handed on.
ReaderStatus decodeCodedData(SourceReader& reader, const BitmapRecord& record, uint64_t decodedBytes,
                             uint8_t* window, size_t windowCapacity, const ScanlineSink& sink);

// Hands the first min(`neededBytes`, data length) bytes of plain data to
// `sink`, straight from the reader's buffer: bytes the image does not need
// are never read. kStatusFileChanged or kStatusReadFailed if the file comes up short.
ReaderStatus streamPlainData(SourceReader& reader, const BitmapRecord& record, uint64_t neededBytes,
                             const ScanlineSink& sink);

}  // namespace plakt
