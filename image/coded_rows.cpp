#include "image/coded_rows.h"

#include <cstring>

#include "image/pixel_slots.h"
#include "image/ssse3_kernels.h"
#include "image/word_pixel_groups.h"
#include "mbm/little_endian.h"
#include "mbm/unit_walk.h"

namespace plakt {

namespace {

// Where the next unit goes: a source row is `slots` units, its `width`
// pixels first, then the units of its padding, which the image never sees.
struct RowPlace {
    const BmpRowWriter* writer = nullptr;
    uint32_t outputRowBytes = 0;
    size_t width = 0;
    size_t slots = 0;
    uint64_t row = 0;
    size_t x = 0;               // unit of the row the next unit starts at
    uint8_t* rowOut = nullptr;  // the row's pixels in the image (null past the last row)
};

uint8_t* rowAt(const RowPlace& p, uint64_t row) {
    return row < p.writer->shape.height ? writerRow(*p.writer, row) : nullptr;
}

// The row is complete: its padding in the image, then the next row.
void nextRow(RowPlace& p) {
    padWriterRow(*p.writer, p.row);
    ++p.row;
    p.x = 0;
    p.rowOut = rowAt(p, p.row);
}

// Bytes that may be read from a literal's first unit (the rest of the
// buffered input) and written from its first pixel (the rest of the image
// row; its padding is written after its pixels): the slack of
// mbm/unit_walk.h.
struct Room {
    size_t in;
    size_t out;
};

inline void fillSlots(uint8_t* out, uint32_t slot, size_t count, bool rowEnds) {
    storeSlots(out, count, rowEnds, [slot](size_t) { return slot; });
}

// Bytes of `count` pixels written in whole groups of `group` pixels.
inline size_t groupedBytes(size_t count, size_t group) { return 3 * ((count + group - 1) / group * group); }

// A run in whole groups of eight pixels (24 bytes, three 8-byte stores of
// one pattern), for little-endian hosts with room for the last group (the
// slack of mbm/unit_walk.h). The loop then ends after a fixed number of
// groups, not of pixels: short runs of varying length cost no mispredicted
// loop exit.
inline bool fillRunInGroups(uint8_t* out, uint32_t slot, size_t count, size_t outRoom) {
    if (!kLittleEndianHost || groupedBytes(count, 8) > outRoom) return false;
    const uint64_t s = slot;
    const uint64_t w0 = s | s << 24 | s << 48;
    const uint64_t w1 = s >> 16 | s << 8 | s << 32 | s << 56;
    const uint64_t w2 = s >> 8 | s << 16 | s << 40;
    for (size_t k = 0; k < count; k += 8) {
        std::memcpy(out + 3 * k, &w0, 8);
        std::memcpy(out + 3 * k + 8, &w1, 8);
        std::memcpy(out + 3 * k + 16, &w2, 8);
    }
    return true;
}

inline void fillRun(uint8_t* out, uint32_t slot, size_t count, size_t outRoom) {
    if (!fillRunInGroups(out, slot, count, outRoom)) fillSlots(out, slot, count, false);
}

// A literal of table pixels in whole groups of four (the last group may read
// up to three units past the literal and write past its pixels), where the
// room allows; otherwise pixel by pixel.
template <size_t InBytes, typename SlotAt>
inline void storeLiteral(uint8_t* out, size_t count, bool rowEnds, Room room, SlotAt slotAt) {
    const size_t groups = (count + 3) / 4;
    if (kLittleEndianHost && !rowEnds && 4 * groups * InBytes <= room.in && 12 * groups <= room.out) {
        storeSlots(out, 4 * groups, false, slotAt);
        return;
    }
    storeSlots(out, count, rowEnds, slotAt);
}

// A 3-byte unit as a slot: one 4-byte load where a byte of input follows it.
inline uint32_t threeByteSlot(const uint8_t* in, size_t inRoom) {
    if (inRoom > 3) return slotOfFirstThree(in);
    return slotBytes(in[0], in[1], in[2]);
}

// The pixels of each pairing: kInBytes stored and kOutBytes decoded per
// unit, the slot of a run's unit (`inRoom` bytes buffered from it), and a
// literal converted into the row.
struct SixteenBitPixels {
    static constexpr size_t kInBytes = 2;
    static constexpr size_t kOutBytes = 2;
    static constexpr bool kWordRuns = false;
    uint32_t runSlot(const uint8_t* in, size_t) const { return sixteenBitSlot(readLe16(in)); }
    void literal(uint8_t* out, const uint8_t* in, size_t count, bool rowEnds, Room room) const {
        // Whole groups of eight first where vector instructions do them;
        // they write exactly their own pixels.
        const size_t done = convertSixteenBitGroups(in, count, out);
        const uint8_t* rest = in + 2 * done;
        storeLiteral<kInBytes>(out + 3 * done, count - done, rowEnds, Room{room.in - 2 * done, room.out - 3 * done},
                               [rest](size_t i) { return sixteenBitSlot(readLe16(rest + 2 * i)); });
    }
};

// Blue, green, red as stored: 24-bit pixels (coding 4), and the 3-byte units
// of coding 5, whose fourth decoded byte the image does not keep.
template <size_t OutBytes>
struct ThreeBytePixels {
    static constexpr size_t kInBytes = 3;
    static constexpr size_t kOutBytes = OutBytes;
    static constexpr bool kWordRuns = false;
    uint32_t runSlot(const uint8_t* in, size_t inRoom) const { return threeByteSlot(in, inRoom); }
    void literal(uint8_t* out, const uint8_t* in, size_t count, bool, Room room) const {
        copyInChunks(out, in, 3 * count, room.in, room.out);
    }
};

// Blue, green, red and a byte the image does not keep (coding 6).
struct FourBytePixels {
    static constexpr size_t kInBytes = 4;
    static constexpr size_t kOutBytes = 4;
    static constexpr bool kWordRuns = false;
    uint32_t runSlot(const uint8_t* in, size_t) const { return slotOfFirstThree(in); }
    void literal(uint8_t* out, const uint8_t* in, size_t count, bool rowEnds, Room) const {
        const size_t done = dropFourthBytesInGroups(in, count, out);
        const uint8_t* rest = in + 4 * done;
        storeSlots(out + 3 * done, count - done, rowEnds, [rest](size_t i) { return slotOfFirstThree(rest + 4 * i); });
    }
};

// Coding 2's pixels: each word is a run of one to sixteen of them.
struct TwelveBitPixels {
    static constexpr size_t kInBytes = 2;
    static constexpr bool kWordRuns = true;
};

inline uint32_t twelveBitSlot(uint64_t word) { return kTwelveBitSlots[word & 0x0FFF]; }

// The walk of mbm/unit_walk.h for the coding of `Px`.
template <typename Px, typename Sink>
inline UnitsStop walkUnits(CodedTally& units, Sink& sink) {
    if constexpr (Px::kWordRuns) return walkTwelveBitWords(units, sink);
    else return walkControlByteUnits<Px::kInBytes, Px::kOutBytes>(units, sink);
}

// `count` units from the row place on, row by row, as far as the rows go:
// store(out, first, k, rowEnds, outRoom) stores the k units from unit
// `first` that are pixels of one row at `out`, with the room up to the
// row's last pixel; units of the rows' padding are passed over. Returns the
// units left over when the rows end first.
template <typename StorePixels>
size_t placeUnits(RowPlace& p, size_t count, StorePixels store) {
    size_t done = 0;
    while (done < count && p.rowOut != nullptr) {
        const size_t left = count - done;
        size_t k;
        if (p.x < p.width) {
            k = left < p.width - p.x ? left : p.width - p.x;
            store(p.rowOut + 3 * p.x, done, k, p.x + k == p.width, 3 * (p.width - p.x));
        } else {
            k = left < p.slots - p.x ? left : p.slots - p.x;
        }
        p.x += k;
        done += k;
        if (p.x == p.slots) nextRow(p);
    }
    return count - done;
}

// A run as one pixel stored again and again.
size_t placeRun(RowPlace& p, uint32_t slot, size_t count) {
    return placeUnits(p, count, [slot](uint8_t* out, size_t, size_t k, bool rowEnds, size_t) {
        fillSlots(out, slot, k, rowEnds);
    });
}

// A literal, its units converted where they lie (`inRoom` bytes readable).
template <typename Px>
size_t placeLiteral(RowPlace& p, const uint8_t* in, size_t inRoom, size_t count) {
    return placeUnits(p, count, [in, inRoom](uint8_t* out, size_t first, size_t k, bool rowEnds, size_t outRoom) {
        const size_t skipped = first * Px::kInBytes;
        Px{}.literal(out, in + skipped, k, rowEnds, Room{inRoom - skipped, outRoom});
    });
}

// The image rows as the sink of a walk of mbm/unit_walk.h, the row place's
// column and row held in the sink (and so in the walk's locals). Units that
// end short of their row's last pixel take the inline path, with the room
// up to the row's padding; others are placed row by row.
template <typename Px>
struct RowUnits {
    RowPlace* place;
    size_t x;
    uint8_t* rowOut;
    size_t width;
    uint32_t rowBytes;
    bool ssse3;

