// The two outer layouts of an MBM file and its bitmap directory.
//
// File store:  UIDs 0x10000037, a second UID (0x10000042; 0x1000008A in
//              files that Psion OPL programs write), 0, their checksum, then
//              the directory offset D; at D the count N and N record offsets.
// ROM image:   UID 0x10000041, the count N, then N record offsets.
//
// Counts and offsets are signed 32-bit little-endian values.
#pragma once

#include <cstdint>

#include "mbm/reader_status.h"
#include "mbm/source_reader.h"

namespace plakt {

enum class MbmLayout { FileStore, RomImage };

inline constexpr uint32_t kFileStoreUid1 = 0x10000037;
inline constexpr uint32_t kFileStoreUid2 = 0x10000042;
inline constexpr uint32_t kOplFileStoreUid2 = 0x1000008A;
inline constexpr uint32_t kFileStoreUid3 = 0x00000000;
inline constexpr uint32_t kRomImageUid = 0x10000041;

// The checksum word that follows three UIDs: CRC-16/CCITT (polynomial
// 0x1021, initial value 0, no reflection) of the even-indexed bytes of the
// twelve little-endian UID bytes in the low half, of the odd-indexed bytes in
// the high half.
uint32_t uidChecksum(uint32_t uid1, uint32_t uid2, uint32_t uid3);

// A validated header: the layout, the count as the file states it (signed,
// unchecked) and where the directory's entry 0 lies.
struct Container {
    MbmLayout layout = MbmLayout::FileStore;
    int32_t count = 0;
    uint64_t directoryStart = 0;
};

// Validates the header of either layout from the start of the source.
ReaderStatus openContainer(SourceReader& reader, Container& container);

// The record offset of bitmap `index` from its directory entry.
ReaderStatus readRecordOffset(SourceReader& reader, const Container& container, int32_t index,
                              int64_t& recordOffset);

// How many directory entries lie inside a source of `sourceSize` bytes: an
// index at or beyond it can only fail to load.
int32_t entriesInSource(const Container& container, uint64_t sourceSize);

}  // namespace plakt
