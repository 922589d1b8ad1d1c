#include "mbm/container.h"

#include "mbm/little_endian.h"

namespace plakt {

namespace {

// The first UIDs of EPOC files of other kinds: permanent file stores,
// libraries and programs. With a valid checksum they name another EPOC file.
bool otherEpocUid1(uint32_t uid1) {
    return uid1 == 0x10000050 || uid1 == 0x10000079 || uid1 == 0x1000007A;
}

bool knownFileStoreUid(uint32_t uid2) { return uid2 == kFileStoreUid2 || uid2 == kOplFileStoreUid2; }

// True when the `got` first bytes of the file agree with the start of the
// little-endian word `uid`.
bool startsLike(const uint8_t* start, size_t got, uint32_t uid) {
    for (size_t i = 0; i < got && i < 4; ++i)
        if (start[i] != static_cast<uint8_t>(uid >> (8 * i))) return false;
    return true;
}

// The file-store header (three UIDs, their checksum, the directory offset)
// as far as `got` bytes of it came, then the count at the directory.
ReaderStatus openFileStore(SourceReader& reader, const uint8_t* head, size_t got, Container& container) {
    if (got >= 8 && !knownFileStoreUid(readLe32(head + 4))) {
        // A direct file store of another kind (an application's icons, a
        // document): its UIDs still carry their checksum.
        const bool epoc = got >= 16 && readLe32(head + 12) == uidChecksum(kFileStoreUid1, readLe32(head + 4), readLe32(head + 8));
        return epoc ? kStatusOtherEpocFile : kStatusNotMbm;
    }
    if (got >= 12 && readLe32(head + 8) != kFileStoreUid3) return kStatusNotMbm;
    if (got >= 16 && readLe32(head + 12) != uidChecksum(kFileStoreUid1, readLe32(head + 4), kFileStoreUid3))
        return kStatusDamagedHeader;
    if (got < 20) return kStatusCutShort;
    const int32_t directoryOffset = readLe32Signed(head + 16);
    if (directoryOffset < 0) return kStatusDamagedHeader;
    reader.seekTo(directoryOffset);
    uint8_t count[4];
    if (!reader.readExact(count, 4)) return reader.shortReadStatus(4);
    container.count = readLe32Signed(count);
    container.layout = MbmLayout::FileStore;
    container.directoryStart = reader.position();
    return kStatusOk;
}

uint16_t crc16Ccitt(const uint8_t* bytes, int count) {
    uint32_t crc = 0;
    for (int i = 0; i < count; ++i) {
        crc ^= uint32_t{bytes[i]} << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    }
    return static_cast<uint16_t>(crc);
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
    constexpr size_t kHeaderBytes = 20;  // the file store's; a ROM image needs 8
    reader.seekTo(0);
    const uint64_t available = reader.remaining() < kHeaderBytes ? reader.remaining() : kHeaderBytes;
    const size_t got = reader.fill(kHeaderBytes, available);
    if (got < available) return reader.refusedReadStatus();
    uint8_t head[kHeaderBytes] = {};
    for (size_t i = 0; i < got; ++i) head[i] = reader.data()[i];
    const bool fileStore = got > 0 && startsLike(head, got, kFileStoreUid1);
    const bool romImage = got > 0 && startsLike(head, got, kRomImageUid);
    if (got < 4) return fileStore || romImage ? kStatusCutShort : kStatusNotMbm;
    if (fileStore) return openFileStore(reader, head, got, container);
    if (!romImage) {
        const uint32_t uid1 = readLe32(head);
        const bool epoc = got >= 16 && otherEpocUid1(uid1) &&
                          readLe32(head + 12) == uidChecksum(uid1, readLe32(head + 4), readLe32(head + 8));
        return epoc ? kStatusOtherEpocFile : kStatusNotMbm;
    }
    if (got < 8) return kStatusCutShort;
    container.count = readLe32Signed(head + 4);
    container.layout = MbmLayout::RomImage;
    container.directoryStart = 8;
    return kStatusOk;
}

ReaderStatus readRecordOffset(SourceReader& reader, const Container& container, int32_t index,
                              int64_t& recordOffset) {
    if (index < 0 || index >= container.count) return kStatusBadIndex;
    reader.seekTo(static_cast<int64_t>(container.directoryStart + 4 * static_cast<uint64_t>(index)));
    uint8_t entry[4];
    if (!reader.readExact(entry, 4)) return reader.shortReadStatus(4);
    recordOffset = readLe32Signed(entry);
    return kStatusOk;
}

int32_t entriesInSource(const Container& container, uint64_t sourceSize) {
    if (sourceSize <= container.directoryStart) return 0;
    const uint64_t fit = (sourceSize - container.directoryStart) / 4;
    return fit > INT32_MAX ? INT32_MAX : static_cast<int32_t>(fit);
}

}  // namespace plakt
