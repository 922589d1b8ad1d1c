#include "mbm/bitmap_record.h"

namespace plakt {

ReaderStatus readRecord(SourceReader& reader, MbmLayout layout, int64_t recordOffset, BitmapRecord& record) {
    const bool rom = layout == MbmLayout::RomImage;
    uint8_t bytes[kRomRecordBytes];
    const uint32_t headerBytes = rom ? kRomRecordBytes : kBitmapHeaderBytes;
    reader.seekTo(recordOffset);
    if (recordOffset < 0) return kStatusDamagedHeader;
    if (!reader.readExact(bytes, headerBytes)) return reader.shortReadStatus(headerBytes);
    record.header = parseBitmapHeader(rom ? bytes + kRomRecordPrefixBytes : bytes);
    record.headerRead = true;

    // The file-store data length trusts headerLength although the data always
    // starts right after the 40 header bytes; ROM records ignore it.
    const int64_t dataLength = static_cast<int64_t>(record.header.bitmapSize) -
                               (rom ? int64_t{kBitmapHeaderBytes} : record.header.headerLength);
    if (dataLength < 0) return kStatusDamagedHeader;
    if (static_cast<uint64_t>(dataLength) > kLargestBlock) return kStatusTooLarge;
    // Judged from the file's size: data the file cannot hold would only come
    // up short.
    if (static_cast<uint64_t>(dataLength) > reader.remaining()) return kStatusCutShort;
    record.dataOffset = reader.position();
    record.dataLength = static_cast<uint32_t>(dataLength);
    return kStatusOk;
}

ReaderStatus findRecord(SourceReader& reader, const Container& container, int32_t index,
                        BitmapRecord& record) {
    int64_t recordOffset = 0;
    const ReaderStatus status = readRecordOffset(reader, container, index, recordOffset);
    if (status != kStatusOk) return status;
    return readRecord(reader, container.layout, recordOffset, record);
}

}  // namespace plakt
