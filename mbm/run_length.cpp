#include "mbm/run_length.h"

#include <cstring>

#include "mbm/little_endian.h"

namespace plakt {

namespace {

// Every decoder ends here: whatever no unit reached keeps the 0xFF fill.
ReaderStatus finish(const uint8_t* in, const uint8_t* inEnd, uint8_t* out, uint8_t* outEnd,
                    bool stopped) {
    std::memset(out, 0xFF, static_cast<size_t>(outEnd - out));
    return (!stopped && in == inEnd && out == outEnd) ? kStatusOk : kStatusBadCodedData;
}

// Writes `count` copies of the 16-bit `value`, little-endian, eight bytes at a time.
inline void fillWords16(uint8_t* out, uint16_t value, size_t count) {
    uint8_t pattern[8];
    for (int i = 0; i < 8; i += 2) writeLe16(pattern + i, value);
    size_t bytes = count * 2;
    while (bytes >= 8) {
        std::memcpy(out, pattern, 8);
        out += 8;
        bytes -= 8;
    }
    std::memcpy(out, pattern, bytes);
}

// One unit of the control-byte codings: `InBytes` read, `OutBytes` written.
// A 3-in, 4-out unit is coding 5: the fourth byte of each slot is 0xFF.
template <size_t InBytes, size_t OutBytes>
struct Unit {
    static void run(uint8_t* out, const uint8_t* in, size_t count) {
        if constexpr (InBytes == 1) {
            std::memset(out, in[0], count);
        } else if constexpr (InBytes == 2) {
            fillWords16(out, readLe16(in), count);
        } else {
            uint8_t slot[OutBytes];
            std::memcpy(slot, in, InBytes);
            if constexpr (OutBytes > InBytes) slot[InBytes] = 0xFF;
            for (size_t i = 0; i < count; ++i) std::memcpy(out + i * OutBytes, slot, OutBytes);
        }
    }
    static void literal(uint8_t* out, const uint8_t* in, size_t count) {
        if constexpr (InBytes == OutBytes) {
            std::memcpy(out, in, count * InBytes);
        } else {
            for (size_t i = 0; i < count; ++i) {
                std::memcpy(out + i * OutBytes, in + i * InBytes, InBytes);
                out[i * OutBytes + InBytes] = 0xFF;
            }
        }
    }
};

template <size_t InBytes, size_t OutBytes>
ReaderStatus decodeControlByteCoding(const uint8_t* in, size_t inLength, uint8_t* out,
                                     size_t outLength) {
    using U = Unit<InBytes, OutBytes>;
    const uint8_t* const inEnd = in + inLength;
    uint8_t* const outEnd = out + outLength;
    while (in < inEnd && out < outEnd) {
        const int control = static_cast<int8_t>(*in++);
        const size_t inputLeft = static_cast<size_t>(inEnd - in);
        const size_t outputLeft = static_cast<size_t>(outEnd - out);
        if (control >= 0) {
            const size_t count = static_cast<size_t>(control) + 1;
            if (inputLeft < InBytes || outputLeft < count * OutBytes)
                return finish(in, inEnd, out, outEnd, true);
            U::run(out, in, count);
            in += InBytes;
            out += count * OutBytes;
        } else {
            const size_t count = static_cast<size_t>(-control);
            if (inputLeft < count * InBytes || outputLeft < count * OutBytes)
                return finish(in, inEnd, out, outEnd, true);
            U::literal(out, in, count);
            in += count * InBytes;
            out += count * OutBytes;
        }
    }
    return finish(in, inEnd, out, outEnd, false);
}

}  // namespace

ReaderStatus decodeByteRuns(const uint8_t* input, size_t inputLength, uint8_t* output,
                            size_t outputLength) {
    return decodeControlByteCoding<1, 1>(input, inputLength, output, outputLength);
}

ReaderStatus decodeTwelveBitWords(const uint8_t* input, size_t inputLength, uint8_t* output,
                                  size_t outputLength) {
    const uint8_t* in = input;
    const uint8_t* const inEnd = input + (inputLength & ~size_t{1});
    uint8_t* out = output;
    uint8_t* const outEnd = output + (outputLength & ~size_t{1});
    while (in < inEnd && out < outEnd) {
        const uint16_t word = readLe16(in);
        const size_t count = (word >> 12) + 1u;
        if (static_cast<size_t>(outEnd - out) < count * 2) break;
        in += 2;
        fillWords16(out, word & 0x0FFF, count);
        out += count * 2;
    }
    const bool stopped = in < inEnd && out < outEnd;
    const ReaderStatus status = finish(in, inEnd, out, outEnd, stopped);
    if (outputLength & 1) output[outputLength - 1] = 0xFF;
    return status;
}

ReaderStatus decodeSixteenBitWords(const uint8_t* input, size_t inputLength, uint8_t* output,
                                   size_t outputLength) {
    const ReaderStatus status =
        decodeControlByteCoding<2, 2>(input, inputLength, output, outputLength & ~size_t{1});
    if (outputLength & 1) output[outputLength - 1] = 0xFF;
    return status;
}

ReaderStatus decodeTwentyFourBitPixels(const uint8_t* input, size_t inputLength, uint8_t* output,
                                       size_t outputLength) {
    return decodeControlByteCoding<3, 3>(input, inputLength, output, outputLength);
}

ReaderStatus decodeThirtyTwoBitNoAlpha(const uint8_t* input, size_t inputLength, uint8_t* output,
                                       size_t outputLength) {
    return decodeControlByteCoding<3, 4>(input, inputLength, output, outputLength);
}

ReaderStatus decodeThirtyTwoBitWithAlpha(const uint8_t* input, size_t inputLength,
                                         uint8_t* output, size_t outputLength) {
    return decodeControlByteCoding<4, 4>(input, inputLength, output, outputLength);
}

RunLengthDecoder decoderFor(int32_t coding) {
    switch (coding) {
        case kCodingBytes: return decodeByteRuns;
        case kCodingTwelveBitWords: return decodeTwelveBitWords;
        case kCodingSixteenBitWords: return decodeSixteenBitWords;
        case kCodingTwentyFourBitPixels: return decodeTwentyFourBitPixels;
        case kCodingThirtyTwoBitNoAlpha: return decodeThirtyTwoBitNoAlpha;
        case kCodingThirtyTwoBitWithAlpha: return decodeThirtyTwoBitWithAlpha;
        default: return nullptr;
    }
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

ReaderStatus decompressBitmap(LoadedBitmap& bitmap, size_t storedLength) {
    const RunLengthDecoder decode = decoderFor(bitmap.working.compression);
    if (decode == nullptr) return kStatusBadCompression;

    const int64_t decodedLength = plainImageBytes(bitmap.working);
    if (decodedLength < 0 || static_cast<uint64_t>(decodedLength) > UINT32_MAX ||
        static_cast<uint64_t>(decodedLength) > SIZE_MAX) {
        return kStatusOutOfMemory;
    }
    // A header may claim any size; refuse before allocating what the stored
    // bytes could never fill.
    if (static_cast<uint64_t>(decodedLength) >
        maxDecodedBytes(bitmap.working.compression, storedLength)) {
        return kStatusBadCodedData;
    }
    ByteBuffer decoded;
    if (!decoded.allocate(static_cast<size_t>(decodedLength))) return kStatusOutOfMemory;

    const ReaderStatus status = decode(bitmap.pixels.data(), storedLength, decoded.data(),
                                       static_cast<size_t>(decodedLength));
    bitmap.pixels = static_cast<ByteBuffer&&>(decoded);
    const uint32_t grownSize = static_cast<uint32_t>(bitmap.working.bitmapSize) +
                               static_cast<uint32_t>(decodedLength) -
                               static_cast<uint32_t>(storedLength);
    bitmap.working.bitmapSize = static_cast<int32_t>(grownSize);
    bitmap.working.compression = 0;
    return status;
}

}  // namespace plakt
