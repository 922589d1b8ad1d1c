// Where the bytes of an MBM file come from: a file opened for one operation,
// or a span of memory. Reads are positional and may come up short: at the
// end, on a read error, or when a file shrank since it was opened. Files are
// read, never mapped: a mapped file that shrinks under the host would crash
// its process, while a read only comes up short.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mbm/raw_file.h"

namespace plakt {

struct ByteSource {
    RawFile file = kNoRawFile;       // a file, or
    const uint8_t* memory = nullptr;  // a span of memory
    uint64_t size = 0;  // taken when opened: nothing past it is ever asked for
    // At most this many bytes arrive per read when non-zero: lets tests and
    // fuzzers refill the reader's buffer in pieces of any size.
    uint32_t largestRead = 0;
    // When set, counts every byte a read delivers: lets tests see how much
    // of a file an operation reads.
    uint64_t* bytesDelivered = nullptr;
};

ByteSource memorySource(const uint8_t* bytes, size_t size);

// Reads up to `length` bytes at `offset` into `destination`; returns how
// many arrived. Nothing at or past `source.size` is read.
size_t readSource(const ByteSource& source, uint64_t offset, uint8_t* destination, size_t length);

// True when the source still has the size it had when opened (memory always
// has): a file cut or grown since then has changed under the operation.
bool sourceSizeUnchanged(const ByteSource& source);

// A file source for the length of one operation, closed when it leaves scope,
// so every path out of an operation closes the file.
class FileSource {
public:
    FileSource() = default;
    ~FileSource();
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // Opens `path` (ANSI on Windows), shared with other readers and writers.
    bool open(const char* path);
    const ByteSource& source() const { return source_; }

private:
    ByteSource source_;
};

}  // namespace plakt
