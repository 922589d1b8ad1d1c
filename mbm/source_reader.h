// Sequential reads of a byte source through one fixed buffer that the caller
// provides. Small reads (words, headers) look a little ahead, so that nearby
// records cost no further system call; streamed data is read a buffer at a
// time, never past the end the caller names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mbm/byte_source.h"
#include "mbm/reader_status.h"

namespace plakt {

class SourceReader {
public:
    SourceReader(const ByteSource& source, uint8_t* buffer, size_t capacity)
        : source_(source), buffer_(buffer), capacity_(capacity) {}
    SourceReader(const SourceReader&) = delete;
    SourceReader& operator=(const SourceReader&) = delete;

    // Moves to an absolute offset; a negative one makes every read short
    // until the next seek.
    void seekTo(int64_t offset);
    uint64_t position() const { return position_; }
    // Bytes of the source from the position to its size as opened; 0 after a
    // failed seek or past the end.
    uint64_t remaining() const {
        return (failed_ || position_ >= source_.size) ? 0 : source_.size - position_;
    }

    // Exact-length read of at most the buffer's capacity: every byte or a
    // short read (false).
    bool readExact(void* destination, size_t length);
    // Why readExact of `length` bytes at the position failed: the source as
    // opened ends before them (kStatusCutShort), or a read came up short of
    // bytes the source held: it changed size since (kStatusFileChanged) or the
    // system refused the read (kStatusReadFailed).
    ReaderStatus shortReadStatus(size_t length) const;
    // Why a fill came up short of bytes inside the source as opened.
    ReaderStatus refusedReadStatus() const;

    // Buffers at least min(wanted, end - position) bytes from the position,
    // reading as much as the buffer holds but nothing at or past `end`, and
    // returns how many are buffered from the position up to `end`: fewer than
    // asked only when the source came up short.
    size_t fill(size_t wanted, uint64_t end);
    // The buffered bytes from the position (valid after fill).
    const uint8_t* data() const { return buffer_ + (position_ - bufferStart_); }
    // Moves past `count` buffered bytes.
    void consume(size_t count) { position_ += count; }
    // Forgets what is buffered: every byte from now on comes from a read
    // made from now on (after the host's progress function has run, say).
    void dropBuffer() { bufferLength_ = 0; }

private:
    static constexpr size_t kLookahead = 16 * 1024;

    size_t buffered() const;

    const ByteSource& source_;
    uint8_t* const buffer_;
    const size_t capacity_;
    uint64_t position_ = 0;
    bool failed_ = false;
    uint64_t bufferStart_ = 0;
    size_t bufferLength_ = 0;
};

}  // namespace plakt
