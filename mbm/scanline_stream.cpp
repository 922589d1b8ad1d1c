/*
 * Checks and walks a bitmap's coded pixel data through the reader's fixed buffer. checkBitmapData
 * tests the coded size first, then checkCodedData hands measureUnits to walkCodedData.
 * walkCodedData refills through bufferUnits, so each unit arrives whole, and accepts the data only
 * when units, output and the coded range end together.
 */
#include "mbm/scanline_stream.h"

#include <cstring>

#include "mbm/run_length.h"

namespace plakt {

uint64_t codedDataEnd(const BitmapRecord& record) {
    return record.dataOffset + codedInputExtent(record.header.compression, record.dataLength);
}

bool bufferUnits(SourceReader& reader, uint64_t end, size_t& buffered, bool& lastPiece) {
    buffered = reader.fill(kLongestUnitInput, end);
    // Falls short of both kLongestUnitInput and `end` only when the source gave fewer bytes than
    // it held.
    lastPiece = reader.position() + buffered == end;
    return lastPiece || buffered >= kLongestUnitInput;
}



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
    // A captureless lambda becomes the plain function pointer; the local `coding` outlives it,
    // since the walk returns first.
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
        if (!bufferUnits(reader, end, buffered, tally.inputEnds)) return reader.refusedReadStatus();
        tally.in = reader.data();
        tally.inEnd = tally.in + buffered;
        const UnitsStop stop = taker.take(taker.context, tally);
        // Only what the taker took is consumed, so a unit cut by the buffer's end is buffered
        // again from its first byte.
        reader.consume(static_cast<size_t>(tally.in - reader.data()));
        if (stop == UnitsStop::NeedInput) continue;
        // NeedRoom, Crossed, output still owed, or coded bytes left before `end` all make the data
        // bad.
        const bool exact = stop == UnitsStop::Finished && tally.outputLeft == 0 && reader.position() == end;
        return exact ? kStatusOk : kStatusBadCodedData;
    }
}

}  // namespace plakt
