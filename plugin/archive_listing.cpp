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
#include "mbm/overlapping_coded_data.h"
#include "plugin/directory_order.h"
#include "plugin/archive_listing.h"
#include "plugin/entry_info.h"
#include "plugin/host_strings.h"
#include "plugin/platform.h"
#include "plugin/plakt_api.h"
#include "plakt/plakt.h"

namespace {

using namespace plakt;

// Directory entries are read a batch at a time, apart from the reader's
// buffer, which the records use.
constexpr int32_t kDirectoryBatch = 1024;

// A record whose coded data is still to be walked: its range, and where its
// directory entries lie in the order.
struct PendingRecord {
    CodedRange range;
    int32_t coding;
    uint32_t dataLength;
    uint64_t decodedBytes;
    size_t firstInOrder;  // its entries in the directory order
    size_t entries;
};

struct ListingState {
    MbmFile& file;
    EntryInfo* list;
    uint64_t* filled;  // a bit for each entry filled: the list's untouched pages stay untouched
    const DirectoryOrder& order;
    int32_t timestamp;
    // Coded records whose data overlap, gathered until one starts past them
    // all: a cluster of one is walked alone, more are walked together.
    PendingRecord first;
    ByteBuffer clusterMemory;  // for a cluster of more than one, allocated when one appears
    PendingRecord* cluster = nullptr;
    size_t clusterSize = 0;
    uint64_t clusterEnd = 0;
    size_t recordsLeft = 0;  // distinct records not yet read: the most a cluster can gain
    bool outOfMemory = false;
};

// Reads directory entries into the order. Entries that did not arrive (the
// file shrank) cannot be followed and stay out of it.
void readDirectory(MbmFile& file, int32_t listable, DirectoryOrder& order) {
    const Container& container = file.container();
    uint8_t entries[4 * kDirectoryBatch];
    for (int32_t first = 0; first < listable; first += kDirectoryBatch) {
        const int32_t batch = listable - first < kDirectoryBatch ? listable - first : kDirectoryBatch;
        const uint64_t at = container.directoryStart + 4 * static_cast<uint64_t>(first);
        const size_t arrived = readSource(file.source(), at, entries, 4 * static_cast<size_t>(batch));
        const int32_t whole = static_cast<int32_t>(arrived / 4);
        for (int32_t k = 0; k < whole; ++k) order.add(first + k, readLe32Signed(entries + 4 * k));
        if (whole < batch) return;
    }
}

// The entries of a record that checked out, from the first one, which is
// already filled; or, when it failed, none (the first is cleared again).
void settleRecord(ListingState& state, size_t firstInOrder, size_t entries, bool sound) {
    EntryInfo& first = state.list[state.order.indexAt(firstInOrder)];
    if (!sound) {
        std::memset(&first, 0, sizeof first);
        return;
    }
    for (size_t k = firstInOrder; k < firstInOrder + entries; ++k) {
        const int32_t index = state.order.indexAt(k);
        state.filled[index / 64] |= uint64_t{1} << (index % 64);
        if (k != firstInOrder) fillRepeatedEntryInfo(state.list[index], first, index, state.timestamp);
    }
}

ReaderStatus walkAlone(MbmFile& file, const PendingRecord& pending) {
    BitmapRecord record;
    record.header.compression = pending.coding;
    record.dataOffset = pending.range.start;
    record.dataLength = pending.dataLength;
    return checkCodedData(file.reader(), record, pending.decodedBytes);
}

// Walks the records of the cluster, those of each coding together.
void walkCluster(ListingState& state) {
    if (state.clusterSize == 1) {
        settleRecord(state, state.cluster[0].firstInOrder, state.cluster[0].entries,
                     walkAlone(state.file, state.cluster[0]) == kStatusOk);
        return;
    }
    // The ranges of one coding at a time, gathered after the cluster's records.
    CodedRange* ranges = reinterpret_cast<CodedRange*>(state.cluster + state.clusterSize);
    for (int32_t coding = 1; coding <= 6; ++coding) {
        size_t n = 0;
        for (size_t k = 0; k < state.clusterSize; ++k)
            if (state.cluster[k].coding == coding) ranges[n++] = state.cluster[k].range;
        if (n == 0) continue;
        if (checkOverlappingCodedData(state.file.reader(), coding, ranges, n) != kStatusOk) {
            state.outOfMemory = true;
            return;
        }
        n = 0;
        for (size_t k = 0; k < state.clusterSize; ++k) {
            const PendingRecord& pending = state.cluster[k];
            if (pending.coding != coding) continue;
            settleRecord(state, pending.firstInOrder, pending.entries, ranges[n++].status == kStatusOk);
        }
    }
}

void walkPending(ListingState& state) {
    if (state.clusterSize != 0) walkCluster(state);
    state.clusterSize = 0;
}

// Adds a coded record (in the order of its data) to the cluster it
// overlaps, or walks the cluster before and starts the next with it.
void addCodedRecord(ListingState& state, const PendingRecord& pending) {
    if (state.clusterSize != 0 && pending.range.start < state.clusterEnd && !state.outOfMemory) {
        if (state.cluster == &state.first) {
            // The first overlap: room for every record still to come, with
            // the ranges of one coding beside them.
            const size_t most = state.recordsLeft + 2;
            if (!state.clusterMemory.allocate(most * (sizeof(PendingRecord) + sizeof(CodedRange)))) {
                state.outOfMemory = true;
                return;
            }
            state.cluster = reinterpret_cast<PendingRecord*>(state.clusterMemory.data());
            state.cluster[0] = state.first;
        }
        state.cluster[state.clusterSize++] = pending;
        if (pending.range.end > state.clusterEnd) state.clusterEnd = pending.range.end;
        return;
    }
    walkPending(state);
    if (state.clusterMemory.held()) {
        state.cluster = reinterpret_cast<PendingRecord*>(state.clusterMemory.data());
    } else {
        state.cluster = &state.first;
    }
    state.cluster[0] = pending;
    state.clusterSize = 1;
    state.clusterEnd = pending.range.end;
}

// Reads the record that entries [firstInOrder, +entries) of the order name
// and fills the entry of the first of them; plain data is settled at once,
// coded data once it has been walked.
void listRecord(ListingState& state, size_t firstInOrder, size_t entries) {
    const int32_t offset = state.order.offsetAt(firstInOrder);
    const int32_t index = state.order.indexAt(firstInOrder);
    BitmapRecord record;
    if (readRecord(state.file.reader(), state.file.container().layout, offset, record) != kStatusOk) return;
    fillEntryInfo(state.list[index], record.header, index, state.timestamp);
    if (record.header.compression == 0) {
        settleRecord(state, firstInOrder, entries, true);
        return;
    }
    uint64_t decodedBytes = 0;
    if (checkCodedSize(record.header, record.dataLength, decodedBytes) != kStatusOk) {
        settleRecord(state, firstInOrder, entries, false);
        return;
    }
    PendingRecord pending;
    pending.range = codedRangeOf(record, decodedBytes);
    pending.coding = record.header.compression;
    pending.dataLength = record.dataLength;
    pending.decodedBytes = decodedBytes;
    pending.firstInOrder = firstInOrder;
    pending.entries = entries;
    addCodedRecord(state, pending);
}

// Moves the filled entries together, in directory order: a bitmap that
// fails to load is left out rather than left as a zero record, which would
// end the list for the host and hide the bitmaps after it.
void closeGaps(EntryInfo* list, const uint64_t* filled, int32_t listable) {
    int32_t next = 0;
    for (int32_t word = 0; word < (listable + 63) / 64; ++word) {
        for (uint64_t bits = filled[word]; bits != 0; bits &= bits - 1) {
            const int32_t i = 64 * word + __builtin_ctzll(bits);
            if (next != i) {
                list[next] = list[i];
                std::memset(&list[i], 0, sizeof list[i]);
            }
            ++next;
        }
    }
}

}  // namespace

