#include "mbm/source_reader.h"

#include <cstring>

namespace plakt {

void SourceReader::seekTo(int64_t offset) {
    // One reader serves many records: a seek to a good offset recovers
    // from an earlier bad one.
    failed_ = offset < 0;
    if (!failed_) position_ = static_cast<uint64_t>(offset);
}

size_t SourceReader::buffered() const {
    if (position_ < bufferStart_ || position_ >= bufferStart_ + bufferLength_) return 0;
    return static_cast<size_t>(bufferStart_ + bufferLength_ - position_);
}

size_t SourceReader::fill(size_t wanted, uint64_t end) {
    if (failed_ || position_ >= end) return 0;
    const uint64_t toEnd = end - position_;
    if (wanted > toEnd) wanted = static_cast<size_t>(toEnd);
    if (wanted > capacity_) wanted = capacity_;
    size_t have = buffered();
    if (have < wanted) {
        // Keep what is buffered from the position, then read up to the
        // buffer's end (or `end`), in as many reads as the source needs.
        if (have > 0 && position_ != bufferStart_) std::memmove(buffer_, data(), have);
        bufferStart_ = position_;
        bufferLength_ = have;
        uint64_t target = toEnd < capacity_ ? toEnd : capacity_;
        while (bufferLength_ < target) {
            const size_t got = readSource(source_, bufferStart_ + bufferLength_, buffer_ + bufferLength_,
                                          static_cast<size_t>(target - bufferLength_));
            bufferLength_ += got;
            if (got == 0 || bufferLength_ >= wanted) break;
        }
        have = bufferLength_;
    }
    return have < toEnd ? have : static_cast<size_t>(toEnd);
}

bool SourceReader::readExact(void* destination, size_t length) {
    if (length == 0) return !failed_;
    if (failed_ || length > capacity_ || length > remaining()) return false;
    const uint64_t lookahead = length > kLookahead ? length : kLookahead;
    const uint64_t end = remaining() < lookahead ? source_.size : position_ + lookahead;
    if (fill(length, end) < length) return false;  // the file shrank since it was opened
    std::memcpy(destination, data(), length);
    consume(length);
    return true;
}

ReaderStatus SourceReader::shortReadStatus(size_t length) const {
    if (failed_ || length > remaining()) return kStatusCutShort;
    return refusedReadStatus();
}

ReaderStatus SourceReader::refusedReadStatus() const {
    return sourceSizeUnchanged(source_) ? kStatusReadFailed : kStatusFileChanged;
}

}  // namespace plakt
