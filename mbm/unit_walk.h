// The walk over run-length coded units that every reader of coded data
// shares: decoding into a window and checking without output
// (mbm/run_length.cpp), and pixels written straight into image rows
// (image/coded_rows.cpp). What a run or a literal does with its bytes is a
// sink's business; which unit may be taken, and how far around it a sink may
// read and write, is decided here and nowhere else.
//
// Bounds. A unit is taken only when all of it lies in the buffered input
// (else NeedInput, or Crossed when the input ends there), its output is
// within what is still owed (else Crossed), and the sink has room for it
// (else NeedRoom). Nothing of a unit that is not taken is read past its
// first byte or word, and nothing is written for it. A unit that straddles
// a refill is taken whole after it, exactly as in one buffer.
//
// Slack. A sink is handed a unit's bytes with `inRoom`, the bytes buffered
// from there on (the unit's own and any after it). It may read up to
// `inRoom` bytes, and write past the unit's output up to the end of its own
// output buffer (the window, or the image row with its padding), never
// further: whole 16-byte chunks, 8-byte patterns, 4-byte pixel slots and
// groups of pixels are far cheaper than exact copies for the short units of
// real pictures. Whatever lands past a unit is overwritten before anyone
// sees it: by the units after it, which follow in order, or, where the data
// stops (ended or damaged), by what the caller writes after the walk (the
// window's 0xFF fill, the rows' padding, the black of pixels no unit
// reached). copyInChunks below is the one copy that uses this slack for
// both buffers; the sinks' own stores argue only that they stay within it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mbm/little_endian.h"
#include "mbm/run_length.h"

