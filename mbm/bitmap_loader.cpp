#include "mbm/bitmap_loader.h"

#include "mbm/run_length.h"

namespace plakt {

ReaderStatus loadRecord(Container& container, LoadedBitmap& bitmap) {
    FileStream& stream = container.stream;
    const bool rom = container.layout == MbmLayout::RomImage;

    uint8_t record[kRomRecordBytes];
    const uint32_t headerBytes = rom ? kRomRecordBytes : kBitmapHeaderBytes;
    if (!stream.readExact(record, headerBytes)) return kStatusBadFile;
    const BitmapHeader header = parseBitmapHeader(rom ? record + kRomRecordPrefixBytes : record);

    // The file-store data length trusts headerLength although the data always
    // starts right after the 40 header bytes; ROM records ignore it.
    const int64_t dataLength = static_cast<int64_t>(header.bitmapSize) -
                               (rom ? int64_t{kBitmapHeaderBytes} : header.headerLength);
    if (dataLength < 0 || dataLength > INT32_MAX) return kStatusOutOfMemory;
    // A length beyond the end of the file can only come up short: say so
    // before allocating what a tiny file claims.
    if (dataLength > stream.remaining()) return kStatusBadFile;
    if (!bitmap.pixels.allocate(static_cast<size_t>(dataLength))) return kStatusOutOfMemory;
    if (!stream.readExact(bitmap.pixels.data(), static_cast<uint32_t>(dataLength)))
        return kStatusBadFile;

    bitmap.stored = header;
    bitmap.working = header;
    if (header.compression == 0) return kStatusOk;
    return decompressBitmap(bitmap, static_cast<size_t>(dataLength));
}

ReaderStatus readBitmap(const char* path, int32_t index, LoadedBitmap& bitmap) {
    Container container;
    ReaderStatus status = openContainer(path, container);
    if (status != kStatusOk) return status;
    status = locateRecord(container, index);
    if (status != kStatusOk) return status;
    // The container, and with it the file, is closed when it leaves scope.
    return loadRecord(container, bitmap);
}

}  // namespace plakt
