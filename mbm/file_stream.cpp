#include "mbm/file_stream.h"

#include <cstring>

namespace plakt {

bool FileStream::open(const char* path) {
    close();
    if (path == nullptr || !rawOpen(path, file_, size_)) {
        file_ = kNoRawFile;
        return false;
    }
    position_ = 0;
    failed_ = false;
    bufferStart_ = 0;
    bufferLength_ = 0;
    return true;
}

void FileStream::close() {
    if (file_ != kNoRawFile) rawClose(file_);
    file_ = kNoRawFile;
}

void FileStream::seekTo(int64_t offset) {
    if (offset < 0) failed_ = true;
    else position_ = offset;
}

bool FileStream::readExact(void* destination, uint32_t length) {
    if (file_ == kNoRawFile || failed_) return false;
    if (length == 0) return true;
    // The size is taken at open; a read that would cross it is short without
    // asking the system, which keeps hostile offsets and lengths cheap.
    if (position_ >= size_ || static_cast<int64_t>(length) > size_ - position_) return false;

    uint8_t* out = static_cast<uint8_t*>(destination);
    const int64_t bufferEnd = bufferStart_ + bufferLength_;
    if (position_ >= bufferStart_ && position_ + length <= bufferEnd) {
        std::memcpy(out, buffer_ + (position_ - bufferStart_), length);
        position_ += length;
        return true;
    }
    if (length >= kBufferSize) {
        if (rawReadAt(file_, position_, out, length) != length) return false;
        position_ += length;
        return true;
    }
    const int64_t wanted = size_ - position_ < kBufferSize ? size_ - position_ : kBufferSize;
    bufferStart_ = position_;
    bufferLength_ = rawReadAt(file_, position_, buffer_, static_cast<uint32_t>(wanted));
    if (bufferLength_ < length) return false;  // the file shrank since it was opened
    std::memcpy(out, buffer_, length);
    position_ += length;
    return true;
}

}  // namespace plakt
