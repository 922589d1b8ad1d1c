#include "mbm/run_length_encode.h"

#include <cstdint>
#include <cstring>

#include "mbm/little_endian.h"
#include "mbm/run_length_encode_avx512.h"
#include "mbm/run_length_encode_ssse3.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plakt {

namespace {

// Where coded bytes go. The capacity was checked once against the worst case,
// so the writes themselves need no checks.
struct Output {
    uint8_t* start;
    uint8_t* at;
    size_t resume = 0;  // codings 3 to 6: where a literal left unfinished at the window's end starts again
    size_t used() const { return static_cast<size_t>(at - start); }
};

// A run of `count` (>= 1) equal units of `StoredBytes` bytes, 128 at most
// per control byte.
template <size_t StoredBytes>
inline void putRun(Output& out, const uint8_t* unit, size_t count) {
    while (count > 128) {
        *out.at++ = 127;
        std::memcpy(out.at, unit, StoredBytes);
        out.at += StoredBytes;
        count -= 128;
    }
    *out.at++ = static_cast<uint8_t>(count - 1);
    std::memcpy(out.at, unit, StoredBytes);
    out.at += StoredBytes;
}

// The full pieces of a run that goes on past the window: 128 units each,
// counted from its start. Returns the units left for its end to give out.
template <size_t StoredBytes>
inline size_t putFullRunPieces(Output& out, const uint8_t* unit, size_t count) {
    for (; count >= 128; count -= 128) {
        *out.at++ = 127;
        std::memcpy(out.at, unit, StoredBytes);
        out.at += StoredBytes;
    }
    return count;
}

// Copies `n` bytes with 16-byte moves, the last one ending exactly at the
// end (overlapping the one before it), and never touches a byte outside
// either stretch. A copy whose length the compiler knows to be small would
// otherwise become a string instruction that costs more to start than the
// copy itself.
inline void copyStretch(uint8_t* to, const uint8_t* from, size_t n) {
    if (n >= 16) {
        size_t k = 0;
        for (; k + 16 < n; k += 16) std::memcpy(to + k, from + k, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        uint64_t a, b;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + n - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, from, 4);
        std::memcpy(&b, from + n - 4, 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + n - 4, &b, 4);
    } else {
        for (size_t k = 0; k < n; ++k) to[k] = from[k];
    }
}

#if defined(__SSE2__)
// Four 32-bit pixels without their fourth bytes: twelve bytes, in a 16-byte
// store.
inline void storeThreeOfFour(uint8_t* to, const uint8_t* from) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    // Each half: its first pixel's three bytes, then its second's.
    const __m128i first = _mm_and_si128(pixels, _mm_set1_epi64x(0x0000000000FFFFFFll));
    const __m128i second = _mm_and_si128(pixels, _mm_set1_epi64x(0x00FFFFFF00000000ll));
    const __m128i pairs = _mm_or_si128(first, _mm_srli_epi64(second, 8));
    // The second half's six bytes moved down against the first's.
    const __m128i firstSix = _mm_and_si128(pairs, _mm_set_epi32(0, 0, 0x0000FFFF, -1));
    const __m128i bytesSixToEleven = _mm_set_epi32(0, -1, static_cast<int>(0xFFFF0000u), 0);
    const __m128i secondSix = _mm_and_si128(_mm_srli_si128(pairs, 2), bytesSixToEleven);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_or_si128(firstSix, secondSix));
}

#endif

// A literal of `count` (>= 1) units, `UnitBytes` apart in the plain data, of
// which the first `StoredBytes` are kept.
template <size_t UnitBytes, size_t StoredBytes>
inline void putLiteral(Output& out, const uint8_t* units, size_t count) {
    while (count > 0) {
        const size_t piece = count > 128 ? 128 : count;
        *out.at++ = static_cast<uint8_t>(256 - piece);
        if constexpr (UnitBytes == StoredBytes) {
            copyStretch(out.at, units, piece * UnitBytes);
            out.at += piece * UnitBytes;
            units += piece * UnitBytes;
        } else {
            // Coding 5: four pixels at a time into a 16-byte store, then
            // whole pixels, each overwriting the byte of alpha the one
            // before left. Up to four bytes land beyond the literal, which
            // the output's capacity holds (three bytes out for four in, and
            // 16 to spare) and the next write covers.
            size_t k = 0;
#if defined(__SSE2__)
            for (; k + 4 <= piece; k += 4, units += 16, out.at += 12) storeThreeOfFour(out.at, units);
#endif
            for (; k < piece; ++k, units += UnitBytes, out.at += StoredBytes)
                std::memcpy(out.at, units, UnitBytes);
        }
        count -= piece;
    }
}

#if defined(__SSE2__)
// SSE2 means an x86 processor: little-endian, as the word stores of the
// block code below take it.
static_assert(kLittleEndianHost, "SSE2 code on a big-endian host");

inline void copy16(uint8_t* to, const uint8_t* from) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
}

// Bit k: byte k of the 64 from `base` equals the byte `Distance` after it.
template <size_t Distance>
inline uint64_t bytesEqualAhead(const uint8_t* base) {
    uint64_t equal = 0;
    for (size_t k = 0; k < 64; k += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + k));
        const __m128i ahead = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + k + Distance));
        equal |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, ahead)))} << k;
    }
    return equal;
}

