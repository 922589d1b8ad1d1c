#include "mbm/container.h"

#include "mbm/little_endian.h"

namespace plakt {

static bool readWord(FileStream& stream, uint32_t& value) {
    uint8_t bytes[4];
    if (!stream.readExact(bytes, 4)) return false;
    value = readLe32(bytes);
    return true;
}

static bool readSignedWord(FileStream& stream, int32_t& value) {
    uint32_t raw;
    if (!readWord(stream, raw)) return false;
    value = static_cast<int32_t>(raw);
    return true;
}

static ReaderStatus openFileStore(Container& container) {
    static const uint32_t kRequired[] = {kFileStoreUid2, kFileStoreUid3, kFileStoreChecksum};
    for (uint32_t required : kRequired) {
        uint32_t word;
        if (!readWord(container.stream, word) || word != required) return kStatusBadFile;
    }
    int32_t directoryOffset;
    if (!readSignedWord(container.stream, directoryOffset)) return kStatusBadFile;
    container.stream.seekTo(directoryOffset);
    return readSignedWord(container.stream, container.count) ? kStatusOk : kStatusBadFile;
}

ReaderStatus openContainer(const char* path, Container& container) {
    if (!container.stream.open(path)) return kStatusCannotOpen;
    uint32_t uid;
    if (!readWord(container.stream, uid)) return kStatusBadFile;
    ReaderStatus status;
    if (uid == kRomImageUid) {
        container.layout = MbmLayout::RomImage;
        status = readSignedWord(container.stream, container.count) ? kStatusOk : kStatusBadFile;
    } else if (uid == kFileStoreUid1) {
        container.layout = MbmLayout::FileStore;
        status = openFileStore(container);
    } else {
        status = kStatusBadFile;
    }
    if (status != kStatusOk) {
        container.stream.close();
        return status;
    }
    container.directoryStart = container.stream.position();
    return kStatusOk;
}

ReaderStatus countBitmaps(const char* path, int32_t& count, int32_t* entriesInFile) {
    Container container;
    const ReaderStatus status = openContainer(path, container);
    if (status != kStatusOk) return status;
    count = container.count;
    if (entriesInFile != nullptr) {
        const int64_t fit = container.stream.remaining() / 4;
        *entriesInFile = fit > INT32_MAX ? INT32_MAX : static_cast<int32_t>(fit);
    }
    return kStatusOk;
}

ReaderStatus locateRecord(Container& container, int32_t index) {
    if (index < 0 || index >= container.count) return kStatusBadIndex;
    container.stream.skip(4 * static_cast<int64_t>(index));
    int32_t recordOffset;
    if (!readSignedWord(container.stream, recordOffset)) return kStatusBadFile;
    container.stream.seekTo(recordOffset);
    return kStatusOk;
}

}  // namespace plakt
