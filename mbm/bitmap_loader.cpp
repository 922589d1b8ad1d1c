#include "mbm/bitmap_loader.h"

#include <cstring>

#include "mbm/bitmap_record.h"
#include "mbm/mbm_file.h"
#include "mbm/run_length.h"

namespace plakt {

namespace {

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

    std::memset(bitmap.pixels.data(), 0xFF, static_cast<size_t>(size));
    bitmap.working.compression = 0;
    return decodeCodedData(reader, record, size, window, windowCapacity, sink);
}

ReaderStatus readFrom(MbmFile& file, ReaderStatus opened, int32_t index, LoadedBitmap& bitmap) {
    if (opened != kStatusOk) return opened;
    BitmapRecord record;
    const ReaderStatus status = findRecord(file.reader(), file.container(), index, record);
    if (status != kStatusOk) return status;
    return loadData(file.reader(), file.window(), file.windowCapacity(), record, bitmap);
}

ReaderStatus readAt(const ByteSource& source, int64_t recordOffset, LoadedBitmap& bitmap) {
    ReadBuffers buffers;
    if (!buffers.allocate()) return kStatusOutOfMemory;
    SourceReader reader(source, buffers.input(), ReadBuffers::kInputBytes);
    BitmapRecord record;
    const ReaderStatus status = readRecord(reader, MbmLayout::FileStore, recordOffset, record);
    if (status != kStatusOk) return status;
    return loadData(reader, buffers.window(), ReadBuffers::kWindowBytes, record, bitmap);
}

}  // namespace

ReaderStatus readBitmap(const char* path, int32_t index, LoadedBitmap& bitmap) {
    MbmFile file;
    return readFrom(file, file.open(path), index, bitmap);
}

ReaderStatus readBitmap(const ByteSource& source, int32_t index, LoadedBitmap& bitmap) {
    MbmFile file;
    return readFrom(file, file.open(source), index, bitmap);
}

ReaderStatus readBitmapAt(const char* path, int64_t recordOffset, LoadedBitmap& bitmap) {
    FileSource file;
    if (!file.open(path)) return kStatusCannotOpen;
    return readAt(file.source(), recordOffset, bitmap);
}

ReaderStatus readBitmapAt(const ByteSource& source, int64_t recordOffset, LoadedBitmap& bitmap) {
    return readAt(source, recordOffset, bitmap);
}

}  // namespace plakt
