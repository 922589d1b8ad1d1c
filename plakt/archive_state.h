// What the library's opaque types hold: kept out of the public header so
// that nothing above the library reaches into the reader.
#pragma once

#include "image/bmp_writer.h"
#include "image/coded_rows.h"
#include "mbm/bitmap_record.h"
#include "mbm/mbm_file.h"
#include "plakt/plakt.h"

namespace plakt {

struct Archive {
    MbmFile file;
};

// Reads the record of bitmap `index` and checks what its header shows
// (describeMember), keeping the record and, for coded data, its decoded size.
Status findCheckedRecord(Archive& archive, int32_t index, MemberFacts& facts, BitmapRecord& record,
                         uint64_t& decodedBytes);

}  // namespace plakt