    explicit RowUnits(RowPlace& p)
        : place(&p), x(p.x), rowOut(p.rowOut), width(p.width), rowBytes(p.outputRowBytes),
          ssse3(ssse3KernelsAvailable()) {}
    void leave() const {
        place->x = x;
        place->rowOut = rowOut;
    }

    bool fits(uint64_t) const { return true; }

    void runOf(uint32_t slot, size_t count) {
        if (x + count < width) {
            fillRun(rowOut + 3 * x, slot, count, rowBytes - 3 * x);
            x += count;
        } else {
            place->x = x;
            placeRun(*place, slot, count);
            x = place->x;
            rowOut = place->rowOut;
        }
    }

    void run(const uint8_t* in, size_t count, size_t inRoom) { runOf(Px{}.runSlot(in, inRoom), count); }

    void literal(const uint8_t* in, size_t count, size_t inRoom) {
        if (x + count < width) {
            Px{}.literal(rowOut + 3 * x, in, count, false, Room{inRoom, rowBytes - 3 * x});
            x += count;
        } else {
            place->x = x;
            placeLiteral<Px>(*place, in, inRoom, count);
            x = place->x;
            rowOut = place->rowOut;
        }
    }

    void wordRun(uint16_t value, size_t count) { runOf(twelveBitSlot(value), count); }