// The control byte of a run or literal of up to 64 units inside a block,
// and the bytes it takes out with it, by kind and length: [run << 7 |
// count]. Tables, because whether a run or a literal comes next, and how
// long it is, is what a processor cannot guess in such pictures.
template <size_t Compared>
struct SegmentCodes {
    uint8_t control[256] = {};
    uint16_t bytes[256] = {};
    constexpr SegmentCodes() {
        for (size_t count = 1; count <= 64; ++count) {
            control[count] = static_cast<uint8_t>(256 - count);
            bytes[count] = static_cast<uint16_t>(1 + count * Compared);
            control[128 | count] = static_cast<uint8_t>(count - 1);
            bytes[128 | count] = static_cast<uint16_t>(1 + Compared);
        }
    }
};

template <size_t Compared>
inline constexpr SegmentCodes<Compared> kSegmentCodes{};

// Gives out, from unit `from` of the block at `base`, each run or literal up
// to the next of `starts` (a bit for each unit after `from` where one
// starts; a run where `runStarts` has the bit too). Returns where the last
// one given out ends: the start of the one left, which may go on past the
// block.
//
// Each copies its units from where they start in whole moves (16 bytes, or
// two pixels for coding 5), of which a run keeps its unit and a literal all
// of its own: what they write past their end, at most 15 bytes, the next
// writes over, and the output's capacity holds (see putBlockOfUnits).
template <size_t UnitBytes, size_t Compared>
inline size_t putUpToLastStart(Output& out, const uint8_t* base, size_t from, uint64_t starts, uint64_t runStarts) {
    const SegmentCodes<Compared>& codes = kSegmentCodes<Compared>;
    uint8_t* at = out.at;
    unsigned start = static_cast<unsigned>(from);
    while (starts != 0) {
        const unsigned to = static_cast<unsigned>(__builtin_ctzll(starts));
        starts &= starts - 1;
        const unsigned code = static_cast<unsigned>((runStarts >> start) & 1) << 7 | (to - start);
        const uint8_t* units = base + start * UnitBytes;
        const size_t bytes = codes.bytes[code];
        *at = codes.control[code];
        if constexpr (UnitBytes == Compared) {
            copy16(at + 1, units);
            for (size_t k = 16; k + 1 < bytes; k += 16) copy16(at + 1 + k, units + k);
        } else {
            // Coding 5: a run's pixel, or a literal's first two, each
            // fourth byte written over by what comes next; longer literals
            // lose the fourth bytes four pixels at a time.
            std::memcpy(at + 1, units, 4);
            std::memcpy(at + 4, units + 4, 4);
            if (bytes > 7)
                for (size_t k = 0; k + 1 < bytes; k += 12) storeThreeOfFour(at + 1 + k, units + k / 3 * 4);
        }
        at += bytes;
        start = to;
    }
    out.at = at;
    return start;
}

// Blocks one after the other from `i`, while `roomFor(i)` says the window
// holds the next and each block gives something out (`putBlock(i)` returns
// where it stopped); returns where the last one stopped.
template <typename RoomFor, typename PutBlock>
inline size_t putBlocks(size_t i, RoomFor roomFor, PutBlock putBlock) {
    while (roomFor(i)) {
        const size_t next = putBlock(i);
        if (next == i) break;
        i = next;
    }
    return i;
}

#endif

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The byte index of the lowest zero byte of `v` (little-endian order), or 8.
inline size_t firstZeroByte(uint64_t v) {
    const uint64_t zeros = (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull;
    // Above a zero byte the borrow may mark others; the lowest mark is exact.
    return zeros == 0 ? 8 : static_cast<size_t>(__builtin_ctzll(zeros)) / 8;
}

inline size_t firstNonZeroByte(uint64_t v) { return v == 0 ? 8 : static_cast<size_t>(__builtin_ctzll(v)) / 8; }

// The AVX-512 blocks take any mixture for about twice a memcpy's time, so
// the encoders hand over to them after any run or literal shorter than this
// (the photo-like benchmark: coding 1 3.4x a memcpy handing over after 16
// bytes, 2.5x after 32). After longer ones the searches stay: stretches of
// 20 to 170 units one after the other took 12 % longer handing over after
// 32, 21 % after 64.
constexpr size_t kWideHandOver = 32;

// What one call of a coding did: the units it took from the window and the
// bytes it wrote. A coding that gives up sets the encoder's `paid` instead.
struct Taken {
    size_t units;
    size_t written;
};

Taken gaveUp(RunLengthEncoder& encoder) {
    encoder.paid = false;
    return {0, 0};
}

// A run that goes on past the window: its unit kept, its full pieces out.
template <size_t UnitBytes, size_t StoredBytes>
void keepRunOpen(RunLengthEncoder& encoder, Output& out, const uint8_t* unit, size_t count) {
    std::memcpy(encoder.runUnit, unit, UnitBytes);
    encoder.runOpen = true;
    encoder.runUnits = static_cast<uint32_t>(putFullRunPieces<StoredBytes>(out, encoder.runUnit, count));
}

// Coding 1: where a run of `value` from byte `i` ends, before `end` at most.
inline size_t byteRunEnd(const uint8_t* p, size_t i, size_t end, uint8_t value) {
#if defined(__SSE2__)
    // Sixteen bytes at a time where the processor has SSE2.
    const __m128i same16 = _mm_set1_epi8(static_cast<char>(value));
    while (i + 16 <= end) {
        const int equal =
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), same16));
        if (equal != 0xFFFF) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(~equal)));
        i += 16;
    }
