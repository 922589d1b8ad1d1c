// A bitmap's record in either layout: the header, and where its (possibly
// coded) pixel data lies in the file.
//
// File store: the 40-byte header, the data right after it; its length is
//             bitmapSize - headerLength, whatever headerLength says.
// ROM image:  20 ignored bytes, the header, 8 ignored bytes, the data; its
//             length is bitmapSize - 40.
#pragma once

#include <cstdint>

#include "mbm/bitmap.h"
#include "mbm/container.h"
#include "mbm/reader_status.h"
#include "mbm/source_reader.h"

namespace plakt {

struct BitmapRecord {
    BitmapHeader header = {};  // exactly as stored
    uint64_t dataOffset = 0;   // first byte of the pixel data in the file
    uint32_t dataLength = 0;   // at most kLargestBlock, and inside the file as opened
    bool headerRead = false;   // `header` holds the stored header (also when a check of it failed)
};

// Reads the record at `recordOffset`. A negative offset is
// kStatusDamagedHeader; a header past the end of the file kStatusCutShort; a
// negative data length kStatusDamagedHeader and one over kLargestBlock
// kStatusTooLarge, both found before the file's end is looked at; a data
// length past the end of the file is kStatusCutShort.
ReaderStatus readRecord(SourceReader& reader, MbmLayout layout, int64_t recordOffset, BitmapRecord& record);

// Directory entry and record of bitmap `index`, in one step.
ReaderStatus findRecord(SourceReader& reader, const Container& container, int32_t index,
                        BitmapRecord& record);

}  // namespace plakt
