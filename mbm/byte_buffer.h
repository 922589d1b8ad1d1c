// An owned block of bytes that reports allocation failure instead of throwing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace plakt {

// Where every buffer of the reader comes from: malloc. A separate function so
// that a test program can stand in for it and fail any one allocation.
void* allocateBytes(size_t size);

class ByteBuffer {
public:
    ByteBuffer() = default;
    ~ByteBuffer() { std::free(data_); }
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ByteBuffer(ByteBuffer&& other) noexcept : data_(other.data_), size_(other.size_) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    ByteBuffer& operator=(ByteBuffer&& other) noexcept {
        if (this != &other) {
            std::free(data_);
            data_ = other.data_;
            size_ = other.size_;
            other.data_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }

    // Replaces the contents with `size` uninitialised bytes. Returns false,
    // leaving the buffer as it was, when the memory cannot be had.
    bool allocate(size_t size) {
        // malloc(0) may return null; keep one byte so an empty buffer is still "held".
        uint8_t* fresh = static_cast<uint8_t*>(allocateBytes(size == 0 ? 1 : size));
        if (fresh == nullptr) return false;
        std::free(data_);
        data_ = fresh;
        size_ = size;
        return true;
    }

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool held() const { return data_ != nullptr; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace plakt