#endif
    if constexpr (kLittleEndianHost) {
        // Eight bytes at a time while they lie inside.
        const uint64_t all = 0x0101010101010101ull * value;
        while (i + 8 <= end) {
            const size_t same = firstNonZeroByte(load64(p + i) ^ all);
            if (same < 8) return i + same;
            i += 8;
        }
    }
    while (i < end && p[i] == value) ++i;
    return i;
}

// Coding 1: where a literal from byte `i` ends: the first place before
// `decideEnd` where three equal bytes start, or `decideEnd`. Reads stay
// before `size`, and every place before `decideEnd` has its two bytes after
// it there.
inline size_t byteLiteralEnd(const uint8_t* p, size_t i, size_t decideEnd, size_t size) {
#if defined(__SSE2__)
    // Sixteen places at a time: a byte equal to both the next and the one after.
    while (i + 18 <= size && i < decideEnd) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 2));
        const int triples = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(a, c)));
        if (triples != 0) {
            i += static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(triples)));
            return i < decideEnd ? i : decideEnd;
        }
        i += 16;
    }
    if (i > decideEnd) i = decideEnd;
#endif
    if constexpr (kLittleEndianHost) {
        // Eight places at a time.
        while (i + 10 <= size && i < decideEnd) {
            const uint64_t a = load64(p + i);
            const size_t at = firstZeroByte((a ^ load64(p + i + 1)) | (a ^ load64(p + i + 2)));
            if (at < 8) {
                i += at;
                return i < decideEnd ? i : decideEnd;
            }
            i += 8;
        }
        if (i > decideEnd) i = decideEnd;
    }
    while (i < decideEnd && (p[i + 1] != p[i] || p[i + 2] != p[i])) ++i;
    return i;
}

#if defined(__SSE2__)
// Coding 1, 64 bytes at a time, as for the other codings' short runs and
// literals (putBlockOfUnits, whose words on the writes past the output hold
// here too): from one mask of the bytes equal to the next, every stretch of
// three or more equal bytes is a run, and what lies between is a literal.
// Gives out those that start at byte `i` and end within the 62 bytes there;
// returns the byte after the last (`i` when none ends there). The window
// holds kByteBlockReach bytes from `i`, and the scan goes on past the block.
constexpr size_t kByteBlockReach = 2 * 64 + 2;

inline size_t putBlockOfBytes(Output& out, const uint8_t* p, size_t i) {
    const uint8_t* base = p + i;
    const uint64_t equal = bytesEqualAhead<1>(base);
    // Bytes 0 to 62 have the two after them in the mask.
    constexpr uint64_t kKnown = (uint64_t{1} << 63) - 1;
    const uint64_t longEqual = equal & ((equal >> 1) | (equal << 1));  // in a stretch of three or more
    const uint64_t inRuns = longEqual | (longEqual << 1);
    const uint64_t runStarts = equal & (equal >> 1) & ~(equal << 1);
    const uint64_t inLiterals = ~inRuns;
    uint64_t starts = (runStarts | (inLiterals & ~(inLiterals << 1))) & kKnown;
    starts &= starts - 1;  // those after byte 0, itself a start
    return i + putUpToLastStart<1, 1>(out, base, 0, starts, runStarts);
}

// Blocks of bytes one after the other from byte `i`, while each gives
// something out and lies inside the window and before `decideEnd`.
__attribute__((noinline)) size_t putShortBytes(Output& out, const uint8_t* p, size_t i, size_t size,
                                               size_t decideEnd) {
    Output here = out;  // a copy the bytes written cannot alias, kept in a register
    i = putBlocks(
        i, [&](size_t at) { return at + kByteBlockReach <= size && at + 64 <= decideEnd; },
        [&](size_t at) { return putBlockOfBytes(here, p, at); });
    out = here;
    return i;
}
#endif

