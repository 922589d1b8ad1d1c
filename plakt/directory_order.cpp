/*
 * Packs each directory entry into one 64-bit key, with the offset in the high half and the index
 * in the low half, so sorting plain integers orders entries by offset and then by index. allocate
 * must come before add, and add may be called at most `entries` times.
 */
#include "plakt/directory_order.h"

#include <algorithm>

namespace plakt {

bool DirectoryOrder::allocate(int32_t entries) {
    const size_t count = entries > 0 ? static_cast<size_t>(entries) : 0;
    size_ = 0;
    return keys_.allocate(count * sizeof(uint64_t));
}

void DirectoryOrder::add(int32_t index, int32_t offset) {
    // Flipping the sign bit keeps signed order under unsigned comparison: -1 becomes 0x7FFFFFFF
    // and 0 becomes 0x80000000, so negative offsets sort first.
    const uint32_t ordered = static_cast<uint32_t>(offset) ^ 0x80000000u;
    keys()[size_++] = uint64_t{ordered} << 32 | static_cast<uint32_t>(index);
}

int32_t DirectoryOrder::offsetAt(size_t k) const {
    return static_cast<int32_t>(static_cast<uint32_t>(keys()[k] >> 32) ^ 0x80000000u);
}

uint64_t DirectoryOrder::sort() {
    uint64_t* const first = keys();
    uint64_t* const last = first + size_;
    uint64_t steps = 0;
    // Directories of real files list their records in file order: one pass
    // finds that, and nothing moves.
    const auto counted = [&steps](uint64_t a, uint64_t b) {
        ++steps;
        return a < b;
    };
    // is_sorted stops at the first unordered pair, and its comparisons are counted too.
    if (std::is_sorted(first, last, counted)) return steps;
    std::sort(first, last, counted);
    return steps;
}

}  // namespace plakt
