// Where an export's archive comes from: the path the host passed, or bytes
// in memory (hosts that have read or mapped the file list it this way; tests
// and fuzzers too), which the library reads as a file of that size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plakt/plakt.h"

namespace plakt {

struct ArchiveSource {
    const char* path = nullptr;
    const uint8_t* bytes = nullptr;  // with `inMemory`, `size` bytes here instead of `path`
    size_t size = 0;
    bool inMemory = false;
};

inline Status openSource(const ArchiveSource& source, Archive*& archive) {
    return source.inMemory ? openArchiveInMemory(source.bytes, source.size, archive)
                           : openArchive(source.path, archive);
}

// The time stamp the host gets for the archive's members; 0 in memory.
inline int32_t archiveTimestamp(const ArchiveSource& source) {
    return source.inMemory ? 0 : fileTimestamp(source.path);
}

}  // namespace plakt
