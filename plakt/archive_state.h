// What the library's opaque types hold: kept out of the public header so
// that nothing above the library reaches into the reader.
#pragma once

#include <cstdlib>
#include <new>

#include "image/bmp_writer.h"
#include "image/coded_rows.h"
#include "mbm/bitmap_record.h"
#include "mbm/mbm_file.h"
#include "plakt/plakt.h"

namespace plakt {

struct Archive {
    MbmFile file;
};

// The library's objects come from malloc and are built in place: the
// module links no operator new (with the C++ runtime linked in statically,
// operator new brings the runtime's exception pool, which a 32-bit DLL
// loaded and unloaded around every call would leave behind each time).
template <typename T>
T* createObject() {
    void* memory = std::malloc(sizeof(T));
    return memory == nullptr ? nullptr : new (memory) T;
}

template <typename T>
void destroyObject(T* object) {
    if (object == nullptr) return;
    object->~T();
    std::free(object);
}

// The facts a record shows (index, recordRead and the status aside).
void fillFacts(const BitmapRecord& record, MemberFacts& facts);

// listMembers, adding the steps taken to order the directory to
// `orderingSteps` (for tests that bound them).
Status listMembersCounted(Archive& archive, MemberSink sink, void* context, uint64_t* orderingSteps);

// Reads the record of bitmap `index` and checks what its header shows
// (describeMember), keeping the record and, for coded data, its decoded size.
Status findCheckedRecord(Archive& archive, int32_t index, MemberFacts& facts, BitmapRecord& record,
                         uint64_t& decodedBytes);

// The same for the record at `recordOffset` (facts.index as given).
Status checkedRecordAt(Archive& archive, int64_t recordOffset, int32_t index, MemberFacts& facts,
                       BitmapRecord& record, uint64_t& decodedBytes);

}  // namespace plakt
