// The two outer layouts of an MBM file and its bitmap directory.
//
// File store:  UIDs 0x10000037 0x10000042 0x00000000, checksum 0x47396439,
//              then the directory offset D; at D the count N and N record
//              offsets.
// ROM image:   UID 0x10000041, the count N, then N record offsets.
#pragma once

#include <cstdint>

#include "mbm/file_stream.h"
#include "mbm/reader_status.h"

namespace plakt {

enum class MbmLayout { FileStore, RomImage };

inline constexpr uint32_t kFileStoreUid1 = 0x10000037;
inline constexpr uint32_t kFileStoreUid2 = 0x10000042;
inline constexpr uint32_t kFileStoreUid3 = 0x00000000;
inline constexpr uint32_t kFileStoreChecksum = 0x47396439;
inline constexpr uint32_t kRomImageUid = 0x10000041;

// An open file whose header has been validated; the stream stands at the
// first directory entry.
struct Container {
    FileStream stream;
    MbmLayout layout = MbmLayout::FileStore;
    int32_t count = 0;           // as read: signed, unchecked
    int64_t directoryStart = 0;  // file offset of entry 0
};

ReaderStatus openContainer(const char* path, Container& container);

// The count as the file states it. `entriesInFile`, when asked for, receives
// how many directory entries actually lie inside the file: an index at or
// beyond it can only fail to load.
ReaderStatus countBitmaps(const char* path, int32_t& count, int32_t* entriesInFile = nullptr);

// Reads the directory entry of `index` and seeks to its record. Must be called
// on a freshly opened container.
ReaderStatus locateRecord(Container& container, int32_t index);

}  // namespace plakt
