#include "mbm/container.h"

#include "mbm/little_endian.h"

namespace plakt {

namespace {

bool readWord(SourceReader& reader, uint32_t& value) {
    uint8_t bytes[4];
    if (!reader.readExact(bytes, 4)) return false;
    value = readLe32(bytes);
    return true;
}

bool readSignedWord(SourceReader& reader, int32_t& value) {
    uint32_t raw;
    if (!readWord(reader, raw)) return false;
    value = static_cast<int32_t>(raw);
    return true;
}

uint16_t crc16Ccitt(const uint8_t* bytes, int count) {
    uint32_t crc = 0;
    for (int i = 0; i < count; ++i) {
        crc ^= uint32_t{bytes[i]} << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    }
    return static_cast<uint16_t>(crc);
}

bool knownFileStoreUid(uint32_t uid2) { return uid2 == kFileStoreUid2 || uid2 == kOplFileStoreUid2; }

// After the first UID: the second, the third and the checksum, each checked
// as it is read; then the directory offset, and the count found there.
ReaderStatus openFileStore(SourceReader& reader, Container& container) {
    uint32_t uid2, uid3, checksum;
    if (!readWord(reader, uid2) || !knownFileStoreUid(uid2)) return kStatusBadFile;
    if (!readWord(reader, uid3) || uid3 != kFileStoreUid3) return kStatusBadFile;
    if (!readWord(reader, checksum) || checksum != uidChecksum(kFileStoreUid1, uid2, uid3))
        return kStatusBadFile;
    int32_t directoryOffset;
    if (!readSignedWord(reader, directoryOffset)) return kStatusBadFile;
    reader.seekTo(directoryOffset);
    if (!readSignedWord(reader, container.count)) return kStatusBadFile;
    container.layout = MbmLayout::FileStore;
    container.directoryStart = reader.position();
    return kStatusOk;
}

}  // namespace

uint32_t uidChecksum(uint32_t uid1, uint32_t uid2, uint32_t uid3) {
    uint8_t bytes[12];
    writeLe32(bytes, uid1);
    writeLe32(bytes + 4, uid2);
    writeLe32(bytes + 8, uid3);
    uint8_t even[6], odd[6];
    for (int i = 0; i < 6; ++i) {
        even[i] = bytes[2 * i];
        odd[i] = bytes[2 * i + 1];
    }
    return uint32_t{crc16Ccitt(even, 6)} | uint32_t{crc16Ccitt(odd, 6)} << 16;
}

ReaderStatus openContainer(SourceReader& reader, Container& container) {
    reader.seekTo(0);
    uint32_t uid;
    if (!readWord(reader, uid)) return kStatusBadFile;
    if (uid == kFileStoreUid1) return openFileStore(reader, container);
    if (uid != kRomImageUid) return kStatusBadFile;
    if (!readSignedWord(reader, container.count)) return kStatusBadFile;
    container.layout = MbmLayout::RomImage;
    container.directoryStart = reader.position();
    return kStatusOk;
}

ReaderStatus readRecordOffset(SourceReader& reader, const Container& container, int32_t index,
                              int64_t& recordOffset) {
    if (index < 0 || index >= container.count) return kStatusBadIndex;
    reader.seekTo(static_cast<int64_t>(container.directoryStart + 4 * static_cast<uint64_t>(index)));
    int32_t offset;
    if (!readSignedWord(reader, offset)) return kStatusBadFile;
    recordOffset = offset;
    return kStatusOk;
}

int32_t entriesInSource(const Container& container, uint64_t sourceSize) {
    if (sourceSize <= container.directoryStart) return 0;
    const uint64_t fit = (sourceSize - container.directoryStart) / 4;
    return fit > INT32_MAX ? INT32_MAX : static_cast<int32_t>(fit);
}

ReaderStatus countBitmaps(const char* path, int32_t& count, int32_t* entriesInFile) {
    FileSource file;
    if (!file.open(path)) return kStatusCannotOpen;
    uint8_t buffer[256];
    SourceReader reader(file.source(), buffer, sizeof buffer);
    Container container;
    const ReaderStatus status = openContainer(reader, container);
    if (status != kStatusOk) return status;
    count = container.count;
    if (entriesInFile != nullptr) *entriesInFile = entriesInSource(container, file.source().size);
    return kStatusOk;
}

}  // namespace plakt
