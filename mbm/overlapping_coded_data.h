// Checking the coded data of many records at once where their bytes overlap.
//
// A directory may name records that lie inside other records' coded data,
// each running on to the same far end: walked one by one, every record
// walks the shared bytes again, and a file of n bytes costs n squared. Here
// the records of one coding are walked together in one pass over their
// bytes: walks that reach the same unit boundary go on as one from there,
// so every unit boundary of the bytes is taken at most once, and each record
// gets the status checkCodedData would give it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mbm/bitmap_record.h"
#include "mbm/reader_status.h"
#include "mbm/source_reader.h"

namespace plakt {

// One record's coded data as the check sees it.
struct CodedRange {
    uint64_t start = 0;  // the first byte of the data in the file
    uint64_t end = 0;    // the end of its coded range
    uint64_t owed = 0;   // the decoded bytes its units must fill exactly
    ReaderStatus status = kStatusOk;  // the result, once checked
};

// The range of a record whose coded size checkCodedSize passed as
// `decodedBytes`.
CodedRange codedRangeOf(const BitmapRecord& record, uint64_t decodedBytes);

// Gives each of `count` ranges of `coding` (1 ... 6), sorted by start, the
// status checkCodedData would give its record: kStatusOk, kStatusBadCodedData,
// or when the file came up short kStatusFileChanged (it shrank) or
// kStatusReadFailed. Reads each byte from the
// first start to the last end about once and takes each unit boundary at
// most once. Returns kStatusOutOfMemory, giving no statuses, when its working
// memory (about 48 bytes a range) cannot be had; otherwise kStatusOk.
ReaderStatus checkOverlappingCodedData(SourceReader& reader, int32_t coding, CodedRange* ranges, size_t count);

}  // namespace plakt
