// A bitmap's coded pixel data walked through fixed buffers, a whole unit at
// a time, by whatever takes the units: the check that produces nothing, or
// the library's rows (plakt/rows.cpp). Nothing here grows with the bitmap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mbm/bitmap_record.h"
#include "mbm/byte_buffer.h"
#include "mbm/reader_status.h"
#include "mbm/run_length.h"
#include "mbm/source_reader.h"

namespace plakt {

// The working memory of one read, allocated once per call: the reader's
// buffer and the window that coded data is decoded into.
class ReadBuffers {
public:
    static constexpr size_t kInputBytes = 64 * 1024;
    static constexpr size_t kWindowBytes = 64 * 1024;

    // False when the memory cannot be had.
    bool allocate() { return block_.allocate(kInputBytes + kWindowBytes); }
    uint8_t* input() { return block_.data(); }
    uint8_t* window() { return block_.data() + kInputBytes; }

private:
    ByteBuffer block_;
};

// The end of the coded range of a record's data in the file.
uint64_t codedDataEnd(const BitmapRecord& record);

// Buffers at least one longest unit (kLongestUnitInput), or all the coded
// data left before `end`; `lastPiece` tells whether the buffer reaches
// `end`. False when the source came up short of what it held when it was
// opened. Every walk over coded units refills its buffer through this.
bool bufferUnits(SourceReader& reader, uint64_t end, size_t& buffered, bool& lastPiece);

// What reading the bitmap's pixels would give, found without producing any:
// kStatusOk for plain data; for coded data, checkCodedSize and then every
// unit walked through the reader's buffer (kStatusBadCodedData unless input
// and output end together; kStatusFileChanged or kStatusReadFailed if the file comes up short).
// `decodedBytes` receives the decoded size of coded data.
ReaderStatus checkBitmapData(SourceReader& reader, const BitmapRecord& record, uint64_t& decodedBytes);

// The walk of checkBitmapData over coded data whose size checkCodedSize
// gave as `decodedBytes`.
ReaderStatus checkCodedData(SourceReader& reader, const BitmapRecord& record, uint64_t decodedBytes);

// Takes the whole units of coded data buffered in `units` (up to units.inEnd)
// and stops as measureUnits does: units.in and units.outputLeft moved past
// what it took. A taker that does its own output (the image writer's units
// straight into rows) walks the data with the same rules as decoding.
struct CodedUnitsTaker {
    UnitsStop (*take)(void* context, CodedTally& units) = nullptr;
    void* context = nullptr;
};

// Hands coded data whose size checkCodedSize gave as `decodedBytes` to
// `taker`, a buffer at a time, every unit whole. kStatusBadCodedData unless
// input and output end together; kStatusFileChanged or kStatusReadFailed if the file comes up short.
ReaderStatus walkCodedData(SourceReader& reader, const BitmapRecord& record, uint64_t decodedBytes,
                           const CodedUnitsTaker& taker);

}  // namespace plakt