    // Coding 2: photo-like pictures are mostly runs of one pixel, taken
    // eight at a time (tested with one mask), then four, while the row goes
    // on past them.
    size_t singles(const uint8_t* in, size_t words) {
        size_t taken = 0;
        for (;;) {
            taken += eightSingles(in + 2 * taken, words - taken);
            if (words - taken < 4 || x + 4 >= width || !fourSingleWords(in + 2 * taken)) return taken;
            const uint8_t* at = in + 2 * taken;
            storeSlots(rowOut + 3 * x, 4, false, [at](size_t i) { return twelveBitSlot(readLe16(at + 2 * i)); });
            taken += 4;
            x += 4;
        }
    }

    // Whole groups of eight single pixels from `in`, of `words` words, with
    // at least one pixel of the row after them; the words taken.
    size_t eightSingles(const uint8_t* in, size_t words) {
        if (words < 8 || x + 8 >= width) return 0;
        const size_t inRow = (width - x - 1) / 8;
        const size_t most = words / 8 < inRow ? words / 8 : inRow;
        size_t groups = 0;
        if (ssse3) {
            // The kernel is called only where a stretch may start: runs of
            // flat areas would otherwise pay a call for each word.
            if (fourSingleWords(in)) groups = convertTwelveBitSinglesSsse3(in, most, rowOut + 3 * x);
        } else if (kLittleEndianHost) {
            for (; groups < most; ++groups) {
                uint64_t a;
                uint64_t b;
                std::memcpy(&a, in + 16 * groups, 8);
                std::memcpy(&b, in + 16 * groups + 8, 8);
                if (((a | b) & 0xF000F000F000F000ull) != 0) break;
                convertEightTwelveBitPixels(in + 16 * groups, rowOut + 3 * (x + 8 * groups));
            }
        }
        x += 8 * groups;
        return 8 * groups;
    }
};

// The sink that takes one unit only, into the rows as far as they go and
// the rest into a carry; then the walk stops.
template <typename Px>
struct UnitAcrossRows {
    RowPlace* place;
    UnitCarry* carry;
    bool taken = false;

    bool fits(uint64_t) const { return !taken; }
    size_t singles(const uint8_t*, size_t) { return 0; }
    void run(const uint8_t* in, size_t count, size_t inRoom) { runOf(Px{}.runSlot(in, inRoom), count); }
    void wordRun(uint16_t value, size_t count) { runOf(twelveBitSlot(value), count); }

    void runOf(uint32_t slot, size_t count) {
        const size_t left = placeRun(*place, slot, count);
        if (left > 0) keep(left, true, slot, nullptr);
        taken = true;
    }

    void literal(const uint8_t* in, size_t count, size_t) {
        const size_t left = placeLiteral<Px>(*place, in, count * Px::kInBytes, count);
        if (left > 0) keep(left, false, 0, in + (count - left) * Px::kInBytes);
        taken = true;
    }