namespace plakt {

inline constexpr size_t kCopyChunk = 16;

inline size_t roundUpToChunk(size_t bytes) { return (bytes + kCopyChunk - 1) & ~(kCopyChunk - 1); }

// Copies `bytes` bytes in whole 16-byte chunks when `inRoom` and `outRoom`
// (bytes readable from `in`, writable from `out`) hold them, else exactly.
// Fixed-size copies compile to plain vector moves.
inline void copyInChunks(uint8_t* out, const uint8_t* in, size_t bytes, size_t inRoom, size_t outRoom) {
    const size_t chunked = roundUpToChunk(bytes);
    if (chunked <= inRoom && chunked <= outRoom) {
        for (size_t k = 0; k < chunked; k += kCopyChunk) std::memcpy(out + k, in + k, kCopyChunk);
    } else {
        std::memcpy(out, in, bytes);
    }
}

// The sink of a walk without output: only the extents move.
struct NoUnitOutput {
    bool fits(uint64_t) const { return true; }
    void run(const uint8_t*, size_t, size_t) {}
    void literal(const uint8_t*, size_t, size_t) {}
    size_t singles(const uint8_t*, size_t) { return 0; }
    void wordRun(uint16_t, size_t) {}
};

// Codings 1 and 3 to 6: a control byte, then a run's one unit or a
// literal's units of `InBytes` each, `OutBytes` each decoded. The sink:
//   bool fits(uint64_t outputBytes)  room for the unit's output (else NeedRoom)
//   void run(const uint8_t* unit, size_t count, size_t inRoom)
//   void literal(const uint8_t* units, size_t count, size_t inRoom)
// `units.in` and `units.outputLeft` move past the units taken.
template <size_t InBytes, size_t OutBytes, typename Sink>
inline UnitsStop walkControlByteUnits(CodedTally& units, Sink& sinkAt) {
    // Held in locals: stores through byte pointers may alias anything, and
    // would otherwise reload them.
    Sink sink = sinkAt;
    const uint8_t* in = units.in;
    const uint8_t* const inEnd = units.inEnd;
    const bool inputEnds = units.inputEnds;
    uint64_t owed = units.outputLeft;
    UnitsStop stop = UnitsStop::Finished;
    while (owed != 0) {
        if (in == inEnd) {
            if (!inputEnds) stop = UnitsStop::NeedInput;
            break;
        }
        const ControlByteUnit unit = readControlByte<InBytes, OutBytes>(*in);
        const size_t inRoom = static_cast<size_t>(inEnd - in) - 1;
        if (inRoom < unit.inputBytes) {
            stop = inputEnds ? UnitsStop::Crossed : UnitsStop::NeedInput;
            break;
        }
        if (unit.outputBytes > owed) {
            stop = UnitsStop::Crossed;
            break;
        }
        if (!sink.fits(unit.outputBytes)) {
            stop = UnitsStop::NeedRoom;
            break;
        }
        if (unit.isRun) sink.run(in + 1, unit.count, inRoom);
        else sink.literal(in + 1, unit.count, inRoom);
        in += 1 + unit.inputBytes;
        owed -= unit.outputBytes;
    }
    units.in = in;
    units.outputLeft = owed;
    sinkAt = sink;
    return stop;
}

// Coding 2: each little-endian word w is a run of (w >> 12) + 1 words of
// value w & 0xFFF. The sink:
//   size_t singles(const uint8_t* in, size_t words)  takes any number of the
//       leading `words` (all buffered and owed) that are runs of one, as
//       suits it, and returns how many; 0 is always allowed
//   bool fits(uint64_t outputBytes)  room for a run's output (else NeedRoom)
//   void wordRun(uint16_t value, size_t count)
template <typename Sink>
inline UnitsStop walkTwelveBitWords(CodedTally& units, Sink& sinkAt) {
    Sink sink = sinkAt;
    const uint8_t* in = units.in;
    const uint8_t* const inEnd = units.inEnd;
    const bool inputEnds = units.inputEnds;
    uint64_t owed = units.outputLeft;
    UnitsStop stop = UnitsStop::Finished;
    while (owed != 0) {
        // Photo-like pictures are mostly runs of one word, which a sink may
        // take many at a time.
        const uint64_t whole = owed < static_cast<size_t>(inEnd - in) ? owed : static_cast<size_t>(inEnd - in);
        const size_t singles = sink.singles(in, static_cast<size_t>(whole / 2));
        in += 2 * singles;
        owed -= 2 * uint64_t{singles};
        if (owed == 0) break;
        const size_t inputLeft = static_cast<size_t>(inEnd - in);
        if (inputLeft < 2) {
            if (!inputEnds) stop = UnitsStop::NeedInput;
            else if (inputLeft != 0) stop = UnitsStop::Crossed;
            break;
        }
        const uint16_t word = readLe16(in);
        const size_t count = twelveBitRunWords(word);
        const uint64_t outputBytes = 2 * uint64_t{count};
        if (outputBytes > owed) {
            stop = UnitsStop::Crossed;
            break;
        }
        if (!sink.fits(outputBytes)) {
            stop = UnitsStop::NeedRoom;
            break;
        }
        sink.wordRun(static_cast<uint16_t>(word & 0x0FFF), count);
        in += 2;
        owed -= outputBytes;
    }
    units.in = in;
    units.outputLeft = owed;
    sinkAt = sink;
    return stop;
}

// The check's walk of the control-byte codings. While the longest unit
// would lie wholly in the buffer and within the output owed, no unit can
// cross either end: only the control bytes are looked at, with none of the
// walk's tests between them; the walk above takes the rest.
template <size_t InBytes, size_t OutBytes>
inline UnitsStop tallyControlByteUnits(CodedTally& units) {
    constexpr size_t kLongestIn = 1 + 128 * InBytes;
    constexpr size_t kLongestOut = 128 * OutBytes;
    if (static_cast<size_t>(units.inEnd - units.in) >= kLongestIn) {
        const uint8_t* in = units.in;
        const uint8_t* const lastSafe = units.inEnd - kLongestIn;
        uint64_t owed = units.outputLeft;
        while (in <= lastSafe && owed >= kLongestOut) {
            const ControlByteUnit unit = readControlByte<InBytes, OutBytes>(*in);
            in += 1 + unit.inputBytes;
            owed -= unit.outputBytes;
        }
        units.in = in;
        units.outputLeft = owed;
    }
    NoUnitOutput none;
    return walkControlByteUnits<InBytes, OutBytes>(units, none);
}

// The check's walk of coding 2: eight words at a time, their run lengths
// (w >> 12) summed lane by lane, in blocks whose longest runs (16 words
// each) would still fit what is owed: none of them can then cross the end.
// A lane holds the sum of 4096 of them. The walk above takes the rest.
inline UnitsStop tallyTwelveBitWords(CodedTally& units) {
    // Eight little-endian words as the lanes of one vector (GCC and clang
    // lower it to plain integer code where the target has no vector unit).
    typedef uint16_t EightWords __attribute__((vector_size(16)));
    const uint8_t* in = units.in;
    uint64_t owed = units.outputLeft;
    for (;;) {
        size_t groups = static_cast<size_t>(units.inEnd - in) / 16;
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
    units.in = in;
    units.outputLeft = owed;
    NoUnitOutput none;
    return walkTwelveBitWords(units, none);
}

}  // namespace plakt