// Coding 1. A run starts at three equal bytes; the scan stops short of the
// last max(size / 64, 4) bytes of the data, which go out as one literal
// (the three bytes that start a run may reach into them; the literal then
// starts after the run). `size` bytes of the window from the encoder's
// place; `last`: they are all the rest.
Taken encodeBytes(RunLengthEncoder& e, const uint8_t* p, size_t size, bool last, Output out, size_t budget) {
    const uint64_t whole = e.plainBytes;
    const uint64_t margin = (whole >> 6) > 4 ? (whole >> 6) : 4;
    const uint64_t scanEndOfData = whole > margin ? whole - margin : 0;
    // The scan's end in the window's terms; past the window's end when it
    // lies beyond. In the last window it leaves at least four bytes after it.
    const uint64_t scanEndAhead = scanEndOfData > e.taken ? scanEndOfData - e.taken : 0;
    const size_t scanEnd = scanEndAhead > size ? size + 1 : static_cast<size_t>(scanEndAhead);
    const size_t runEnd = scanEnd < size ? scanEnd : size;
    // Places where a run or a literal can be decided: two bytes follow each.
    const size_t decideEnd = last || scanEnd + 2 <= size ? scanEnd : (size >= 2 ? size - 2 : 0);
    size_t i = 0;
    if (e.runOpen) {
        i = byteRunEnd(p, 0, runEnd, e.runUnit[0]);
        const size_t count = e.runUnits + i;
        if (i == runEnd && runEnd < scanEnd) {
            e.runUnits = static_cast<uint32_t>(putFullRunPieces<1>(out, e.runUnit, count));
            return out.used() > budget ? gaveUp(e) : Taken{i, out.used()};
        }
        if (count > 0) putRun<1>(out, e.runUnit, count);
        e.runOpen = false;
        e.runUnits = 0;
        if (out.used() > budget) return gaveUp(e);
    }
#if defined(__SSE2__)
    const bool wide = avx512KernelsAvailable();
#endif
    while (i < decideEnd) {
        const size_t start = i;
        const uint8_t value = p[i];
        if (p[i + 1] == value && p[i + 2] == value) {
            i = byteRunEnd(p, i + 3, runEnd, value);
            if (i == runEnd && runEnd < scanEnd) {
                keepRunOpen<1, 1>(e, out, p + start, i - start);
                return out.used() > budget ? gaveUp(e) : Taken{i, out.used()};
            }
            putRun<1>(out, p + start, i - start);
        } else {
            i = byteLiteralEnd(p, i, decideEnd, size);
            if (i == decideEnd && decideEnd < scanEnd) {
                // It goes on past what the window decides: its full pieces
                // out, the rest taken again with newer bytes.
                const size_t pieces = (i - start) / 128 * 128;
                putLiteral<1, 1>(out, p + start, pieces);
                return out.used() > budget ? gaveUp(e) : Taken{start + pieces, out.used()};
            }
            putLiteral<1, 1>(out, p + start, i - start);
        }
#if defined(__SSE2__)
        // After a short run or literal, more short ones are likely.
        if (wide) {
            if (i - start < kWideHandOver) i = putShortBytesAvx512(out.at, p, i, size, decideEnd);
        } else if (i - start < 16) {
            i = putShortBytes(out, p, i, size, decideEnd);
        }
#endif
        if (out.used() > budget) return gaveUp(e);
    }
    if (i < scanEnd) return {i, out.used()};  // the next place is decided with newer bytes
    if (!e.inTail) {
        e.inTail = true;
        const uint64_t cutoff = (whole >> 1) + (whole >> 2);
        if (e.onlyWhenItPays && e.written + out.used() + (whole - e.taken - i) > cutoff) return gaveUp(e);
    }
    // The tail: its full pieces as they come, all of it in the last window.
    const size_t pieces = last ? size - i : (size - i) / 128 * 128;
    putLiteral<1, 1>(out, p + i, pieces);
    return {i + pieces, out.used()};
}

// Coding 2: runs of one 16-bit value, each word holding its 12 bits and how
// often it repeats (1 ... 16).
inline void putTwelveBitRun(Output& out, uint16_t value, size_t count) {
    const uint16_t twelveBits = static_cast<uint16_t>(value & 0x0FFF);
    while (count > 16) {
        writeLe16(out.at, static_cast<uint16_t>(twelveBits | 0xF000));
        out.at += 2;
        count -= 16;
    }
    writeLe16(out.at, static_cast<uint16_t>(twelveBits | ((count - 1) << 12)));
    out.at += 2;
}

// The full words of a run that goes on past the window.
inline size_t putFullTwelveBitRuns(Output& out, uint16_t value, size_t count) {
    for (; count >= 16; count -= 16) {
        writeLe16(out.at, static_cast<uint16_t>((value & 0x0FFF) | 0xF000));
        out.at += 2;
    }
    return count;
}

#if defined(__SSE2__)
// Coding 2, 64 words at a time: a mask of the words that end a stretch
// (differ from the next) gives each stretch with one bit search, with no
// branch per word for a processor to guess wrong where stretches are short.
// Reads 65 words from `p`.
inline uint64_t twelveBitStretchEnds(const uint8_t* p) {
    uint64_t same = 0;
    for (size_t k = 0; k < 128; k += 32) {
        auto load = [p](size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)); };
        const __m128i low = _mm_cmpeq_epi16(load(k), load(k + 2));
        const __m128i high = _mm_cmpeq_epi16(load(k + 16), load(k + 18));
        same |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)))} << (k / 2);
    }
    return ~same;
}

// Gives out the stretches that start at word `i` and end within the 64
// words there; returns the word after the last (`i` when none ends there).
// The window holds 65 words from `i`.
inline size_t putTwelveBitBlock(Output& out, const uint8_t* p, size_t i) {
    const uint8_t* base = p + 2 * i;
    uint64_t ends = twelveBitStretchEnds(base);
    if (ends == ~uint64_t{0}) {
        // Every word a stretch of one: the words as they are, top bits cleared.
        const __m128i twelveBits = _mm_set1_epi16(0x0FFF);
        for (size_t k = 0; k < 128; k += 16) {
            const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + k));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out.at + k), _mm_and_si128(words, twelveBits));
        }
        out.at += 128;
        return i + 64;
    }
    size_t from = 0;
    while (ends != 0) {
        const size_t lastWord = static_cast<size_t>(__builtin_ctzll(ends));
        ends &= ends - 1;
        const size_t count = lastWord - from + 1;
        if (count > 16) {
            putTwelveBitRun(out, readLe16(base + 2 * from), count);
        } else {
            const uint16_t twelveBits = static_cast<uint16_t>(readLe16(base + 2 * from) & 0x0FFF);
            writeLe16(out.at, static_cast<uint16_t>(twelveBits | ((count - 1) << 12)));
            out.at += 2;
        }
        from = lastWord + 1;
    }
    return i + from;
}
#endif

