// Listing an MBM file as an archive of BMP members, and describing one member.
//
// The archive (a file, or bytes the host holds in memory) is opened once per
// call. A member is listed only if it would
// extract: plain data must lie inside the file, coded data must decode to
// exactly its size, which is checked by walking it through a small buffer
// without producing pixels.
#include <cstring>

#include "mbm/bitmap_record.h"
#include "mbm/little_endian.h"
#include "mbm/mbm_file.h"
#include "plugin/archive_listing.h"
#include "plugin/entry_info.h"
#include "plugin/host_strings.h"
#include "plugin/platform.h"
#include "plugin/plakt_api.h"
#include "plugin/record_cache.h"
#include "plakt/plakt.h"

namespace {

using namespace plakt;

// What extraction would find of the record at `recordOffset`, without pixels.
ReaderStatus checkRecordAt(MbmFile& file, int64_t recordOffset, BitmapRecord& record) {
    ReaderStatus status = readRecord(file.reader(), file.container().layout, recordOffset, record);
    uint64_t decodedBytes = 0;
    if (status == kStatusOk) status = checkBitmapData(file.reader(), record, decodedBytes);
    return status;
}

// Directory entries are read a batch at a time, apart from the reader's
// buffer, which the records use.
constexpr int32_t kDirectoryBatch = 1024;

struct ListingState {
    MbmFile& file;
    EntryInfo* list;
    RecordCache& cache;
    int32_t timestamp;
    int32_t filled = 0;
};

// Checks the record at `recordOffset` (once per offset) and fills the next
// list slot for bitmap `index` when it would extract.
void listBitmap(ListingState& state, int32_t index, int32_t recordOffset) {
    ReaderStatus status;
    int32_t first = 0;
    if (state.cache.find(recordOffset, status, first)) {
        if (status == kStatusOk)
            fillRepeatedEntryInfo(state.list[state.filled++], state.list[first], index, state.timestamp);
        return;
    }
    BitmapRecord record;
    status = checkRecordAt(state.file, recordOffset, record);
    state.cache.remember(recordOffset, status, state.filled);
    if (status == kStatusOk) fillEntryInfo(state.list[state.filled++], record.header, index, state.timestamp);
}

void listBitmaps(ListingState& state, int32_t listable) {
    const Container& container = state.file.container();
    uint8_t entries[4 * kDirectoryBatch];
    for (int32_t first = 0; first < listable; first += kDirectoryBatch) {
        const int32_t batch = listable - first < kDirectoryBatch ? listable - first : kDirectoryBatch;
        const uint64_t at = container.directoryStart + 4 * static_cast<uint64_t>(first);
        const size_t arrived = readSource(state.file.source(), at, entries, 4 * static_cast<size_t>(batch));
        // Entries that did not arrive (the file shrank) cannot be followed.
        const int32_t whole = static_cast<int32_t>(arrived / 4);
        for (int32_t k = 0; k < whole; ++k) listBitmap(state, first + k, readLe32Signed(entries + 4 * k));
    }
}

}  // namespace

namespace plakt {

int32_t listMembers(MbmFile& file, int32_t timestamp, PlaktHandle* infoHandle) {
    if (file.container().count < 1) return kHostReadError;
    // Bitmaps whose directory entry lies past the end of the file cannot
    // load; leaving them out keeps a tiny file from claiming a huge list.
    const int32_t count = file.container().count;
    const int32_t inFile = entriesInSource(file.container(), file.source().size);
    const int32_t listable = count < inFile ? count : inFile;
    const uint64_t blockSize = (static_cast<uint64_t>(listable) + 1) * sizeof(EntryInfo);
    EntryInfo* list = blockSize > kLargestBlock
                          ? nullptr
                          : static_cast<EntryInfo*>(allocateHostBlock(static_cast<size_t>(blockSize)));
    RecordCache cache;
    if (list != nullptr && !cache.allocate(listable)) {
        releaseHostBlock(list);
        list = nullptr;
    }
    *infoHandle = list;
    if (list == nullptr) return kHostOutOfMemory;

    // A bitmap that fails to load is left out rather than left as a zero
    // record, which would end the list for the host and hide the bitmaps
    // after it. Each record keeps its own index and name.
    ListingState state{file, list, cache, timestamp};
    listBitmaps(state, listable);
    return kHostOk;
}

}  // namespace plakt

namespace plakt {

int32_t listArchive(const ArchiveSource& source, PlaktHandle* infoHandle) {
    const int32_t timestamp = archiveTimestamp(source);
    MbmFile file;
    if (openArchive(file, source) != kStatusOk) return kHostReadError;
    return listMembers(file, timestamp, infoHandle);
}

int32_t describeMember(const ArchiveSource& source, const char* fileName, EntryInfo* info) {
    const int32_t timestamp = archiveTimestamp(source);
    const int32_t index = parseMemberIndex(fileName);
    MbmFile file;
    BitmapRecord record;
    uint64_t decodedBytes = 0;
    if (openCheckedBitmap(file, source, index, record, decodedBytes) != kStatusOk) return kHostReadError;
    fillEntryInfo(*info, record.header, index, timestamp);
    return kHostOk;
}

}  // namespace plakt

namespace {

// Where the listing exports read the archive: the file `buf` names when the
// low bits of `flag` are 0, otherwise `len` bytes at `buf` (hosts that have
// mapped or read the file offer it this way). The memory is read like a file
// of that size, never past `len`. False when no such archive can be read.
bool archiveFromHost(const char* buf, int32_t len, uint32_t flag, ByteSource& memory, ArchiveSource& source) {
    if ((flag & kFlagSourceMask) == 0) {
        source.path = buf;
        return true;
    }
    if (len < 0 || (buf == nullptr && len != 0)) return false;
    memory = memorySource(reinterpret_cast<const uint8_t*>(buf), static_cast<size_t>(len));
    source.memory = &memory;
    return true;
}

}  // namespace

extern "C" int32_t PLAKT_STDCALL GetArchiveInfo(const char* buf, int32_t len, uint32_t flag,
                                                PlaktHandle* infoHandle) {
    // Every export checks in one order: what the flags ask for, then the
    // caller's output pointer, then the archive. Both sources are served here.
    if (infoHandle == nullptr) return kHostReadError;
    ByteSource memory;
    ArchiveSource source;
    if (!archiveFromHost(buf, len, flag, memory, source)) return kHostReadError;
    return listArchive(source, infoHandle);
}

extern "C" int32_t PLAKT_STDCALL GetFileInfo(const char* buf, int32_t len, const char* fileName,
                                             uint32_t flag, EntryInfo* info) {
    if (info == nullptr) return kHostReadError;
    ByteSource memory;
    ArchiveSource source;
    if (!archiveFromHost(buf, len, flag, memory, source)) return kHostReadError;
    return describeMember(source, fileName, info);
}
