#include "mbm/overlapping_coded_data.h"

#include <algorithm>

#include "mbm/byte_buffer.h"
#include "mbm/little_endian.h"
#include "mbm/run_length.h"

namespace plakt {

namespace {

// One unit at `in`, of which `available` bytes are buffered: its length in
// the file and the bytes it decodes to. False when it does not lie wholly in
// what is buffered.
bool unitAt(int32_t coding, const uint8_t* in, size_t available, size_t& inBytes, uint64_t& outBytes) {
    if (coding == kCodingTwelveBitWords) {
        if (available < 2) return false;
        inBytes = 2;
        outBytes = 2 * uint64_t{twelveBitRunWords(readLe16(in))};
        return true;
    }
    if (available < 1) return false;
    ControlByteUnit unit{};
    switch (coding) {
        case kCodingBytes: unit = readControlByte<1, 1>(*in); break;
        case kCodingSixteenBitWords: unit = readControlByte<2, 2>(*in); break;
        case kCodingTwentyFourBitPixels: unit = readControlByte<3, 3>(*in); break;
        case kCodingThirtyTwoBitNoAlpha: unit = readControlByte<3, 4>(*in); break;
        default: unit = readControlByte<4, 4>(*in); break;
    }
    inBytes = 1 + unit.inputBytes;
    outBytes = unit.outputBytes;
    return inBytes <= available;
}

// The walks of the ranges as a forest: walks that met at a unit boundary
// share one root, which holds where they stand. Each range's `finish` is the
// root's output count at which its own output would be exactly owed, in the
// scale of its parent; `shift` turns a count of its scale into its parent's.
struct Walk {
    int64_t finish;
    int64_t shift;
    int64_t produced;  // roots: output so far, in their own scale
    int32_t parent;
    int32_t members;   // roots: ranges that joined, for joining the smaller under the larger
    int32_t waiting;   // roots: members whose end has not been reached
    int32_t unused;
};

// The root of `i`, with the sum of the shifts from `i` to it; every walk on
// the way is moved to hang from the root directly.
int32_t rootOf(Walk* walks, int32_t i, int64_t& toRoot) {
    int32_t root = i;
    int64_t total = 0;
    while (walks[root].parent != root) {
        total += walks[root].shift;
        root = walks[root].parent;
    }
    int64_t left = total;
    for (int32_t x = i; x != root && walks[x].parent != root;) {
        const int32_t next = walks[x].parent;
        const int64_t shift = walks[x].shift;
        walks[x].parent = root;
        walks[x].shift = left;
        left -= shift;
        x = next;
    }
    toRoot = total;
    return root;
}

// Two walks standing on one boundary go on as one; returns its root.
int32_t joinWalks(Walk* walks, int32_t a, int32_t b) {
    if (walks[a].members < walks[b].members) std::swap(a, b);
    walks[b].parent = a;
    walks[b].shift = walks[a].produced - walks[b].produced;
    walks[a].members += walks[b].members;
    walks[a].waiting += walks[b].waiting;
    return a;
}

// Walks in flight stand within one longest unit of the sweep's position, at
// most one on each boundary: a ring of slots indexed by position holds them.
constexpr size_t kRingSlots = 1024;
static_assert(kRingSlots > kLongestUnitInput, "one slot for each position a walk may stand on");

}  // namespace

CodedRange codedRangeOf(const BitmapRecord& record, uint64_t decodedBytes) {
    CodedRange range;
    range.start = record.dataOffset;
    range.end = record.dataOffset + codedInputExtent(record.header.compression, record.dataLength);
    range.owed = decodedOutputExtent(record.header.compression, decodedBytes);
    return range;
}

ReaderStatus checkOverlappingCodedData(SourceReader& reader, int32_t coding, CodedRange* ranges, size_t count) {
    if (count == 0) return kStatusOk;
    if (count > INT32_MAX) return kStatusOutOfMemory;
    ByteBuffer memory;
    if (!memory.allocate(count * (sizeof(Walk) + sizeof(int32_t)))) return kStatusOutOfMemory;
    Walk* const walks = reinterpret_cast<Walk*>(memory.data());
    int32_t* const byEnd = reinterpret_cast<int32_t*>(memory.data() + count * sizeof(Walk));
    uint64_t sweepEnd = 0;
    for (size_t i = 0; i < count; ++i) {
        byEnd[i] = static_cast<int32_t>(i);
        sweepEnd = std::max(sweepEnd, ranges[i].end);
        // Until its end is reached: a range the sweep cannot finish because
        // the file came up short keeps this (or kStatusFileChanged, below).
        ranges[i].status = kStatusReadFailed;
    }
    std::sort(byEnd, byEnd + count, [ranges](int32_t a, int32_t b) { return ranges[a].end < ranges[b].end; });

    int32_t ring[kRingSlots];
    std::fill(ring, ring + kRingSlots, -1);
    size_t inFlight = 0;
    size_t nextStart = 0;
    size_t nextEnd = 0;
    uint64_t at = ranges[0].start;
    while (nextEnd < count) {
        if (inFlight == 0) {
            if (nextStart == count) break;
            at = std::max(at, ranges[nextStart].start);
        }
        // Ranges whose end lies before here: no walk of theirs stood on it.
        while (nextEnd < count && ranges[byEnd[nextEnd]].end < at) {
            const int32_t r = byEnd[nextEnd++];
            int64_t toRoot = 0;
            walks[rootOf(walks, r, toRoot)].waiting--;
            ranges[r].status = kStatusBadCodedData;
        }
        int32_t here = ring[at % kRingSlots];
        if (here >= 0) {
            ring[at % kRingSlots] = -1;
            --inFlight;
        }
        for (; nextStart < count && ranges[nextStart].start == at; ++nextStart) {
            const int32_t r = static_cast<int32_t>(nextStart);
            const int64_t owed = static_cast<int64_t>(ranges[r].owed);
            if (here < 0) {
                walks[r] = Walk{owed, 0, 0, r, 1, 1, 0};
                here = r;
            } else {
                walks[r] = Walk{walks[here].produced + owed, 0, 0, here, 1, 0, 0};
                walks[here].members++;
                walks[here].waiting++;
            }
        }
        // Ranges ending here: sound when their walk stands here having
        // produced exactly what they owe.
        while (nextEnd < count && ranges[byEnd[nextEnd]].end == at) {
            const int32_t r = byEnd[nextEnd++];
            int64_t toRoot = 0;
            const int32_t root = rootOf(walks, r, toRoot);
            walks[root].waiting--;
            const bool exact = root == here && walks[r].finish + toRoot == walks[here].produced;
            ranges[r].status = exact ? kStatusOk : kStatusBadCodedData;
        }
        if (here >= 0 && walks[here].waiting > 0) {
            reader.seekTo(static_cast<int64_t>(at));
            const uint64_t toEnd = sweepEnd - at;
            const size_t wanted = toEnd < kLongestUnitInput ? static_cast<size_t>(toEnd) : kLongestUnitInput;
            const size_t buffered = reader.fill(kLongestUnitInput, sweepEnd);
            if (buffered < wanted) {
                // The file came up short: the ranges not finished say why.
                const ReaderStatus why = reader.refusedReadStatus();
                for (size_t i = 0; i < count; ++i)
                    if (ranges[i].status == kStatusReadFailed) ranges[i].status = why;
                return kStatusOk;
            }
            size_t inBytes = 0;
            uint64_t outBytes = 0;
            // A unit crossing the last end crosses every range's end: the
            // walk stops, and its ranges fail as the sweep passes their ends.
            if (unitAt(coding, reader.data(), buffered, inBytes, outBytes)) {
                walks[here].produced += static_cast<int64_t>(outBytes);
                const uint64_t next = at + inBytes;
                int32_t& slot = ring[next % kRingSlots];
                if (slot >= 0) {
                    slot = joinWalks(walks, slot, here);
                } else {
                    slot = here;
                    ++inFlight;
                }
            }
        }
        ++at;
    }
    for (; nextEnd < count; ++nextEnd) ranges[byEnd[nextEnd]].status = kStatusBadCodedData;
    return kStatusOk;
}

}  // namespace plakt
