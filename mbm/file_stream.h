// A read-only, buffered view of one file for the length of one operation.
//
// Reads are exact-length: a read either delivers every byte asked for or
// fails (a "short read"). A seek to a negative position fails and makes every
// later read short, as does a read past the end of the file. The file is
// closed when the stream goes out of scope, so every path out of an
// operation closes it.
#pragma once

#include <cstdint>

#include "mbm/raw_file.h"

namespace plakt {

class FileStream {
public:
    FileStream() = default;
    ~FileStream() { close(); }
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Opens `path` (an ANSI path on Windows) for reading, shared with other
    // readers and writers. Returns false when the file cannot be opened.
    bool open(const char* path);
    void close();

    bool readExact(void* destination, uint32_t length);
    void seekTo(int64_t offset);
    void skip(int64_t count) { seekTo(position_ + count); }

    int64_t position() const { return position_; }
    int64_t size() const { return size_; }
    // Bytes between the current position and the end of the file as it was
    // when opened; 0 after a failed seek or past the end.
    int64_t remaining() const {
        return (failed_ || position_ >= size_) ? 0 : size_ - position_;
    }

private:
    static constexpr uint32_t kBufferSize = 4096;

    RawFile file_ = kNoRawFile;
    int64_t size_ = 0;
    int64_t position_ = 0;
    bool failed_ = false;
    int64_t bufferStart_ = 0;
    uint32_t bufferLength_ = 0;
    uint8_t buffer_[kBufferSize];
};

}  // namespace plakt
