#include "image/coded_rows.h"

#include <cstring>

#include "image/pixel_slots.h"
#include "image/ssse3_kernels.h"
#include "image/word_pixel_groups.h"
#include "mbm/little_endian.h"

namespace plakt {

namespace {

// Where the next unit goes: a source row is `slots` units, its `width`
// pixels first, then the units of its padding, which the image never sees.
struct RowPlace {
    uint8_t* pixelArray = nullptr;
    uint64_t height = 0;
    uint32_t outputRowBytes = 0;
    size_t width = 0;
    size_t slots = 0;
    uint64_t row = 0;
    size_t x = 0;               // unit of the row the next unit starts at
    uint8_t* rowOut = nullptr;  // the row's pixels in the image (null past the last row)
};

// The image row of source row `row`: the first stored row is the bottom one.
uint8_t* imageRow(const RowPlace& p, uint64_t row) {
    return row < p.height ? p.pixelArray + (p.height - 1 - row) * uint64_t{p.outputRowBytes} : nullptr;
}

// The row is complete: its padding in the image, then the next row.
void nextRow(RowPlace& p) {
    const size_t pixelBytes = 3 * p.width;
    std::memset(p.rowOut + pixelBytes, 0xFF, p.outputRowBytes - pixelBytes);
    ++p.row;
    p.x = 0;
    p.rowOut = imageRow(p, p.row);
}

// Bytes that may be read from a literal's first unit (the rest of the
// buffered input) and written from its first pixel (the rest of the image
// row; its padding is written after its pixels).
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
// one pattern), for little-endian hosts with room for the last group. The
// loop then ends after a fixed number of groups, not of pixels: short runs
// of varying length cost no mispredicted loop exit. What the last group
// writes past the run is overwritten by the units after it.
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

// Copies `bytes` bytes in whole 16-byte chunks where the room allows: fixed
// copies compile to plain vector moves, far cheaper for the literals of
// real pictures than a call of a variable size. What a chunk writes past
// the literal is overwritten by the pixels after it or the row's padding.
inline void copyBytes(uint8_t* out, const uint8_t* in, size_t bytes, Room room) {
    constexpr size_t kChunk = 16;
    const size_t chunked = (bytes + kChunk - 1) & ~(kChunk - 1);
    if (chunked <= room.in && chunked <= room.out) {
        for (size_t k = 0; k < chunked; k += kChunk) std::memcpy(out + k, in + k, kChunk);
    } else {
        std::memcpy(out, in, bytes);
    }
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
    uint32_t runSlot(const uint8_t* in, size_t inRoom) const { return threeByteSlot(in, inRoom); }
    void literal(uint8_t* out, const uint8_t* in, size_t count, bool, Room room) const {
        copyBytes(out, in, 3 * count, room);
    }
};

// Blue, green, red and a byte the image does not keep (coding 6).
struct FourBytePixels {
    static constexpr size_t kInBytes = 4;
    static constexpr size_t kOutBytes = 4;
    uint32_t runSlot(const uint8_t* in, size_t) const { return slotOfFirstThree(in); }
    void literal(uint8_t* out, const uint8_t* in, size_t count, bool rowEnds, Room) const {
        const size_t done = dropFourthBytesInGroups(in, count, out);
        const uint8_t* rest = in + 4 * done;
        storeSlots(out + 3 * done, count - done, rowEnds, [rest](size_t i) { return slotOfFirstThree(rest + 4 * i); });
    }
};

// A run that reaches the end of its row: its pixels, the padding units, and
// on into the rows after it, as far as the writer's rows go. Returns the
// units left over when they end first.
size_t placeRun(RowPlace& p, uint32_t slot, size_t count) {
    while (count > 0 && p.rowOut != nullptr) {
        size_t k;
        if (p.x < p.width) {
            k = count < p.width - p.x ? count : p.width - p.x;
            fillSlots(p.rowOut + 3 * p.x, slot, k, p.x + k == p.width);
        } else {
            k = count < p.slots - p.x ? count : p.slots - p.x;
        }
        p.x += k;
        count -= k;
        if (p.x == p.slots) nextRow(p);
    }
    return count;
}

// The same for a literal, whose units are converted where they lie.
template <typename Px>
size_t placeLiteral(RowPlace& p, const Px& px, const uint8_t* in, size_t inRoom, size_t count) {
    while (count > 0 && p.rowOut != nullptr) {
        size_t k;
        if (p.x < p.width) {
            k = count < p.width - p.x ? count : p.width - p.x;
            // Up to the row's last pixel, the room ends where its pixels do.
            px.literal(p.rowOut + 3 * p.x, in, k, p.x + k == p.width, Room{inRoom, 3 * (p.width - p.x)});
        } else {
            k = count < p.slots - p.x ? count : p.slots - p.x;
        }
        in += k * Px::kInBytes;
        inRoom -= k * Px::kInBytes;
        p.x += k;
        count -= k;
        if (p.x == p.slots) nextRow(p);
    }
    return count;
}

// The walk of decodeUnits over control-byte units, each unit's pixels
// stored in the image instead of a window. Units that end short of their
// row's last pixel take the inline path.
template <typename Px>
UnitsStop walkControlByteUnits(RowPlace& p, CodedTally& t, const Px& px) {
    // Held in locals: stores through byte pointers may alias anything, and
    // would otherwise reload them.
    const uint8_t* in = t.in;
    const uint8_t* const inEnd = t.inEnd;
    const bool inputEnds = t.inputEnds;
    uint64_t owed = t.outputLeft;
    size_t x = p.x;
    uint8_t* rowOut = p.rowOut;
    const size_t width = p.width;
    const uint32_t rowBytes = p.outputRowBytes;
    UnitsStop stop = UnitsStop::Finished;
    while (owed != 0) {
        if (in == inEnd) {
            if (!inputEnds) stop = UnitsStop::NeedInput;
            break;
        }
        const ControlByteUnit unit = readControlByte<Px::kInBytes, Px::kOutBytes>(*in);
        const size_t inputLeft = static_cast<size_t>(inEnd - in) - 1;
        if (!unitCanBeTaken(unit, inputLeft, inputEnds, owed, stop)) break;
        if (x + unit.count < width) {
            uint8_t* out = rowOut + 3 * x;
            const size_t outRoom = rowBytes - 3 * x;
            if (unit.isRun) fillRun(out, px.runSlot(in + 1, inputLeft), unit.count, outRoom);
            else px.literal(out, in + 1, unit.count, false, Room{inputLeft, outRoom});
            x += unit.count;
        } else {
            p.x = x;
            if (unit.isRun) placeRun(p, px.runSlot(in + 1, inputLeft), unit.count);
            else placeLiteral(p, px, in + 1, inputLeft, unit.count);
            x = p.x;
            rowOut = p.rowOut;
        }
        in += 1 + unit.inputBytes;
        owed -= unit.outputBytes;
    }
    t.in = in;
    t.outputLeft = owed;
    p.x = x;
    p.rowOut = rowOut;
    return stop;
}

inline uint32_t twelveBitSlot(uint64_t word) { return kTwelveBitSlots[word & 0x0FFF]; }

// Groups of eight words that may be taken as eight single pixels at `in`:
// as many as the input holds, the output owes, and the row has room for
// with at least one pixel after them (the same bounds as the scalar loop).
inline size_t singleGroupsAhead(const uint8_t* in, const uint8_t* inEnd, uint64_t owed, size_t x, size_t width) {
    size_t groups = static_cast<size_t>(inEnd - in) / 16;
    if (owed / 16 < groups) groups = static_cast<size_t>(owed / 16);
    const size_t inRow = x + 8 < width ? (width - x - 1) / 8 : 0;
    return inRow < groups ? inRow : groups;
}

// Coding 2 on 12-bit pixels: each word is a run of one to sixteen pixels.
UnitsStop walkTwelveBitWords(RowPlace& p, CodedTally& t) {
    const bool ssse3 = ssse3KernelsAvailable();
    const uint8_t* in = t.in;
    const uint8_t* const inEnd = t.inEnd;
    const bool inputEnds = t.inputEnds;
    uint64_t owed = t.outputLeft;
    size_t x = p.x;
    uint8_t* rowOut = p.rowOut;
    const size_t width = p.width;
    const uint32_t rowBytes = p.outputRowBytes;
    UnitsStop stop = UnitsStop::Finished;
    while (owed != 0) {
        // Photo-like pictures are mostly runs of one pixel: eight at a time,
        // tested with one mask, while that holds and the row goes on past them.
        if (ssse3) {
            // The kernel is called only where a stretch may start: runs of
            // flat areas would otherwise pay a call for each word.
            if (static_cast<size_t>(inEnd - in) >= 16 && fourSingleWords(in)) {
                const size_t groups = convertTwelveBitSinglesSsse3(in, singleGroupsAhead(in, inEnd, owed, x, width),
                                                                   rowOut + 3 * x);
                in += 16 * groups;
                x += 8 * groups;
                owed -= 16 * groups;
                if (owed == 0) break;
            }
        } else if (kLittleEndianHost) {
            while (static_cast<size_t>(inEnd - in) >= 16 && owed >= 16 && x + 8 < width) {
                uint64_t a;
                uint64_t b;
                std::memcpy(&a, in, 8);
                std::memcpy(&b, in + 8, 8);
                if (((a | b) & 0xF000F000F000F000ull) != 0) break;
                convertEightTwelveBitPixels(in, rowOut + 3 * x);
                in += 16;
                x += 8;
                owed -= 16;
            }
            if (owed == 0) break;
        }
        const size_t inputLeft = static_cast<size_t>(inEnd - in);
        if (inputLeft < 2) {
            if (!inputEnds) stop = UnitsStop::NeedInput;
            else if (inputLeft != 0) stop = UnitsStop::Crossed;
            break;
        }
        if (inputLeft >= 8 && owed >= 8 && x + 4 < width && fourSingleWords(in)) {
            storeSlots(rowOut + 3 * x, 4, false, [in](size_t i) { return twelveBitSlot(readLe16(in + 2 * i)); });
            in += 8;
            x += 4;
            owed -= 8;
            continue;
        }
        const uint16_t word = readLe16(in);
        const size_t count = (word >> 12) + 1u;
        if (2 * uint64_t{count} > owed) {
            stop = UnitsStop::Crossed;
            break;
        }
        const uint32_t slot = twelveBitSlot(word);
        if (x + count < width) {
            fillRun(rowOut + 3 * x, slot, count, rowBytes - 3 * x);
            x += count;
        } else {
            p.x = x;
            placeRun(p, slot, count);
            x = p.x;
            rowOut = p.rowOut;
        }
        in += 2;
        owed -= 2 * count;
    }
    t.in = in;
    t.outputLeft = owed;
    p.x = x;
    p.rowOut = rowOut;
    return stop;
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
    p.pixelArray = writer.pixelArray;
    p.height = s.height;
    p.outputRowBytes = s.outputRowBytes;
    p.width = s.width;
    p.slots = static_cast<size_t>(s.stride / unitBytes);
    p.row = writer.row;
    p.x = static_cast<size_t>(writer.inRow / unitBytes);
    p.rowOut = imageRow(p, p.row);
    return p;
}

void leavePlace(BmpRowWriter& writer, const RowPlace& p, size_t unitBytes) {
    writer.row = p.row;
    writer.inRow = uint64_t{p.x} * unitBytes;
}

// Places a literal of `count` units at `in` for the coding's pixels; the
// units left over when the rows end first.
size_t placeLiteralOf(RowPlace& p, int32_t coding, const uint8_t* in, size_t inRoom, size_t count) {
    switch (coding) {
        case kCodingSixteenBitWords: return placeLiteral(p, SixteenBitPixels{}, in, inRoom, count);
        case kCodingTwentyFourBitPixels: return placeLiteral(p, ThreeBytePixels<3>{}, in, inRoom, count);
        case kCodingThirtyTwoBitNoAlpha: return placeLiteral(p, ThreeBytePixels<4>{}, in, inRoom, count);
        default: return placeLiteral(p, FourBytePixels{}, in, inRoom, count);
    }
}

// Stored bytes of one unit of a control-byte coding.
size_t unitInputBytes(int32_t coding) {
    switch (coding) {
        case kCodingSixteenBitWords: return 2;
        case kCodingTwentyFourBitPixels:
        case kCodingThirtyTwoBitNoAlpha: return 3;
        default: return 4;
    }
}

// Keeps what a unit leaves over when the rows end inside it.
void carryRest(UnitCarry& carry, size_t left, bool isRun, uint32_t slot, const uint8_t* literalRest, size_t unitIn) {
    carry.count = left;
    carry.isRun = isRun;
    carry.slot = slot;
    carry.literalBytes = isRun ? 0 : left * unitIn;
    if (!isRun) std::memcpy(carry.literal, literalRest, carry.literalBytes);
}

}  // namespace

UnitsStop writeCodedUnits(BmpRowWriter& writer, int32_t coding, CodedTally& units) {
    const size_t unitBytes = unitBytesOf(coding);
    RowPlace p = placeOf(writer, unitBytes);
    UnitsStop stop = UnitsStop::Crossed;
    switch (coding) {
        case kCodingTwelveBitWords: stop = walkTwelveBitWords(p, units); break;
        case kCodingSixteenBitWords: stop = walkControlByteUnits(p, units, SixteenBitPixels{}); break;
        case kCodingTwentyFourBitPixels: stop = walkControlByteUnits(p, units, ThreeBytePixels<3>{}); break;
        case kCodingThirtyTwoBitNoAlpha: stop = walkControlByteUnits(p, units, ThreeBytePixels<4>{}); break;
        case kCodingThirtyTwoBitWithAlpha: stop = walkControlByteUnits(p, units, FourBytePixels{}); break;
        default: break;
    }
    leavePlace(writer, p, unitBytes);
    return stop;
}

UnitsStop writeUnitAcrossRows(BmpRowWriter& writer, int32_t coding, CodedTally& units, UnitCarry& carry) {
    const size_t unitBytes = unitBytesOf(coding);
    const size_t inputLeft = static_cast<size_t>(units.inEnd - units.in);
    if (inputLeft == 0) return units.inputEnds ? UnitsStop::Crossed : UnitsStop::NeedInput;
    RowPlace p = placeOf(writer, unitBytes);
    if (coding == kCodingTwelveBitWords) {
        if (inputLeft < 2) return units.inputEnds ? UnitsStop::Crossed : UnitsStop::NeedInput;
        const uint16_t word = readLe16(units.in);
        const size_t count = (word >> 12) + 1u;
        if (2 * uint64_t{count} > units.outputLeft) return UnitsStop::Crossed;
        const uint32_t slot = twelveBitSlot(word);
        const size_t left = placeRun(p, slot, count);
        if (left > 0) carryRest(carry, left, true, slot, nullptr, 2);
        units.in += 2;
        units.outputLeft -= 2 * uint64_t{count};
        leavePlace(writer, p, unitBytes);
        return UnitsStop::NeedRoom;
    }
    const size_t unitIn = unitInputBytes(coding);
    const int control = static_cast<int8_t>(*units.in);
    const bool isRun = control >= 0;
    const size_t count = isRun ? static_cast<size_t>(control) + 1 : static_cast<size_t>(-control);
    const size_t inputBytes = isRun ? unitIn : count * unitIn;
    if (inputLeft - 1 < inputBytes) return units.inputEnds ? UnitsStop::Crossed : UnitsStop::NeedInput;
    if (uint64_t{count} * unitBytes > units.outputLeft) return UnitsStop::Crossed;
    const uint8_t* in = units.in + 1;
    size_t left;
    uint32_t slot = 0;
    if (isRun) {
        // A run's unit as a slot, as the walks read it.
        switch (coding) {
            case kCodingSixteenBitWords: slot = sixteenBitSlot(readLe16(in)); break;
            case kCodingThirtyTwoBitWithAlpha: slot = slotOfFirstThree(in); break;
            default: slot = slotBytes(in[0], in[1], in[2]); break;
        }
        left = placeRun(p, slot, count);
    } else {
        left = placeLiteralOf(p, coding, in, inputBytes, count);
    }
    if (left > 0) carryRest(carry, left, isRun, slot, in + (count - left) * unitIn, unitIn);
    units.in += 1 + inputBytes;
    units.outputLeft -= uint64_t{count} * unitBytes;
    leavePlace(writer, p, unitBytes);
    return UnitsStop::NeedRoom;
}

void writeCarriedUnits(BmpRowWriter& writer, int32_t coding, UnitCarry& carry) {
    if (carry.count == 0) return;
    const size_t unitBytes = unitBytesOf(coding);
    RowPlace p = placeOf(writer, unitBytes);
    size_t left;
    if (carry.isRun) {
        left = placeRun(p, carry.slot, carry.count);
    } else {
        const size_t unitIn = coding == kCodingTwelveBitWords ? 2 : unitInputBytes(coding);
        const size_t done = carry.count;
        left = placeLiteralOf(p, coding, carry.literal + (carry.literalBytes - done * unitIn), done * unitIn, done);
    }
    carry.count = left;
    leavePlace(writer, p, unitBytes);
}

}  // namespace plakt