    void keep(size_t left, bool isRun, uint32_t slot, const uint8_t* literalRest) {
        carry->count = left;
        carry->isRun = isRun;
        carry->slot = slot;
        carry->literalBytes = isRun ? 0 : left * Px::kInBytes;
        if (!isRun) std::memcpy(carry->literal, literalRest, carry->literalBytes);
    }
};

// Calls `f` with the pixels of a coding whose units are pixels.
template <typename F>
UnitsStop withUnitPixels(int32_t coding, F f) {
    switch (coding) {
        case kCodingTwelveBitWords: return f(TwelveBitPixels{});
        case kCodingSixteenBitWords: return f(SixteenBitPixels{});
        case kCodingTwentyFourBitPixels: return f(ThreeBytePixels<3>{});
        case kCodingThirtyTwoBitNoAlpha: return f(ThreeBytePixels<4>{});
        case kCodingThirtyTwoBitWithAlpha: return f(FourBytePixels{});
        default: return UnitsStop::Crossed;
    }
}

// Decoded bytes of one unit of a coding whose units are pixels.
size_t unitBytesOf(int32_t coding) {
    switch (coding) {
        case kCodingTwelveBitWords:
        case kCodingSixteenBitWords: return 2;
        case kCodingTwentyFourBitPixels: return 3;
        default: return 4;
    }
}

}  // namespace

bool unitsArePixels(const ImageShape& shape, int32_t coding) {
    int32_t depth = 0;
    switch (coding) {
        case kCodingTwelveBitWords: depth = 12; break;
        case kCodingSixteenBitWords: depth = 16; break;
        case kCodingTwentyFourBitPixels: depth = 24; break;
        case kCodingThirtyTwoBitNoAlpha:
        case kCodingThirtyTwoBitWithAlpha: depth = 32; break;
        default: return false;
    }
    const uint64_t unit = unitBytesOf(coding);
    return shape.bitsPerPixel == depth && shape.width != 0 && shape.stride % unit == 0 &&
           shape.rowPixelBytes == shape.width * unit && shape.stride >= shape.rowPixelBytes;
}

namespace {

RowPlace placeOf(const BmpRowWriter& writer, size_t unitBytes) {
    const ImageShape& s = writer.shape;
    RowPlace p;
    p.writer = &writer;
    p.outputRowBytes = s.outputRowBytes;
    p.width = s.width;
    p.slots = static_cast<size_t>(s.stride / unitBytes);
    p.row = writer.row;
    p.x = static_cast<size_t>(writer.inRow / unitBytes);
    p.rowOut = rowAt(p, p.row);
    return p;
}

void leavePlace(BmpRowWriter& writer, const RowPlace& p, size_t unitBytes) {
    writer.row = p.row;
    writer.inRow = uint64_t{p.x} * unitBytes;
}

}  // namespace

UnitsStop writeCodedUnits(BmpRowWriter& writer, int32_t coding, CodedTally& units) {
    const size_t unitBytes = unitBytesOf(coding);
    RowPlace p = placeOf(writer, unitBytes);
    const UnitsStop stop = withUnitPixels(coding, [&](auto px) {
        RowUnits<decltype(px)> rows(p);
        const UnitsStop s = walkUnits<decltype(px)>(units, rows);
        rows.leave();
        return s;
    });
    leavePlace(writer, p, unitBytes);
    return stop;
}

UnitsStop writeUnitAcrossRows(BmpRowWriter& writer, int32_t coding, CodedTally& units, UnitCarry& carry) {
    const size_t unitBytes = unitBytesOf(coding);
    RowPlace p = placeOf(writer, unitBytes);
    bool taken = false;
    const UnitsStop stop = withUnitPixels(coding, [&](auto px) {
        UnitAcrossRows<decltype(px)> one{&p, &carry};
        const UnitsStop s = walkUnits<decltype(px)>(units, one);
        taken = one.taken;
        return s;
    });
    if (!taken) return stop == UnitsStop::Finished ? UnitsStop::Crossed : stop;
    leavePlace(writer, p, unitBytes);
    return UnitsStop::NeedRoom;
}

void writeCarriedUnits(BmpRowWriter& writer, int32_t coding, UnitCarry& carry) {
    if (carry.count == 0) return;
    const size_t unitBytes = unitBytesOf(coding);
    RowPlace p = placeOf(writer, unitBytes);
    withUnitPixels(coding, [&](auto px) {
        using Px = decltype(px);
        if (carry.isRun) {
            carry.count = placeRun(p, carry.slot, carry.count);
        } else if constexpr (!Px::kWordRuns) {
            const size_t bytes = carry.count * Px::kInBytes;
            carry.count = placeLiteral<Px>(p, carry.literal + (carry.literalBytes - bytes), bytes, carry.count);
        }
        return UnitsStop::Finished;
    });
    leavePlace(writer, p, unitBytes);
}

}  // namespace plakt
