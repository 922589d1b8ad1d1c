// Where an export's archive comes from: the path the host passed, or, for
// tests and fuzzing, bytes in memory that the same code reads without a file.
#pragma once

#include "mbm/byte_source.h"
#include "mbm/mbm_file.h"

namespace plakt {

struct ArchiveSource {
    const char* path = nullptr;
    const ByteSource* memory = nullptr;  // used instead of `path` when set
};

inline ReaderStatus openArchive(MbmFile& file, const ArchiveSource& source) {
    return source.memory != nullptr ? file.open(*source.memory) : file.open(source.path);
}

}  // namespace plakt
