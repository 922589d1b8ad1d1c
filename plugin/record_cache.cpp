/*
 * An open-addressing hash table that maps a record offset to the answer a listing found for it,
 * stored as Entry pairs in one ByteBuffer. allocate must run before find or remember.
 */
#include "plugin/record_cache.h"

namespace plakt {

bool RecordCache::allocate(int32_t records) {
    // At most half full, so that probes stay short.
    size_t capacity = 16;
    while (capacity < 2 * static_cast<size_t>(records > 0 ? records : 0)) capacity *= 2;
    if (!table_.allocate(capacity * sizeof(Entry))) return false;
    Entry* entries = reinterpret_cast<Entry*>(table_.data());
    for (size_t i = 0; i < capacity; ++i) entries[i] = Entry{0, kEmpty};
    mask_ = capacity - 1;
    return true;
}

size_t RecordCache::home(int32_t offset) const {
    // The product wraps modulo 2^32, which scatters nearby offsets, and the mask then keeps the
    // low bits.
    return (static_cast<uint32_t>(offset) * 2654435761u) & mask_;
}

bool RecordCache::find(int32_t offset, ReaderStatus& status, int32_t& slot) const {
    const Entry* entries = reinterpret_cast<const Entry*>(table_.data());
    for (size_t i = home(offset);; i = (i + 1) & mask_) {
        if (entries[i].answer == kEmpty) return false;
        if (entries[i].offset != offset) continue;
        const int32_t answer = entries[i].answer;
        // Failures are stored negated, so a stored -3 comes back as status 3, with slot set to
        // that same -3.
        status = answer >= 0 ? kStatusOk : static_cast<ReaderStatus>(-answer);
        slot = answer;
        return true;
    }
}

void RecordCache::remember(int32_t offset, ReaderStatus status, int32_t slot) {
    Entry* entries = reinterpret_cast<Entry*>(table_.data());
    size_t i = home(offset);
    while (entries[i].answer != kEmpty) i = (i + 1) & mask_;
    entries[i] = Entry{offset, status == kStatusOk ? slot : -static_cast<int32_t>(status)};
}

}  // namespace plakt
