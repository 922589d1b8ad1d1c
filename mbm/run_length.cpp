#include "mbm/run_length.h"

#include <cstring>

#include "mbm/little_endian.h"
#include "mbm/unit_walk.h"

namespace plakt {

namespace {

// Fills `bytes` bytes with an 8-byte pattern whose period (1, 2 or 4 bytes)
// divides 8, in whole chunks when `outRoom` allows it (the slack of
// mbm/unit_walk.h). The pattern goes straight from a register to the output:
// assembling it in a small buffer first would stall every load on the
// stores before it.
inline void fillPattern(uint8_t* out, uint64_t pattern, size_t bytes, size_t outRoom) {
    const size_t chunked = roundUpToChunk(bytes);
    if (chunked <= outRoom) {
        for (size_t k = 0; k < chunked; k += kCopyChunk) {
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

// The 0xFF that fills the fourth byte of a 32-bit slot, in host order.
inline uint32_t littleEndianTopByte() {
    const uint8_t top[4] = {0, 0, 0, 0xFF};
    uint32_t v;
    std::memcpy(&v, top, 4);
    return v;
}

// The decoding window as the sink of the control-byte walk: `InBytes` read,
// `OutBytes` written per unit. A 3-in, 4-out unit is coding 5: the fourth
// byte of each slot is 0xFF.
template <size_t InBytes, size_t OutBytes>
struct WindowUnits {
    uint8_t* out;
    uint8_t* outEnd;

    size_t room() const { return static_cast<size_t>(outEnd - out); }
    bool fits(uint64_t outputBytes) const { return outputBytes <= room(); }

    void run(const uint8_t* in, size_t count, size_t inRoom) {
        const size_t outRoom = room();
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
        out += count * OutBytes;
    }

    void literal(const uint8_t* in, size_t count, size_t inRoom) {
        if constexpr (InBytes == OutBytes) {
            copyInChunks(out, in, count * InBytes, inRoom, room());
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
        out += count * OutBytes;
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
};

// The decoding window as the sink of the coding 2 walk.
struct WindowWords {
    uint8_t* out;
    uint8_t* outEnd;

    size_t room() const { return static_cast<size_t>(outEnd - out); }
    bool fits(uint64_t outputBytes) const { return outputBytes <= room(); }

    // Runs of one decode to the stored words: copied four at a time.
    size_t singles(const uint8_t* in, size_t words) {
        size_t taken = 0;
        while (words - taken >= 4 && room() >= 8 && fourSingleWords(in + 2 * taken)) {
            std::memcpy(out, in + 2 * taken, 8);
            out += 8;
            taken += 4;
        }
        return taken;
    }

    // A run is at most 16 words: two whole chunks when they fit.
    void wordRun(uint16_t value, size_t count) {
        fillPattern(out, repeatWord16(littleEndianRaw16(value)), 2 * count, room());
        out += 2 * count;
    }
};

// A walk of mbm/unit_walk.h into the cursor's window.
template <typename Window, typename Walk>
UnitsStop decodeInto(CodedCursor& c, Walk walk) {
    CodedTally units{c.in, c.inEnd, c.inputEnds, c.outputLeft};
    Window window{c.out, c.outEnd};
    const UnitsStop stop = walk(units, window);
    c.in = units.in;
    c.outputLeft = units.outputLeft;
    c.out = window.out;
    return stop;
}

template <size_t InBytes, size_t OutBytes>
UnitsStop decodeControlByteUnits(CodedCursor& c) {
    using Window = WindowUnits<InBytes, OutBytes>;
    return decodeInto<Window>(
        c, [](CodedTally& units, Window& window) { return walkControlByteUnits<InBytes, OutBytes>(units, window); });
}

UnitsStop decodeTwelveBitUnits(CodedCursor& c) {
    return decodeInto<WindowWords>(
        c, [](CodedTally& units, WindowWords& window) { return walkTwelveBitWords(units, window); });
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
        case kCodingBytes: return tallyControlByteUnits<1, 1>(tally);
        case kCodingTwelveBitWords: return tallyTwelveBitWords(tally);
        case kCodingSixteenBitWords: return tallyControlByteUnits<2, 2>(tally);
        case kCodingTwentyFourBitPixels: return tallyControlByteUnits<3, 3>(tally);
        case kCodingThirtyTwoBitNoAlpha: return tallyControlByteUnits<3, 4>(tally);
        case kCodingThirtyTwoBitWithAlpha: return tallyControlByteUnits<4, 4>(tally);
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
