// Where an export's archive comes from: the path the host passed, or bytes
// in memory (hosts that have read or mapped the file list it this way; tests
// and fuzzers too), which the same code reads as a file of that size.
#pragma once

#include <cstdint>

#include "mbm/bitmap_record.h"
#include "mbm/byte_source.h"
#include "mbm/mbm_file.h"
#include "mbm/scanline_stream.h"
#include "plakt/plakt.h"

namespace plakt {

struct ArchiveSource {
    const char* path = nullptr;
    const ByteSource* memory = nullptr;  // used instead of `path` when set
};

inline ReaderStatus openArchive(MbmFile& file, const ArchiveSource& source) {
    return source.memory != nullptr ? file.open(*source.memory) : file.open(source.path);
}

// The time stamp the host gets for the archive's members; 0 in memory.
inline int32_t archiveTimestamp(const ArchiveSource& source) {
    return source.memory != nullptr ? 0 : fileTimestamp(source.path);
}

// Opens the archive and finds and checks bitmap `index` without producing
// pixels: the status a read of it would give, with its record and, when it
// is coded, its decoded size.
inline ReaderStatus openCheckedBitmap(MbmFile& file, const ArchiveSource& source, int32_t index,
                                      BitmapRecord& record, uint64_t& decodedBytes) {
    ReaderStatus status = openArchive(file, source);
    if (status == kStatusOk) status = findRecord(file.reader(), file.container(), index, record);
    if (status == kStatusOk) status = checkBitmapData(file.reader(), record, decodedBytes);
    return status;
}

}  // namespace plakt
