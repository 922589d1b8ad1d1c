#include "mbm/run_length.h"

#include <cstring>

#include "mbm/little_endian.h"

namespace plakt {

namespace {

// The fast paths below store whole 16-byte chunks, and so may write a little
// past the end of a run or literal, or read a little past the end of a
// literal. They are taken only when that slack lies inside both buffers:
// whatever they write beyond the unit is overwritten by the units after it,
// or by the 0xFF fill of finish(). Fixed-size copies compile to plain vector
// moves, which for the short runs and literals of real pictures is far
// cheaper than a call to memcpy or memset of a variable size.
constexpr size_t kChunk = 16;

inline size_t roundUpToChunk(size_t bytes) { return (bytes + kChunk - 1) & ~(kChunk - 1); }

// Copies `bytes` bytes in whole chunks when `inRoom` and `outRoom` allow it.
inline void copyBytes(uint8_t* out, const uint8_t* in, size_t bytes, size_t inRoom, size_t outRoom) {
    const size_t chunked = roundUpToChunk(bytes);
    if (chunked <= inRoom && chunked <= outRoom) {
        for (size_t k = 0; k < chunked; k += kChunk) std::memcpy(out + k, in + k, kChunk);
    } else {
        std::memcpy(out, in, bytes);
    }
}

// Fills `bytes` bytes with an 8-byte pattern whose period (1, 2 or 4 bytes)
// divides 8, in whole chunks when `outRoom` allows it.
// The pattern goes straight from a register to the output: assembling it in
// a small buffer first would stall every load on the stores before it.
inline void fillPattern(uint8_t* out, uint64_t pattern, size_t bytes, size_t outRoom) {
    const size_t chunked = roundUpToChunk(bytes);
    if (chunked <= outRoom) {
        for (size_t k = 0; k < chunked; k += kChunk) {
            std::memcpy(out + k, &pattern, 8);
            std::memcpy(out + k + 8, &pattern, 8);
        }
    } else {
        size_t k = 0;
        for (; k + 8 <= bytes; k += 8) std::memcpy(out + k, &pattern, 8);
        std::memcpy(out + k, &pattern, bytes - k);
    }
}

// Patterns are built from units as they lie in memory (loaded with memcpy),
// so the bytes repeat in their stored order whatever the host's byte order.
inline uint64_t repeatByte(uint8_t v) { return v * 0x0101010101010101ull; }
inline uint64_t repeatWord16(uint16_t raw) { return raw * 0x0001000100010001ull; }
inline uint64_t repeatWord32(uint32_t raw) { return raw * 0x0000000100000001ull; }

inline uint16_t loadRaw16(const uint8_t* p) {
    uint16_t raw;
    std::memcpy(&raw, p, 2);
    return raw;
}

// A 16-bit number as it lies in memory when stored little-endian.
inline uint16_t littleEndianRaw16(uint16_t value) {
    uint8_t bytes[2];
    writeLe16(bytes, value);
    return loadRaw16(bytes);
}

// One unit of the control-byte codings: `InBytes` read, `OutBytes` written.
// A 3-in, 4-out unit is coding 5: the fourth byte of each slot is 0xFF.
// `inRoom` and `outRoom` are the bytes left in each buffer from `in` and `out`.
template <size_t InBytes, size_t OutBytes>
struct Unit {
    static void run(uint8_t* out, const uint8_t* in, size_t count, size_t inRoom, size_t outRoom) {
        if constexpr (InBytes == 1) {
            fillPattern(out, repeatByte(in[0]), count, outRoom);
        } else if constexpr (InBytes == 2) {
            fillPattern(out, repeatWord16(loadRaw16(in)), count * 2, outRoom);
        } else if constexpr (OutBytes == 4) {
            fillPattern(out, repeatWord32(loadSlot(in, inRoom)), count * 4, outRoom);
        } else {
            // 3-byte units: 4-byte stores a unit apart, the last exact unless
            // a byte of room follows it.
            const uint32_t slot = loadSlot(in, inRoom);
            const size_t whole = outRoom > count * 3 ? count : count - 1;
            for (size_t i = 0; i < whole; ++i) std::memcpy(out + i * 3, &slot, 4);
            if (whole < count) std::memcpy(out + whole * 3, &slot, 3);
        }
    }
    // One unit as the 4 bytes of a slot, as they lie in memory. A 3-byte unit
    // gets 0xFF as its fourth byte (coding 5; coding 4 never stores it). One
    // 4-byte load where a byte of input follows the unit: assembling it from
    // smaller loads would stall on the stores.
    static uint32_t loadSlot(const uint8_t* in, size_t inRoom) {
        uint32_t slot;
        if (InBytes == 4 || inRoom > 3) {
            std::memcpy(&slot, in, 4);
        } else {
            const uint8_t bytes[4] = {in[0], in[1], in[2], 0xFF};
            std::memcpy(&slot, bytes, 4);
        }
        if constexpr (InBytes == 3) slot |= littleEndianTopByte();
        return slot;
    }
    static void literal(uint8_t* out, const uint8_t* in, size_t count, size_t inRoom, size_t outRoom) {
        if constexpr (InBytes == OutBytes) {
            copyBytes(out, in, count * InBytes, inRoom, outRoom);
        } else {
            // 3 bytes into 4-byte slots: a 4-byte load where a byte of input
            // follows the unit, the top byte then set to 0xFF.
            const size_t whole = inRoom > count * 3 ? count : count - 1;
            for (size_t i = 0; i < whole; ++i) {
                uint32_t slot;
                std::memcpy(&slot, in + i * 3, 4);
                slot |= littleEndianTopByte();
                std::memcpy(out + i * 4, &slot, 4);
            }
            if (whole < count) {
                std::memcpy(out + whole * 4, in + whole * 3, 3);
                out[whole * 4 + 3] = 0xFF;
            }
        }
    }
    // The 0xFF that fills the fourth byte of a 32-bit slot, in host order.
    static uint32_t littleEndianTopByte() {
        const uint8_t top[4] = {0, 0, 0, 0xFF};
        uint32_t v;
        std::memcpy(&v, top, 4);
        return v;
    }
};

// The walk over whole units that decoding and checking share. With `Emit`
// each unit is written into the window (a unit whose output does not fit
// it waits for room); without, only the extents move.
template <size_t InBytes, size_t OutBytes, bool Emit>
UnitsStop walkControlByteUnits(const uint8_t*& inAt, const uint8_t* inEnd, bool inputEnds, uint8_t*& outAt,
                               uint8_t* outEnd, uint64_t& owedLeft) {
    using U = Unit<InBytes, OutBytes>;
    const uint8_t* in = inAt;
    uint8_t* out = outAt;
    uint64_t owed = owedLeft;
    UnitsStop stop = UnitsStop::Finished;
    while (owed != 0) {
        if (in == inEnd) {
            if (!inputEnds) stop = UnitsStop::NeedInput;
            break;
        }
        const ControlByteUnit unit = readControlByte<InBytes, OutBytes>(*in);
        const size_t inputLeft = static_cast<size_t>(inEnd - in) - 1;
        if (!unitCanBeTaken(unit, inputLeft, inputEnds, owed, stop)) break;
        if constexpr (Emit) {
            const size_t room = static_cast<size_t>(outEnd - out);
            if (unit.outputBytes > room) {
                stop = UnitsStop::NeedRoom;
                break;
            }
            if (unit.isRun) U::run(out, in + 1, unit.count, inputLeft, room);
            else U::literal(out, in + 1, unit.count, inputLeft, room);
            out += unit.outputBytes;
        }
        in += 1 + unit.inputBytes;
        owed -= unit.outputBytes;
    }
    inAt = in;
    outAt = out;
    owedLeft = owed;
    return stop;
}

template <size_t InBytes, size_t OutBytes>
UnitsStop decodeControlByteUnits(CodedCursor& c) {
    return walkControlByteUnits<InBytes, OutBytes, true>(c.in, c.inEnd, c.inputEnds, c.out, c.outEnd, c.outputLeft);
}

template <size_t InBytes, size_t OutBytes>
UnitsStop measureControlByteUnits(CodedTally& t) {
    // While the longest unit would lie wholly in the buffer and within the
    // output owed, no unit can cross either end: only the control bytes are
    // looked at, with none of the walk's tests between them.
    constexpr size_t kLongestIn = 1 + 128 * InBytes;
    constexpr size_t kLongestOut = 128 * OutBytes;
    if (static_cast<size_t>(t.inEnd - t.in) >= kLongestIn) {
        const uint8_t* in = t.in;
        const uint8_t* const lastSafe = t.inEnd - kLongestIn;
        uint64_t owed = t.outputLeft;
        while (in <= lastSafe && owed >= kLongestOut) {
            const ControlByteUnit unit = readControlByte<InBytes, OutBytes>(*in);
            in += 1 + unit.inputBytes;
            owed -= unit.outputBytes;
        }
        t.in = in;
        t.outputLeft = owed;
    }
    uint8_t* noOutput = nullptr;
    return walkControlByteUnits<InBytes, OutBytes, false>(t.in, t.inEnd, t.inputEnds, noOutput, nullptr, t.outputLeft);
}

UnitsStop decodeTwelveBitUnits(CodedCursor& cursor) {
    const uint8_t* in = cursor.in;
    uint8_t* out = cursor.out;
    uint64_t owed = cursor.outputLeft;
    UnitsStop stop = UnitsStop::Finished;
    while (owed != 0) {
        const size_t inputLeft = static_cast<size_t>(cursor.inEnd - in);
        const size_t room = static_cast<size_t>(cursor.outEnd - out);
        if (inputLeft < 2) {
            if (!cursor.inputEnds) stop = UnitsStop::NeedInput;
            else if (inputLeft != 0) stop = UnitsStop::Crossed;
            break;
        }
        // Photo-like pictures are mostly runs of one pixel: eight bytes at a
        // time while that holds.
        if (inputLeft >= 8 && room >= 8 && owed >= 8 && fourSingleWords(in)) {
            std::memcpy(out, in, 8);
            in += 8;
            out += 8;
            owed -= 8;
            continue;
        }
        const uint16_t word = readLe16(in);
        const size_t unitOut = ((word >> 12) + 1u) * 2;
        if (unitOut > owed) {
            stop = UnitsStop::Crossed;
            break;
        }
        if (unitOut > room) {
            stop = UnitsStop::NeedRoom;
            break;
        }
        // A run is at most 16 words: two whole chunks when they fit.
        fillPattern(out, repeatWord16(littleEndianRaw16(static_cast<uint16_t>(word & 0x0FFF))), unitOut, room);
        in += 2;
        out += unitOut;
        owed -= unitOut;
    }
    cursor.in = in;
    cursor.out = out;
    cursor.outputLeft = owed;
    return stop;
}

// Eight little-endian words as the lanes of one vector (GCC and clang lower
// it to plain integer code where the target has no vector unit).
typedef uint16_t EightWords __attribute__((vector_size(16)));

UnitsStop measureTwelveBitUnits(CodedTally& tally) {
    const uint8_t* in = tally.in;
    uint64_t owed = tally.outputLeft;
    UnitsStop stop = UnitsStop::Finished;
    // Eight words at a time, their run lengths (w >> 12) summed lane by
    // lane, in blocks whose longest runs would still fit what is owed: none
    // of them can then cross the end. A lane holds the sum of 4096 of them.
    for (;;) {
        size_t groups = static_cast<size_t>(tally.inEnd - in) / 16;
        const uint64_t fitting = owed / (8 * 32);
        if (fitting < groups) groups = static_cast<size_t>(fitting);
        if (groups > 4096) groups = 4096;
        if (groups == 0) break;
        EightWords lanes = {0, 0, 0, 0, 0, 0, 0, 0};
        for (size_t g = 0; g < groups; ++g) {
            EightWords words;
            std::memcpy(&words, in + 16 * g, 16);
            if (!kLittleEndianHost) words = words << 8 | words >> 8;
            lanes += words >> 12;
        }
        uint64_t runs = 0;
        for (int k = 0; k < 8; ++k) runs += lanes[k];
        owed -= 2 * (8 * uint64_t{groups} + runs);
        in += 16 * groups;
    }
    while (owed != 0) {
        const size_t inputLeft = static_cast<size_t>(tally.inEnd - in);
        if (inputLeft < 2) {
            if (!tally.inputEnds) stop = UnitsStop::NeedInput;
            else if (inputLeft != 0) stop = UnitsStop::Crossed;
            break;
        }
        const size_t unitOut = ((readLe16(in) >> 12) + 1u) * 2;
        if (unitOut > owed) {
            stop = UnitsStop::Crossed;
            break;
        }
        in += 2;
        owed -= unitOut;
    }
    tally.in = in;
    tally.outputLeft = owed;
    return stop;
}

}  // namespace

uint64_t codedInputExtent(int32_t coding, uint64_t inputLength) {
    return coding == kCodingTwelveBitWords ? inputLength & ~uint64_t{1} : inputLength;
}

uint64_t decodedOutputExtent(int32_t coding, uint64_t outputLength) {
    const bool words = coding == kCodingTwelveBitWords || coding == kCodingSixteenBitWords;
    return words ? outputLength & ~uint64_t{1} : outputLength;
}

UnitsStop decodeUnits(int32_t coding, CodedCursor& cursor) {
    switch (coding) {
        case kCodingBytes: return decodeControlByteUnits<1, 1>(cursor);
        case kCodingTwelveBitWords: return decodeTwelveBitUnits(cursor);
        case kCodingSixteenBitWords: return decodeControlByteUnits<2, 2>(cursor);
        case kCodingTwentyFourBitPixels: return decodeControlByteUnits<3, 3>(cursor);
        case kCodingThirtyTwoBitNoAlpha: return decodeControlByteUnits<3, 4>(cursor);
        case kCodingThirtyTwoBitWithAlpha: return decodeControlByteUnits<4, 4>(cursor);
        default: return UnitsStop::Crossed;
    }
}

UnitsStop measureUnits(int32_t coding, CodedTally& tally) {
    switch (coding) {
        case kCodingBytes: return measureControlByteUnits<1, 1>(tally);
        case kCodingTwelveBitWords: return measureTwelveBitUnits(tally);
        case kCodingSixteenBitWords: return measureControlByteUnits<2, 2>(tally);
        case kCodingTwentyFourBitPixels: return measureControlByteUnits<3, 3>(tally);
        case kCodingThirtyTwoBitNoAlpha: return measureControlByteUnits<3, 4>(tally);
        case kCodingThirtyTwoBitWithAlpha: return measureControlByteUnits<4, 4>(tally);
        default: return UnitsStop::Crossed;
    }
}

const char* codingName(int32_t compression) {
    static const char* const kNames[] = {"none",      "rle-byte",  "rle-12bit",      "rle-16bit",
                                         "rle-24bit", "rle-32bit", "rle-32bit-alpha"};
    return compression >= 0 && compression <= 6 ? kNames[compression] : nullptr;
}

uint64_t maxDecodedBytes(int32_t coding, uint64_t inputLength) {
    // The densest unit of each coding is its longest run: control byte plus
    // one unit in, 128 units out (coding 2: one word in, 16 words out). An
    // odd trailing output byte of the word codings is outside the coded range.
    switch (coding) {
        case kCodingBytes: return inputLength / 2 * 128;
        case kCodingTwelveBitWords: return inputLength / 2 * 32 + 1;
        case kCodingSixteenBitWords: return inputLength / 3 * 256 + 1;
        case kCodingTwentyFourBitPixels: return inputLength / 4 * 384;
        case kCodingThirtyTwoBitNoAlpha: return inputLength / 4 * 512;
        case kCodingThirtyTwoBitWithAlpha: return inputLength / 5 * 512;
        default: return 0;
    }
}

ReaderStatus checkCodedSize(const BitmapHeader& header, uint64_t storedLength, uint64_t& decodedBytes) {
    if (header.compression < kCodingBytes || header.compression > kCodingThirtyTwoBitWithAlpha)
        return kStatusBadCompression;
    // Rows are addressed with 32-bit lengths wherever the format is read:
    // a row that does not fit one cannot be decoded, whatever the height.
    const int64_t stride = scanlineStride(header.width, header.bitsPerPixel);
    if (stride < INT32_MIN || stride > INT32_MAX) return kStatusTooLarge;
    const int64_t decoded = plainImageBytes(header);
    if (decoded < 0) return kStatusDamagedHeader;
    if (static_cast<uint64_t>(decoded) > kLargestBlock) return kStatusTooLarge;
    // A header may claim any size; refuse what the stored bytes could never fill.
    if (static_cast<uint64_t>(decoded) > maxDecodedBytes(header.compression, storedLength))
        return kStatusBadCodedData;
    decodedBytes = static_cast<uint64_t>(decoded);
    return kStatusOk;
}

}  // namespace plakt