Taken encodeTwelveBitWords(RunLengthEncoder& e, const uint8_t* p, size_t words, bool last, Output out) {
    size_t i = 0;
    if (e.runOpen) {
        const uint16_t value = readLe16(e.runUnit);
        while (i < words && readLe16(p + 2 * i) == value) ++i;
        const size_t count = e.runUnits + i;
        if (i == words && !last) {
            e.runUnits = static_cast<uint32_t>(putFullTwelveBitRuns(out, value, count));
            return {i, out.used()};
        }
        if (count > 0) putTwelveBitRun(out, value, count);
        e.runOpen = false;
        e.runUnits = 0;
    }
    const bool shuffles = ssse3KernelsAvailable();
    const bool wide = avx512KernelsAvailable();
    while (i < words) {
        if (wide) i = putTwelveBitBlocksAvx512(out.at, p, i, words);
        if (shuffles) {
            i = putTwelveBitGroupsSsse3(out.at, p, i, words);
        } else {
#if defined(__SSE2__)
            i = putBlocks(
                i, [words](size_t at) { return at + 65 <= words; },
                [&](size_t at) { return putTwelveBitBlock(out, p, at); });
#endif
        }
        if constexpr (kLittleEndianHost) {
            // Four words at a time while none equals the next: each is a run
            // of one, its value as it is with the top four bits cleared.
            while (i + 5 <= words) {
                const uint64_t these = load64(p + 2 * i);
                const uint64_t differ = these ^ load64(p + 2 * i + 2);
                if (((differ - 0x0001000100010001ull) & ~differ & 0x8000800080008000ull) != 0) break;
                const uint64_t coded = these & 0x0FFF0FFF0FFF0FFFull;
                std::memcpy(out.at, &coded, 8);
                out.at += 8;
                i += 4;
            }
            if (i >= words) break;
        }
        const uint16_t value = readLe16(p + 2 * i);
        const size_t start = i++;
        // Most words of a picture differ from the next: one word out at once.
        while (i < words && readLe16(p + 2 * i) == value) ++i;
        if (i == words && !last) {
            e.runOpen = true;
            writeLe16(e.runUnit, value);
            e.runUnits = static_cast<uint32_t>(putFullTwelveBitRuns(out, value, i - start));
            break;
        }
        putTwelveBitRun(out, value, i - start);
    }
    return {i, out.used()};
}

// The unit of codings 3 to 6: `UnitBytes` bytes in the plain data, of which
// the first `Compared` decide equality and are stored.
template <size_t UnitBytes, size_t Compared>
struct Unit {
    static bool same(const uint8_t* a, const uint8_t* b) {
        if constexpr (Compared == 2) {
            return readLe16(a) == readLe16(b);
        } else if constexpr (Compared == 4) {
            uint32_t x, y;
            std::memcpy(&x, a, 4);
            std::memcpy(&y, b, 4);
            return x == y;
        } else if constexpr (UnitBytes == 4 && kLittleEndianHost) {
            // Coding 5: the three low bytes of a 32-bit pixel, one compare.
            uint32_t x, y;
            std::memcpy(&x, a, 4);
            std::memcpy(&y, b, 4);
            return ((x ^ y) & 0x00FFFFFFu) == 0;
        } else {
            // Without branches between the bytes: which byte differs is
            // not predictable in a picture.
            return ((readLe16(a) ^ readLe16(b)) | (a[2] ^ b[2])) == 0;
        }
    }
};

// Where a literal from unit `i` meets the first unit equal to the next, as
// far as eight bytes at a time can tell: 16-bit words four at a time, 32-bit
// pixels two at a time (coding 5 comparing three bytes of each). Returns a
// unit at or before that place; the caller's loop finishes the search.
template <size_t UnitBytes, size_t Compared>
inline size_t literalEnd(const uint8_t* p, size_t i, size_t units) {
#if defined(__SSE2__)
    // Sixteen bytes beside the sixteen one unit on, where the processor has
    // SSE2: 8 words, 5 pixels of three bytes or 4 of four at once. A unit
    // equals the next where all its compared bytes do.
    {
        constexpr size_t kLanes = 16 / UnitBytes;
        constexpr unsigned kFirstBytes = UnitBytes == 2 ? 0x5555u : UnitBytes == 3 ? 0x1249u : 0x1111u;
        const size_t size = units * UnitBytes;
        while ((i + 1) * UnitBytes + 16 <= size) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * UnitBytes));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + (i + 1) * UnitBytes));
            const unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, next)));
            unsigned whole = equal;
            for (size_t b = 1; b < Compared; ++b) whole &= equal >> b;
            whole &= kFirstBytes;
            if (whole != 0) return i + static_cast<size_t>(__builtin_ctz(whole)) / UnitBytes;
            i += kLanes;
        }
    }
