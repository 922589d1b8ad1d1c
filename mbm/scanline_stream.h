// A bitmap's pixel data as a stream of plain scanline bytes, read through
// fixed buffers: plain data straight from the file, coded data decoded a
// window at a time. Nothing here grows with the bitmap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mbm/bitmap_record.h"
#include "mbm/byte_buffer.h"
#include "mbm/reader_status.h"
#include "mbm/run_length.h"
#include "mbm/source_reader.h"

namespace plakt {

// Receives the plain scanline bytes of a bitmap in order, in pieces. Every
// piece but the last holds a whole multiple of `granule` bytes, so that a
// piece never ends inside a pixel of a depth whose pixels are 2 to 4 bytes.
struct ScanlineSink {
    void (*take)(void* context, const uint8_t* bytes, size_t count) = nullptr;
    void* context = nullptr;
    size_t granule = 1;
};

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

// Decodes coded data whose size checkCodedSize gave as `decodedBytes`,
// handing every decoded byte to `sink`; `window` holds `windowCapacity`
// bytes, at least kLongestUnitOutput + 32. On kStatusBadCodedData the bytes
// decoded so far have been handed on.
ReaderStatus decodeCodedData(SourceReader& reader, const BitmapRecord& record, uint64_t decodedBytes,
                             uint8_t* window, size_t windowCapacity, const ScanlineSink& sink);

// Hands the first min(`neededBytes`, data length) bytes of plain data to
// `sink`, straight from the reader's buffer: bytes the image does not need
// are never read. kStatusFileChanged or kStatusReadFailed if the file comes up short.
ReaderStatus streamPlainData(SourceReader& reader, const BitmapRecord& record, uint64_t neededBytes,
                             const ScanlineSink& sink);

}  // namespace plakt
