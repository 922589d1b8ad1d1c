#include "mbm/scanline_stream.h"

#include <cstring>

#include "mbm/run_length.h"

namespace plakt {

namespace {

// The coded range of a record's data in the file.
uint64_t codedDataEnd(const BitmapRecord& record) {
    return record.dataOffset + codedInputExtent(record.header.compression, record.dataLength);
}

// Buffers at least one longest unit, or all the coded data left. False when
// the file came up short of what it held when it was opened.
bool fillUnits(SourceReader& reader, uint64_t end, size_t& buffered, bool& lastPiece) {
    buffered = reader.fill(kLongestUnitInput, end);
    lastPiece = reader.position() + buffered == end;
    return lastPiece || buffered >= kLongestUnitInput;
}

// Hands the window's whole granules to the sink and moves the rest (less
// than a granule) to its start.
uint8_t* flushWindow(uint8_t* window, uint8_t* out, const ScanlineSink& sink) {
    const size_t decoded = static_cast<size_t>(out - window);
    const size_t whole = decoded - decoded % sink.granule;
    if (whole > 0) sink.take(sink.context, window, whole);
    std::memmove(window, window + whole, decoded - whole);
    return window + (decoded - whole);
}

}  // namespace

ReaderStatus checkBitmapData(SourceReader& reader, const BitmapRecord& record, uint64_t& decodedBytes) {
    decodedBytes = 0;
    if (record.header.compression == 0) return kStatusOk;
    const ReaderStatus sizeStatus = checkCodedSize(record.header, record.dataLength, decodedBytes);
    if (sizeStatus != kStatusOk) return sizeStatus;
    return checkCodedData(reader, record, decodedBytes);
}

ReaderStatus checkCodedData(SourceReader& reader, const BitmapRecord& record, uint64_t decodedBytes) {
    int32_t coding = record.header.compression;
    CodedUnitsTaker measure;
    measure.take = [](void* context, CodedTally& units) {
        return measureUnits(*static_cast<const int32_t*>(context), units);
    };
    measure.context = &coding;
    return walkCodedData(reader, record, decodedBytes, measure);
}

ReaderStatus walkCodedData(SourceReader& reader, const BitmapRecord& record, uint64_t decodedBytes,
                           const CodedUnitsTaker& taker) {
    const uint64_t end = codedDataEnd(record);
    CodedTally tally;
    tally.outputLeft = decodedOutputExtent(record.header.compression, decodedBytes);
    reader.seekTo(static_cast<int64_t>(record.dataOffset));
    for (;;) {
        size_t buffered = 0;
        if (!fillUnits(reader, end, buffered, tally.inputEnds)) return reader.refusedReadStatus();
        tally.in = reader.data();
        tally.inEnd = tally.in + buffered;
        const UnitsStop stop = taker.take(taker.context, tally);
        reader.consume(static_cast<size_t>(tally.in - reader.data()));
        if (stop == UnitsStop::NeedInput) continue;
        const bool exact = stop == UnitsStop::Finished && tally.outputLeft == 0 && reader.position() == end;
        return exact ? kStatusOk : kStatusBadCodedData;
    }
}

ReaderStatus decodeCodedData(SourceReader& reader, const BitmapRecord& record, uint64_t decodedBytes,
                             uint8_t* window, size_t windowCapacity, const ScanlineSink& sink) {
    const int32_t coding = record.header.compression;
    const uint64_t end = codedDataEnd(record);
    CodedCursor cursor;
    cursor.out = window;
    cursor.outEnd = window + windowCapacity;
    cursor.outputLeft = decodedOutputExtent(coding, decodedBytes);
    reader.seekTo(static_cast<int64_t>(record.dataOffset));
    for (;;) {
        size_t buffered = 0;
        if (!fillUnits(reader, end, buffered, cursor.inputEnds)) return reader.refusedReadStatus();
        cursor.in = reader.data();
        cursor.inEnd = cursor.in + buffered;
        const UnitsStop stop = decodeUnits(coding, cursor);
        reader.consume(static_cast<size_t>(cursor.in - reader.data()));
        if (stop == UnitsStop::NeedInput) continue;
        if (stop == UnitsStop::NeedRoom) {
            cursor.out = flushWindow(window, cursor.out, sink);
            continue;
        }
        const bool exact = stop == UnitsStop::Finished && cursor.outputLeft == 0 && reader.position() == end;
        // The last piece: what is left of a granule, and an odd last byte of
        // the word codings, which lies outside what units fill.
        uint8_t* rest = flushWindow(window, cursor.out, sink);
        uint8_t tail[8];
        size_t tailBytes = static_cast<size_t>(rest - window);
        std::memcpy(tail, window, tailBytes);
        if (exact && decodedOutputExtent(coding, decodedBytes) != decodedBytes) tail[tailBytes++] = 0xFF;
        if (tailBytes > 0) sink.take(sink.context, tail, tailBytes);
        return exact ? kStatusOk : kStatusBadCodedData;
    }
}

ReaderStatus streamPlainData(SourceReader& reader, const BitmapRecord& record, uint64_t neededBytes,
                             const ScanlineSink& sink) {
    const uint64_t wanted = neededBytes < record.dataLength ? neededBytes : record.dataLength;
    const uint64_t end = record.dataOffset + wanted;
    reader.seekTo(static_cast<int64_t>(record.dataOffset));
    while (reader.position() < end) {
        const size_t buffered = reader.fill(ReadBuffers::kInputBytes, end);
        const bool lastPiece = reader.position() + buffered == end;
        const size_t whole = lastPiece ? buffered : buffered - buffered % sink.granule;
        if (whole == 0) return reader.refusedReadStatus();  // the file shrank, or the system refused
        sink.take(sink.context, reader.data(), whole);
        reader.consume(whole);
    }
    return kStatusOk;
}

}  // namespace plakt
