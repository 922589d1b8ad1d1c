// The entries of a bitmap directory ordered by the record offset they name,
// so that a listing reads each record once, in the order the records lie in
// the file, however often and in whatever order the directory names them.
// Ordering costs at most n log n steps whatever offsets a file chooses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mbm/byte_buffer.h"

namespace plakt {

class DirectoryOrder {
public:
    // Room for `entries` entries. False when it cannot be had.
    bool allocate(int32_t entries);

    // Adds directory entry `index`, which names the record at `offset`.
    void add(int32_t index, int32_t offset);
    // Orders the entries by offset, entries naming one offset by index.
    // Returns the steps taken (comparisons), for tests that bound them.
    uint64_t sort();

    size_t size() const { return size_; }
    int32_t offsetAt(size_t k) const;
    int32_t indexAt(size_t k) const { return static_cast<int32_t>(keys()[k] & 0xFFFFFFFFu); }

private:
    // Offset (made unsigned with its order kept) in the high half, index low.
    const uint64_t* keys() const { return reinterpret_cast<const uint64_t*>(keys_.data()); }
    uint64_t* keys() { return reinterpret_cast<uint64_t*>(keys_.data()); }

    ByteBuffer keys_;
    size_t size_ = 0;
};

}  // namespace plakt
