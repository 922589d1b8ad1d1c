// Listing an archive: every member described and checked in one pass over
// the file.
//
// The directory is read once and ordered by the record offsets it names, so
// that each record is read once, in file order, whatever order the directory
// names them in and however often. Plain data only has to lie in the file;
// coded data must decode to exactly its size, which is checked by walking it
// without producing pixels. Coded records whose data overlap are gathered
// and walked together (mbm/overlapping_coded_data.h), so that a directory
// naming records inside each other's data costs one walk of the shared
// bytes rather than one walk per record.
#include "mbm/little_endian.h"
#include "mbm/overlapping_coded_data.h"
#include "plakt/archive_state.h"
#include "plakt/directory_order.h"

namespace plakt {

namespace {

// Directory entries are read a batch at a time, apart from the reader's
// buffer, which the records use.
constexpr int32_t kDirectoryBatch = 1024;

// A record whose coded data is still to be walked: its range, its facts
// (those of the first entry naming it) and where its entries lie in the
// order.
struct PendingRecord {
    CodedRange range;
    MemberFacts facts;
    uint64_t decodedBytes;
    size_t firstInOrder;
    size_t entries;
};

struct ListingState {
    MbmFile& file;
    const DirectoryOrder& order;
    MemberSink sink;
    void* context;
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

// Hands the entries [firstInOrder, +entries) of one record to the sink, each
// with its own index.
void settleRecord(ListingState& state, MemberFacts facts, size_t firstInOrder, size_t entries, Status status) {
    for (size_t k = firstInOrder; k < firstInOrder + entries; ++k) {
        facts.index = state.order.indexAt(k);
        state.sink(state.context, facts, status);
    }
}

Status walkAlone(MbmFile& file, const PendingRecord& pending) {
    BitmapRecord record;
    record.header.compression = pending.facts.coding;
    record.dataOffset = pending.facts.dataOffset;
    record.dataLength = pending.facts.dataLength;
    return checkCodedData(file.reader(), record, pending.decodedBytes);
}

// Walks the records of the cluster, those of each coding together.
void walkCluster(ListingState& state) {
    if (state.clusterSize == 1) {
        const PendingRecord& alone = state.cluster[0];
        settleRecord(state, alone.facts, alone.firstInOrder, alone.entries, walkAlone(state.file, alone));
        return;
    }
    // The ranges of one coding at a time, gathered after the cluster's records.
    CodedRange* ranges = reinterpret_cast<CodedRange*>(state.cluster + state.clusterSize);
    for (int32_t coding = 1; coding <= 6; ++coding) {
        size_t n = 0;
        for (size_t k = 0; k < state.clusterSize; ++k)
            if (state.cluster[k].facts.coding == coding) ranges[n++] = state.cluster[k].range;
        if (n == 0) continue;
        if (checkOverlappingCodedData(state.file.reader(), coding, ranges, n) != kStatusOk) {
            state.outOfMemory = true;
            return;
        }
        n = 0;
        for (size_t k = 0; k < state.clusterSize; ++k) {
            const PendingRecord& pending = state.cluster[k];
            if (pending.facts.coding != coding) continue;
            settleRecord(state, pending.facts, pending.firstInOrder, pending.entries, ranges[n++].status);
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

// Reads the record that entries [firstInOrder, +entries) of the order name;
// plain data and faults of the record are settled at once, coded data once
// it has been walked.
void listRecord(ListingState& state, size_t firstInOrder, size_t entries) {
    MemberFacts facts;
    BitmapRecord record;
    const Status read =
        readRecord(state.file.reader(), state.file.container().layout, state.order.offsetAt(firstInOrder), record);
    // A record whose header arrived is still described.
    if (read == kStatusOk || record.headerRead) fillFacts(record, facts);
    if (read != kStatusOk) {
        settleRecord(state, facts, firstInOrder, entries, read);
        return;
    }
    facts.recordRead = true;
    if (record.header.compression == 0) {
        settleRecord(state, facts, firstInOrder, entries, kStatusOk);
        return;
    }
    uint64_t decodedBytes = 0;
    const Status sized = checkCodedSize(record.header, record.dataLength, decodedBytes);
    if (sized != kStatusOk) {
        settleRecord(state, facts, firstInOrder, entries, sized);
        return;
    }
    PendingRecord pending;
    pending.range = codedRangeOf(record, decodedBytes);
    pending.facts = facts;
    pending.decodedBytes = decodedBytes;
    pending.firstInOrder = firstInOrder;
    pending.entries = entries;
    addCodedRecord(state, pending);
}

}  // namespace

Status listMembersCounted(Archive& archive, MemberSink sink, void* context, uint64_t* orderingSteps) {
    MbmFile& file = archive.file;
    const int32_t listable = archiveFacts(archive).listable;
    DirectoryOrder order;
    if (!order.allocate(listable)) return kStatusOutOfMemory;
    readDirectory(file, listable, order);
    const uint64_t steps = order.sort();
    if (orderingSteps != nullptr) *orderingSteps += steps;
    size_t records = 0;
    for (size_t k = 0; k < order.size(); ++k) records += k == 0 || order.offsetAt(k) != order.offsetAt(k - 1);
    ListingState state{file, order, sink, context, {}, {}, nullptr, 0, 0, records, false};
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
    return state.outOfMemory ? kStatusOutOfMemory : kStatusOk;
}

Status listMembers(Archive& archive, MemberSink sink, void* context) {
    return listMembersCounted(archive, sink, context, nullptr);
}

}  // namespace plakt
