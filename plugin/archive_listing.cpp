// Listing an MBM file as an archive of BMP members, and describing one member.
#include <cstring>

#include "mbm/bitmap_loader.h"
#include "plugin/entry_info.h"
#include "plugin/host_strings.h"
#include "plugin/platform.h"
#include "plugin/plakt_api.h"
#include "plugin/timestamp.h"

namespace {

using namespace plakt;

// "Input from memory is not supported", in Shift_JIS (code page 932). Kept as
// escapes so that no source character set can change the bytes.
const char kMemoryInputMessage[] =
    "\x83\x81\x83\x82\x83\x8a\x93\xfc\x97\xcd\x82\xcd\x96\xa2\x83\x54\x83\x7c\x81\x5b\x83\x67";
static_assert(sizeof(kMemoryInputMessage) == 23, "22 bytes and a NUL");

// An archive offered in memory gets a one-member list whose name is the message.
int32_t placeholderList(PlaktHandle* infoHandle) {
    EntryInfo* block = static_cast<EntryInfo*>(allocateHostBlock(2 * sizeof(EntryInfo)));
    *infoHandle = block;
    if (block == nullptr) return kHostOutOfMemory;
    std::memcpy(block[0].method, "no", 3);
    std::memcpy(block[0].fileName, kMemoryInputMessage, sizeof(kMemoryInputMessage));
    return kHostOk;
}

}  // namespace

extern "C" int32_t PLAKT_STDCALL GetArchiveInfo(const char* buf, int32_t /*len*/, uint32_t flag,
                                                PlaktHandle* infoHandle) {
    if (infoHandle == nullptr) return kHostReadError;
    if ((flag & kFlagSourceMask) != 0) return placeholderList(infoHandle);

    const int32_t timestamp = fileTimestamp(buf);
    int32_t count = 0;
    int32_t entriesInFile = 0;
    if (countBitmaps(buf, count, &entriesInFile) != kStatusOk || count < 1) return kHostReadError;

    // Bitmaps whose directory entry lies past the end of the file cannot
    // load; leaving them out keeps a tiny file from claiming a huge list.
    const int32_t listable = count < entriesInFile ? count : entriesInFile;
    const uint64_t blockSize = (static_cast<uint64_t>(listable) + 1) * sizeof(EntryInfo);
    EntryInfo* list =
        blockSize > UINT32_MAX ? nullptr : static_cast<EntryInfo*>(allocateHostBlock(static_cast<size_t>(blockSize)));
    *infoHandle = list;
    if (list == nullptr) return kHostOutOfMemory;

    // A bitmap that fails to load is left out rather than left as a zero
    // record, which would end the list for the host and hide the bitmaps
    // after it. Each record keeps its own index and name.
    int32_t filled = 0;
    for (int32_t index = 0; index < listable; ++index) {
        LoadedBitmap bitmap;
        if (readBitmap(buf, index, bitmap) == kStatusOk)
            fillEntryInfo(list[filled++], bitmap, index, timestamp);
    }
    return kHostOk;
}

extern "C" int32_t PLAKT_STDCALL GetFileInfo(const char* buf, int32_t /*len*/, const char* fileName,
                                             uint32_t flag, EntryInfo* info) {
    if ((flag & kFlagSourceMask) != 0) return kHostNotSupported;
    if (info == nullptr) return kHostReadError;
    const int32_t timestamp = fileTimestamp(buf);
    const int32_t index = parseMemberIndex(fileName);
    LoadedBitmap bitmap;
    if (readBitmap(buf, index, bitmap) != kStatusOk) return kHostReadError;
    fillEntryInfo(*info, bitmap, index, timestamp);
    return kHostOk;
}