#endif
    if constexpr (kLittleEndianHost && (UnitBytes == 2 || UnitBytes == 4)) {
        constexpr size_t kLanes = 8 / UnitBytes;
        constexpr uint64_t kOnes = UnitBytes == 2 ? 0x0001000100010001ull : 0x0000000100000001ull;
        constexpr uint64_t kHigh = UnitBytes == 2 ? 0x8000800080008000ull : 0x8000000080000000ull;
        constexpr uint64_t kCompared = Compared == 3 ? 0x00FFFFFF00FFFFFFull : ~uint64_t{0};
        while (i + 1 + kLanes <= units) {
            const uint64_t differ = (load64(p + i * UnitBytes) ^ load64(p + (i + 1) * UnitBytes)) & kCompared;
            // Compared == 3: a lane whose three low bytes agree is zero.
            const uint64_t zeros = (differ - kOnes) & ~differ & kHigh;
            if (zeros != 0) return i + static_cast<size_t>(__builtin_ctzll(zeros)) / (8 * UnitBytes);
            i += kLanes;
        }
    }
    (void)p;
    (void)units;
    return i;
}

// The literal of codings 3 to 6 that starts at unit `start` (which differs
// from the next): it stops where the unit after it equals the next one, so
// that a run can start there. Returns the unit after it. When no two units
// meet before the end of a window that is not the last, the literal goes on
// past it: its full pieces go out, `out.resume` is where the rest starts,
// and it returns `units`. Kept out of the run loop, whose few registers then
// stay its own.
template <size_t UnitBytes, size_t Compared>
__attribute__((noinline)) size_t putUnitLiteral(Output& out, const uint8_t* p, size_t start, size_t units, bool last) {
    using U = Unit<UnitBytes, Compared>;
    auto at = [p](size_t index) { return p + index * UnitBytes; };
    size_t i = literalEnd<UnitBytes, Compared>(p, start + 1, units);
    while (i + 1 < units && !U::same(at(i + 1), at(i))) ++i;
    if (i + 1 == units) {
        if (!last) {
            const size_t pieces = (i - start) / 128 * 128;
            putLiteral<UnitBytes, Compared>(out, at(start), pieces);
            out.resume = start + pieces;
            return units;
        }
        // 16-bit words: the scan stops before the last word, which the tail
        // takes. Pixels: the literal runs on to the last pixel.
        if (UnitBytes != 2) i = units;
    }
    putLiteral<UnitBytes, Compared>(out, at(start), i - start);
    return i;
}

#if defined(__SSE2__)
// Short runs and literals, a block of units at a time. One mask marks, for
// each unit, whether it equals the next; from it the place where every run
// and literal of the block starts is found at once, and each is given out
// without a compare per unit and without a branch that depends on the
// picture. Dithered and noisy pictures, and those drawn at twice their size,
// are made of little else.
//
// A block is 64 units, a bit each in the masks.
template <size_t UnitBytes>
struct UnitBlock {
    static constexpr size_t kUnits = 64;
    static constexpr size_t kBytes = kUnits * UnitBytes;  // 128, 192 or 256
    // Pairs of units from the block's start: the first unit of each.
    static constexpr uint64_t kPairFirsts = 0x5555555555555555ull;
    // The reads reach this far from the block's start: a unit past it for
    // the compares, 16 bytes past its last byte for a copy.
    static constexpr size_t kReach = kBytes + 16;
};

// Bits 0, 3, 6, ... 63 of `x` packed together as bits 0 to 21.
inline uint64_t everyThirdBit(uint64_t x) {
    x &= 0x9249249249249249ull;
    x = (x | x >> 2) & 0x30C30C30C30C30C3ull;
    x = (x | x >> 4) & 0xF00F00F00F00F00Full;
    x = (x | x >> 8) & 0x00FF0000FF0000FFull;
    x = (x | x >> 16) & 0xFFFF00000000FFFFull;
    return (x | x >> 32) & 0x3FFFFFull;
}

// The compares of the 64 units from `base`, a bit each (units equal to the
// next): words, and pixels by their first `Compared` bytes. Units of three
// bytes lie across the lanes of a compare: their bytes are compared with
// those three on, and a unit equals the next where its three bytes all do,
// which every third bit of the byte masks tells.
template <size_t UnitBytes, size_t Compared>
inline uint64_t unitsEqualAhead(const uint8_t* base) {
    auto load = [base](size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at)); };
    uint64_t equal = 0;
    if constexpr (UnitBytes == 2) {
        for (size_t k = 0; k < 128; k += 32) {
            const __m128i low = _mm_cmpeq_epi16(load(k), load(k + 2));
            const __m128i high = _mm_cmpeq_epi16(load(k + 16), load(k + 18));
            equal |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)))} << (k / 2);
        }
    } else if constexpr (UnitBytes == 3) {
        // Units 0 to 21 start at bytes 0, 3, ... 63 of the first 64; 22 to
        // 42 at bytes 2, 5, ... 62 of the next; 43 to 63 at bytes 1, 4, ...
        // 61 of the last.
        const uint64_t first = bytesEqualAhead<3>(base);
        const uint64_t second = bytesEqualAhead<3>(base + 64);
        const uint64_t third = bytesEqualAhead<3>(base + 128);
        const uint64_t firstUnits = first & (first >> 1 | second << 63) & (first >> 2 | second << 62);
        const uint64_t secondUnits = second & (second >> 1 | third << 63) & (second >> 2 | third << 62);
        const uint64_t thirdUnits = third & (third >> 1) & (third >> 2);
        equal = everyThirdBit(firstUnits) | everyThirdBit(secondUnits >> 2) << 22 |
                everyThirdBit(thirdUnits >> 1) << 43;
    } else {
        const __m128i kept = _mm_set1_epi32(Compared == 3 ? 0x00FFFFFF : -1);
        auto same = [&](size_t at) {
            return _mm_cmpeq_epi32(_mm_and_si128(load(at), kept), _mm_and_si128(load(at + 4), kept));
        };
        for (size_t k = 0; k < 256; k += 64) {
            const __m128i first = _mm_packs_epi32(same(k), same(k + 16));
            const __m128i second = _mm_packs_epi32(same(k + 32), same(k + 48));
            equal |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_packs_epi16(first, second)))} << (k / 4);
        }
    }
    return equal;
}

