// A growable array of plain records whose growth failing is a status, not
// an exception: the reader is built without exceptions, and every
// allocation failure must come back to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "mbm/byte_buffer.h"

namespace plakt {

template <typename T>
class PlainList {
    static_assert(std::is_trivially_copyable<T>::value, "PlainList holds plain records only");

public:
    PlainList() = default;
    ~PlainList() { std::free(items_); }
    PlainList(const PlainList&) = delete;
    PlainList& operator=(const PlainList&) = delete;

    // False, leaving the list as it was, when the memory cannot be had.
    bool push(const T& item) {
        if (size_ == capacity_ && !grow()) return false;
        std::memcpy(static_cast<void*>(items_ + size_), &item, sizeof(T));
        ++size_;
        return true;
    }
    // Appends `count` items at once.
    bool append(const T* items, size_t count) {
        while (capacity_ - size_ < count)
            if (!grow()) return false;
        if (count > 0) std::memcpy(static_cast<void*>(items_ + size_), items, count * sizeof(T));
        size_ += count;
        return true;
    }
    void clear() { size_ = 0; }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return items_[i]; }
    const T& operator[](size_t i) const { return items_[i]; }
    const T* data() const { return items_; }

private:
    bool grow() {
        const size_t wanted = capacity_ == 0 ? 8 : capacity_ * 2;
        if (wanted > SIZE_MAX / sizeof(T) / 2) return false;
        T* fresh = static_cast<T*>(allocateBytes(wanted * sizeof(T)));
        if (fresh == nullptr) return false;
        if (size_ > 0) std::memcpy(static_cast<void*>(fresh), items_, size_ * sizeof(T));
        std::free(items_);
        items_ = fresh;
        capacity_ = wanted;
        return true;
    }

    T* items_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace plakt
