// What a listing already found for each record offset: a directory may name
// one record any number of times, and each record is checked only once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mbm/byte_buffer.h"
#include "mbm/reader_status.h"

namespace plakt {

class RecordCache {
public:
    // Room for `records` distinct offsets. False when it cannot be had.
    bool allocate(int32_t records);

    // The answer for `offset`, when it was already checked: the list slot of
    // its filled entry (`status` kStatusOk) or the status it failed with.
    bool find(int32_t offset, ReaderStatus& status, int32_t& slot) const;
    void remember(int32_t offset, ReaderStatus status, int32_t slot);

private:
    struct Entry {
        int32_t offset;
        int32_t answer;  // the slot when not negative, else minus the status
    };
    static constexpr int32_t kEmpty = INT32_MIN;

    size_t home(int32_t offset) const;

    ByteBuffer table_;
    size_t mask_ = 0;
};

}  // namespace plakt