// A run of `count` units (2 ... 64) inside a block: its control byte and
// unit, in one store where the unit is three bytes.
template <size_t Compared>
inline void putShortRun(Output& out, const uint8_t* unit, size_t count) {
    if constexpr (Compared == 3) {
        uint32_t word;
        std::memcpy(&word, unit, 4);  // the fourth byte, the next unit's or alpha, shifted out
        word = (word << 8) | static_cast<uint32_t>(count - 1);
        std::memcpy(out.at, &word, 4);
        out.at += 4;
    } else {
        *out.at = static_cast<uint8_t>(count - 1);
        std::memcpy(out.at + 1, unit, Compared);
        out.at += 1 + Compared;
    }
}

// Gives out the runs and literals that start at unit `i` and end inside the
// block there; the first one that may go on past it is left to the caller.
// Returns the unit after the last one given out (`i` when there is none).
// The window holds UnitBlock::kReach bytes from unit `i`.
//
// A run starts at a unit equal to the next where the unit before is not; a
// literal at a unit in no run (neither it nor the one before equals its
// next) where the unit before is in one; unit `i` starts one. Runs of two
// back to back from the block's start go out one store each.
//
// The writes reach at most 16 bytes past the output given out. That stays
// inside the output's capacity: everything coded so far takes at most the
// plain bytes it came from, plus a control byte for every 128 units and a
// few more, and at least kReach plain bytes of the window are still to come.
template <size_t UnitBytes, size_t Compared>
inline size_t putBlockOfUnits(Output& out, const uint8_t* p, size_t i) {
    using Block = UnitBlock<UnitBytes>;
    const uint8_t* base = p + i * UnitBytes;
    const uint64_t equal = unitsEqualAhead<UnitBytes, Compared>(base);

    const uint64_t notPairs = equal ^ Block::kPairFirsts;
    const size_t pairs = notPairs == 0 ? Block::kUnits / 2 : static_cast<size_t>(__builtin_ctzll(notPairs)) / 2;
    for (size_t k = 0; k < pairs; ++k) putShortRun<Compared>(out, base + 2 * k * UnitBytes, 2);
    size_t from = 2 * pairs;
    if (from >= Block::kUnits) return i + from;

    const uint64_t runStarts = equal & ~(equal << 1);
    const uint64_t inLiterals = ~equal & ~(equal << 1);
    uint64_t starts = runStarts | (inLiterals & ~(inLiterals << 1));
    starts &= ~uint64_t{0} << from << 1;  // those after `from`, itself a start
    if (starts == 0) return i + from;
    // Where the runs and literals given out are all runs (as in pictures of
    // flat colours), a loop for runs alone.
    const uint64_t lastStart = uint64_t{1} << (63 - __builtin_clzll(starts));
    const uint64_t given = (starts ^ lastStart) | (uint64_t{1} << from);
    if ((given & ~runStarts) == 0) {
        while (starts != 0) {
            const size_t to = static_cast<size_t>(__builtin_ctzll(starts));
            starts &= starts - 1;
            putShortRun<Compared>(out, base + from * UnitBytes, to - from);
            from = to;
        }
        return i + from;
    }
    return i + putUpToLastStart<UnitBytes, Compared>(out, base, from, starts, runStarts);
}

// Blocks of units one after the other from unit `i` (putBlocks); returns
// the unit after the last run or literal given out.
template <size_t UnitBytes, size_t Compared>
__attribute__((noinline)) size_t putShortRunsAndLiterals(Output& out, const uint8_t* p, size_t i, size_t units) {
    if (avx512KernelsAvailable()) return putShortUnitsAvx512<UnitBytes, Compared>(out.at, p, i, units);
    // A copy of the caller's output, which the bytes written cannot alias,
    // so that its place stays in a register.
    Output here = out;
    i = putBlocks(
        i, [units](size_t at) { return at * UnitBytes + UnitBlock<UnitBytes>::kReach <= units * UnitBytes; },
        [&](size_t at) { return putBlockOfUnits<UnitBytes, Compared>(here, p, at); });
    out = here;
    return i;
}
#endif

