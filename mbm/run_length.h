// The six run-length codings of MBM pixel data, decoded in pieces.
//
// Codings 1 and 3 to 6 share one control byte c (signed): 0 ... 127 is a run,
// one unit written c + 1 times; -128 ... -1 is a literal, -c units copied in
// order. They differ in the unit: 1 byte (1), a 16-bit word (3), 3 bytes (4),
// 3 bytes stored into 4-byte slots whose fourth byte stays 0xFF (5), 4 bytes
// (6). Coding 2 has no control byte: each little-endian 16-bit word w writes
// the 12-bit value w & 0xFFF as (w >> 12) + 1 output words.
//
// Every decoder is strict: it succeeds only when input and output end
// together, and stops with kStatusBadCodedData as soon as a unit would cross
// either end. On every path the bytes no unit reached are left as 0xFF. No
// byte outside either buffer is read or written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mbm/bitmap.h"
#include "mbm/reader_status.h"

namespace plakt {

enum RunLengthCoding : int32_t {
    kCodingBytes = 1,
    kCodingTwelveBitWords = 2,
    kCodingSixteenBitWords = 3,
    kCodingTwentyFourBitPixels = 4,
    kCodingThirtyTwoBitNoAlpha = 5,
    kCodingThirtyTwoBitWithAlpha = 6,
};

// A short name for a `compression` value, as tools show it: "none" for 0,
// "rle-byte", "rle-12bit", "rle-16bit", "rle-24bit", "rle-32bit" and
// "rle-32bit-alpha" for 1 ... 6; null for any other value.
const char* codingName(int32_t compression);

// The most output that `inputLength` bytes of `coding` can expand to.
uint64_t maxDecodedBytes(int32_t coding, uint64_t inputLength);

// --- Decoding in pieces -------------------------------------------------
// Every decoding is a resumable walk over whole units. A
// unit is decoded only when it lies wholly in the buffered input and its
// output fits the room left in the output window; otherwise the walk stops
// and says why, so that the caller can refill or flush and call again. A
// unit that straddles a refill thus decodes exactly as in one buffer.

// The longest unit in and out of any coding: a control byte and a literal of
// 128 four-byte units; 128 four-byte slots.
inline constexpr size_t kLongestUnitInput = 1 + 128 * 4;
inline constexpr size_t kLongestUnitOutput = 128 * 4;

enum class UnitsStop {
    Finished,   // the input ended (as the last piece) or no output is owed
    NeedInput,  // the next unit is not wholly buffered, and more input follows
    NeedRoom,   // the next unit's output does not fit the window
    Crossed,    // the next unit crosses the end of the input or of the output
};

struct CodedCursor {
    const uint8_t* in = nullptr;  // buffered input, up to inEnd
    const uint8_t* inEnd = nullptr;
    bool inputEnds = false;  // inEnd is the end of the coded data
    uint8_t* out = nullptr;  // room in the output window, up to outEnd
    uint8_t* outEnd = nullptr;
    uint64_t outputLeft = 0;  // output still owed in all, from `out`
};

// The input of a walk and the output it owes, without an output buffer: for
// checking coded data, and for walks whose sink does its own output.
struct CodedTally {
    const uint8_t* in = nullptr;
    const uint8_t* inEnd = nullptr;
    bool inputEnds = false;
    uint64_t outputLeft = 0;
};

// One unit of the control-byte codings (all but coding 2): a control byte c,
// then one unit of `InBytes` written c + 1 times (c from 0 to 127), or -c
// units copied (c from -128 to -1), each written as `OutBytes`.
struct ControlByteUnit {
    bool isRun;
    size_t count;          // units written
    size_t inputBytes;     // bytes after the control byte
    uint64_t outputBytes;  // bytes written
};

template <size_t InBytes, size_t OutBytes>
inline ControlByteUnit readControlByte(uint8_t byte) {
    const int control = static_cast<int8_t>(byte);
    const bool isRun = control >= 0;
    const size_t count = isRun ? static_cast<size_t>(control) + 1 : static_cast<size_t>(-control);
    return {isRun, count, isRun ? InBytes : count * InBytes, uint64_t{count} * OutBytes};
}

// Words written by one word `word` of coding 2: a run of one to sixteen.
inline size_t twelveBitRunWords(uint16_t word) { return (word >> 12) + 1u; }

// True when the next four 16-bit words of coding 2 each hold a run of one:
// their top four bits are zero, so each decoded word is the stored word.
inline bool fourSingleWords(const uint8_t* in) {
    return ((in[1] | in[3] | in[5] | in[7]) & 0xF0) == 0;
}

UnitsStop decodeUnits(int32_t coding, CodedCursor& cursor);
UnitsStop measureUnits(int32_t coding, CodedTally& tally);

// The coded range of `inputLength` stored bytes (coding 2: whole words), and
// the range of `outputLength` decoded bytes that units fill (codings 2 and 3:
// whole words; an odd last byte stays 0xFF).
uint64_t codedInputExtent(int32_t coding, uint64_t inputLength);
uint64_t decodedOutputExtent(int32_t coding, uint64_t outputLength);

// What the header of a coded bitmap proves before its data is read: the
// coding is known (else kStatusBadCompression), the row length fits 32 bits
// and the decoded size (stride x height) is not over kLargestBlock (else
// kStatusTooLarge) nor negative (else kStatusDamagedHeader), and
// `storedLength` bytes could fill it (else kStatusBadCodedData).
ReaderStatus checkCodedSize(const BitmapHeader& header, uint64_t storedLength, uint64_t& decodedBytes);

}  // namespace plakt
