/*
 * Reads one bitmap record whole into memory, plain or run-length decoded, and exports the two
 * streaming steps it is built on. readBitmap goes through an MbmFile's directory, and readBitmapAt
 * takes a record offset in any ByteSource. Both reach loadData, which allocates the pixel buffer
 * once and passes a ScanlineSink whose appendTo copies each piece to the buffer's next free byte.
 * Plain data goes from the reader's buffer straight to the sink. Coded data is decoded into a
 * window, and flushWindow drains it to the sink in whole granules.
 */
#include "mbm/bitmap_loader.h"

#include <cstring>

#include "mbm/bitmap_record.h"
#include "mbm/mbm_file.h"
#include "mbm/run_length.h"
#include "mbm/scanline_stream.h"

namespace plakt {

namespace {

// Hands the window's whole granules to the sink and moves the rest (less
// than a granule) to its start.
uint8_t* flushWindow(uint8_t* window, uint8_t* out, const ScanlineSink& sink) {
    // Example: with a granule of 3 and 10 decoded bytes, 9 go to the sink, 1 moves to the window's
    // start, and window + 1 is returned as the new write point.
    const size_t decoded = static_cast<size_t>(out - window);
    const size_t whole = decoded - decoded % sink.granule;
    if (whole > 0) sink.take(sink.context, window, whole);
    std::memmove(window, window + whole, decoded - whole);
    return window + (decoded - whole);
}

// Write position inside bitmap.pixels. Each appendTo advances it by the piece's length.
struct BufferFill {
    uint8_t* next;
};

void appendTo(void* context, const uint8_t* bytes, size_t count) {
    BufferFill& fill = *static_cast<BufferFill*>(context);
    std::memcpy(fill.next, bytes, count);
    fill.next += count;
}

ReaderStatus loadData(SourceReader& reader, uint8_t* window, size_t windowCapacity, const BitmapRecord& record,
                      LoadedBitmap& bitmap) {
    bitmap.stored = record.header;
    bitmap.working = record.header;
    uint64_t size = record.dataLength;
    // For coded data, size becomes the decoded size that checkCodedSize derives; plain data keeps
    // the stored length.
    if (record.header.compression != 0) {
        const ReaderStatus status = checkCodedSize(record.header, record.dataLength, size);
        if (status != kStatusOk) return status;
    }
    if (!bitmap.pixels.allocate(static_cast<size_t>(size))) return kStatusOutOfMemory;
    BufferFill fill{bitmap.pixels.data()};
    ScanlineSink sink;
    sink.take = appendTo;
    sink.context = &fill;
    if (record.header.compression == 0) return streamPlainData(reader, record, size, sink);

    // Pre-filling means any part that a bad coded stream never reached reads as 0xFF instead of
    // uninitialised memory.
    std::memset(bitmap.pixels.data(), 0xFF, static_cast<size_t>(size));
    // After decoding, `working` must describe plain scanlines, while `stored` keeps the coding for
    // listing.
    bitmap.working.compression = 0;
    return decodeCodedData(reader, record, size, window, windowCapacity, sink);
}

ReaderStatus readFrom(MbmFile& file, ReaderStatus opened, int32_t index, LoadedBitmap& bitmap) {
    // A failed open is passed through unchanged, before any directory lookup.
    if (opened != kStatusOk) return opened;
    BitmapRecord record;
    const ReaderStatus status = findRecord(file.reader(), file.container(), index, record);
    if (status != kStatusOk) return status;
    return loadData(file.reader(), file.window(), file.windowCapacity(), record, bitmap);
}

ReaderStatus readAt(const ByteSource& source, int64_t recordOffset, LoadedBitmap& bitmap) {
    ReadBuffers buffers;
    // Without an MbmFile to lend its buffers, readAt allocates input and window buffers of its
    // own.
    if (!buffers.allocate()) return kStatusOutOfMemory;
    SourceReader reader(source, buffers.input(), ReadBuffers::kInputBytes);
    BitmapRecord record;
    // Records reached by offset are always read in the file-store layout.
    const ReaderStatus status = readRecord(reader, MbmLayout::FileStore, recordOffset, record);
    if (status != kStatusOk) return status;
    return loadData(reader, buffers.window(), ReadBuffers::kWindowBytes, record, bitmap);
}

}  // namespace

ReaderStatus decodeCodedData(SourceReader& reader, const BitmapRecord& record, uint64_t decodedBytes,
                             uint8_t* window, size_t windowCapacity, const ScanlineSink& sink) {
    const int32_t coding = record.header.compression;
    const uint64_t end = codedDataEnd(record);
    CodedCursor cursor;
    cursor.out = window;
    cursor.outEnd = window + windowCapacity;
    // The extent can fall short of decodedBytes for word codings; the missing odd byte is supplied
    // after the loop.
    cursor.outputLeft = decodedOutputExtent(coding, decodedBytes);
    reader.seekTo(static_cast<int64_t>(record.dataOffset));
    for (;;) {
        size_t buffered = 0;
        // bufferUnits fills the reader up to the data's end. Failure here means the read came up
        // short or was refused.
        if (!bufferUnits(reader, end, buffered, cursor.inputEnds)) return reader.refusedReadStatus();
        cursor.in = reader.data();
        cursor.inEnd = cursor.in + buffered;
        const UnitsStop stop = decodeUnits(coding, cursor);
        // Only the input that decodeUnits used is consumed, so a unit split across buffers stays
        // buffered for the next pass.
        reader.consume(static_cast<size_t>(cursor.in - reader.data()));
        if (stop == UnitsStop::NeedInput) continue;
        // The window is full: its whole granules go to the sink, and decoding resumes behind any
        // partial granule.
        if (stop == UnitsStop::NeedRoom) {
            cursor.out = flushWindow(window, cursor.out, sink);
            continue;
        }
        // Success needs all three: a clean finish, no output left owed, and input used exactly up
        // to the data's end. Any excess or shortfall is bad coded data.
        const bool exact = stop == UnitsStop::Finished && cursor.outputLeft == 0 && reader.position() == end;
        // The last piece: what is left of a granule, and an odd last byte of
        // the word codings, which lies outside what units fill.
        uint8_t* rest = flushWindow(window, cursor.out, sink);
        uint8_t tail[8];
        size_t tailBytes = static_cast<size_t>(rest - window);
        std::memcpy(tail, window, tailBytes);
        // If the extent is, for example, 6 of 7 decoded bytes, one 0xFF byte is appended so the
        // sink still receives all 7.
        if (exact && decodedOutputExtent(coding, decodedBytes) != decodedBytes) tail[tailBytes++] = 0xFF;
        if (tailBytes > 0) sink.take(sink.context, tail, tailBytes);
        // On failure, the bytes decoded so far have already reached the sink.
        return exact ? kStatusOk : kStatusBadCodedData;
    }
}

ReaderStatus streamPlainData(SourceReader& reader, const BitmapRecord& record, uint64_t neededBytes,
                             const ScanlineSink& sink) {
    // Plain data can be longer than the image needs, and the surplus is never read.
    const uint64_t wanted = neededBytes < record.dataLength ? neededBytes : record.dataLength;
    const uint64_t end = record.dataOffset + wanted;
    reader.seekTo(static_cast<int64_t>(record.dataOffset));
    while (reader.position() < end) {
        const size_t buffered = reader.fill(ReadBuffers::kInputBytes, end);
        const bool lastPiece = reader.position() + buffered == end;
        // Mid-stream, a partial granule is held back. With a granule of 3 and 100 bytes buffered,
        // 99 go to the sink and 1 waits for the next fill.
        const size_t whole = lastPiece ? buffered : buffered - buffered % sink.granule;
        if (whole == 0) return reader.refusedReadStatus();  // the file shrank, or the system refused
        sink.take(sink.context, reader.data(), whole);
        reader.consume(whole);
    }
    return kStatusOk;
}


ReaderStatus readBitmap(const char* path, int32_t index, LoadedBitmap& bitmap) {
    MbmFile file;
    // file.open runs before readFrom, whose first step returns any open failure.
    return readFrom(file, file.open(path), index, bitmap);
}

ReaderStatus readBitmapAt(const char* path, int64_t recordOffset, LoadedBitmap& bitmap) {
    FileSource file;
    // Only this overload opens a file, so only it can fail with kStatusCannotOpen.
    if (!file.open(path)) return kStatusCannotOpen;
    return readAt(file.source(), recordOffset, bitmap);
}

ReaderStatus readBitmapAt(const ByteSource& source, int64_t recordOffset, LoadedBitmap& bitmap) {
    return readAt(source, recordOffset, bitmap);
}

}  // namespace plakt