// Codings 3 to 6. A run starts at two equal units. `units` whole units of
// the window from the encoder's place; `last`: they are all the rest.
template <size_t UnitBytes, size_t Compared>
Taken encodeUnits(RunLengthEncoder& e, const uint8_t* p, size_t units, bool last, Output out, size_t budget) {
    using U = Unit<UnitBytes, Compared>;
    auto at = [p](size_t index) { return p + index * UnitBytes; };
    size_t i = 0;
    if (e.runOpen) {
        while (i < units && U::same(at(i), e.runUnit)) ++i;
        const size_t count = e.runUnits + i;
        if (i == units && !last) {
            e.runUnits = static_cast<uint32_t>(putFullRunPieces<Compared>(out, e.runUnit, count));
            return out.used() > budget ? gaveUp(e) : Taken{i, out.used()};
        }
        if (count > 0) putRun<Compared>(out, e.runUnit, count);
        e.runOpen = false;
        e.runUnits = 0;
        if (out.used() > budget) return gaveUp(e);
    }
#if defined(__SSE2__)
    const bool wide = avx512KernelsAvailable();
#endif
    while (i + 1 < units) {
        const size_t start = i++;
        if (U::same(at(i), at(start))) {
            do ++i;
            while (i < units && U::same(at(i), at(start)));
            if (i == units && !last) {
                keepRunOpen<UnitBytes, Compared>(e, out, at(start), i - start);
                return out.used() > budget ? gaveUp(e) : Taken{i, out.used()};
            }
            putRun<Compared>(out, at(start), i - start);
#if defined(__SSE2__)
            // Runs of two: a picture drawn at twice its size, or short
            // stretches of all kinds, which the blocks take without guessing.
            if (wide ? i - start < kWideHandOver : i - start == 2)
                i = putShortRunsAndLiterals<UnitBytes, Compared>(out, p, i, units);
#endif
        } else {
            i = putUnitLiteral<UnitBytes, Compared>(out, p, start, units, last);
#if defined(__SSE2__)
            if (i - start < (wide ? kWideHandOver : 8))
                i = putShortRunsAndLiterals<UnitBytes, Compared>(out, p, i, units);
#endif
        }
        if (out.used() > budget) return gaveUp(e);
    }
    // Not the last window: the unit left (or the literal's rest) is decided
    // with newer ones.
    if (!last) return {i < units ? i : out.resume, out.used()};
    if (i < units) putLiteral<UnitBytes, Compared>(out, at(i), units - i);
    if (out.used() > budget) return gaveUp(e);
    return {units, out.used()};
}

}  // namespace

uint64_t encodedCapacity(uint64_t plainBytes) {
    // A control byte for every 128 units at worst, and the few of a short
    // tail or of a run carried from the window before.
    return plainBytes + plainBytes / 128 + 16;
}

uint32_t plainUnitBytes(int32_t coding) {
    switch (coding) {
        case 1: return 1;
        case 2: case 3: return 2;
        case 4: return 3;
        case 5: case 6: return 4;
        default: return 0;
    }
}

ReaderStatus startRunLength(RunLengthEncoder& encoder, int32_t coding, uint64_t plainBytes, bool onlyWhenItPays) {
    encoder = RunLengthEncoder{};
    const uint32_t unit = plainUnitBytes(coding);
    if (unit == 0 || plainBytes % unit != 0) {
        encoder.paid = false;
        return kStatusBadArgument;
    }
    encoder.coding = coding;
    encoder.plainBytes = plainBytes;
    encoder.onlyWhenItPays = onlyWhenItPays;
    return kStatusOk;
}

size_t encodeRunLengthPiece(RunLengthEncoder& encoder, const uint8_t* window, size_t windowBytes, uint8_t* out,
                            size_t& written) {
    written = 0;
    const uint32_t unit = plainUnitBytes(encoder.coding);
    if (unit == 0 || !encoder.paid || encoder.taken >= encoder.plainBytes) return 0;
    const uint64_t rest = encoder.plainBytes - encoder.taken;
    const bool last = windowBytes >= rest;
    const size_t bytes = last ? static_cast<size_t>(rest) : windowBytes;
    // What the output may grow by before coding stops paying.
    size_t budget = SIZE_MAX;
    if (encoder.onlyWhenItPays && encoder.coding != 2) {
        const uint64_t whole = encoder.plainBytes;
        const uint64_t cutoff = encoder.coding == 1 ? (whole >> 1) + (whole >> 2) : whole * 7 / 8;
        const uint64_t left = cutoff > encoder.written ? cutoff - encoder.written : 0;
        budget = left < SIZE_MAX ? static_cast<size_t>(left) : SIZE_MAX;
    }
    const Output start{out, out};
    Taken taken;
    switch (encoder.coding) {
        case 1: taken = encodeBytes(encoder, window, bytes, last, start, budget); break;
        case 2: taken = encodeTwelveBitWords(encoder, window, bytes / 2, last, start); break;
        case 3: taken = encodeUnits<2, 2>(encoder, window, bytes / 2, last, start, budget); break;
        case 4: taken = encodeUnits<3, 3>(encoder, window, bytes / 3, last, start, budget); break;
        case 5: taken = encodeUnits<4, 3>(encoder, window, bytes / 4, last, start, budget); break;
        default: taken = encodeUnits<4, 4>(encoder, window, bytes / 4, last, start, budget); break;
    }
    if (!encoder.paid) return 0;
    const size_t took = taken.units * unit;
    encoder.taken += took;
    encoder.written += taken.written;
    written = taken.written;
    return took;
}

EncodeResult encodeRunLength(int32_t coding, const uint8_t* plain, size_t plainBytes, bool onlyWhenItPays,
                             uint8_t* out, size_t outCapacity) {
    EncodeResult result;
    RunLengthEncoder encoder;
    if (outCapacity < encodedCapacity(plainBytes) ||
        startRunLength(encoder, coding, plainBytes, onlyWhenItPays) != kStatusOk) {
        result.status = kStatusBadArgument;
        result.paid = false;
        return result;
    }
    size_t written = 0;
    encodeRunLengthPiece(encoder, plain, plainBytes, out, written);
    result.paid = encoder.paid;
    result.written = written;
    return result;
}

}  // namespace plakt