namespace plakt {

int32_t listMembers(MbmFile& file, int32_t timestamp, PlaktHandle* infoHandle, ListingWork* work) {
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
    DirectoryOrder order;
    ByteBuffer filledBits;
    const size_t filledWords = (static_cast<size_t>(listable) + 63) / 64;
    if (list != nullptr && (!order.allocate(listable) || !filledBits.allocate(8 * filledWords))) {
        releaseHostBlock(list);
        list = nullptr;
    }
    *infoHandle = list;
    if (list == nullptr) return kHostOutOfMemory;

    // Each record is read once, in the order records lie in the file,
    // whatever order the directory names them in and however often; each
    // entry keeps its own index and name.
    readDirectory(file, listable, order);
    const uint64_t orderingSteps = order.sort();
    if (work != nullptr) work->orderingSteps += orderingSteps;
    size_t records = 0;
    for (size_t k = 0; k < order.size(); ++k) records += k == 0 || order.offsetAt(k) != order.offsetAt(k - 1);
    uint64_t* filled = reinterpret_cast<uint64_t*>(filledBits.data());
    std::memset(filled, 0, 8 * filledWords);
    ListingState state{file, list, filled, order, timestamp, {}, {}, nullptr, 0, 0, records, false};
    for (size_t k = 0; k < order.size() && !state.outOfMemory;) {
        size_t entries = 1;
        while (k + entries < order.size() && order.offsetAt(k + entries) == order.offsetAt(k)) ++entries;
        --state.recordsLeft;
        // A record at or past the end of the data gathered so far cannot
        // overlap it: that data is walked first, while it is still in the
        // reader's buffer, as it lies in the file before this record.
        const int32_t offset = order.offsetAt(k);
        if (state.clusterSize != 0 && offset >= 0 && static_cast<uint64_t>(offset) >= state.clusterEnd)
            walkPending(state);
        listRecord(state, k, entries);
        k += entries;
    }
    if (!state.outOfMemory) walkPending(state);
    if (state.outOfMemory) {
        *infoHandle = nullptr;
        releaseHostBlock(list);
        return kHostOutOfMemory;
    }
    closeGaps(list, filled, listable);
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
