// Built with AVX-512 enabled (see CMakeLists.txt) on 64-bit x86 processors;
// called only when avx512KernelsAvailable(). Everything here is either in an
// unnamed namespace or an entry declared in the header: no inline function
// shared with other files may be compiled here, since the linker could keep
// this file's copy, with instructions the processor may lack, for every
// caller.
//
// A block of 64 units is coded without a step per run or literal. Laid out
// one after the other, each unit as a record of the control byte a run or
// literal starting there would take and then its stored bytes, the block's
// coded bytes are a selection of the records' bytes, in order: the control
// byte of each unit that starts a run or literal, and the stored bytes of
// those that start one or lie in a literal. One mask says which; a
// compress instruction keeps them, 64 bytes at a time.
#include "mbm/run_length_encode_avx512.h"

#if defined(__AVX512VBMI2__)
#include <immintrin.h>
#endif

namespace plakt {

#if defined(__AVX512VBMI2__) && defined(__AVX512BW__) && defined(__AVX512VBMI__) && defined(__POPCNT__)

namespace {

// Where each byte of the records of a block's 64 units comes from, in the
// 64-byte pieces the compress takes: 1 + Compared pieces.
template <size_t UnitBytes, size_t Compared>
struct RecordLayout {
    static constexpr size_t kRecordBytes = 1 + Compared;
    static constexpr size_t kPieces = kRecordBytes;
    // Byte k of piece n: 0 to 63 for the control byte of that unit; 64 and
    // up for a stored byte, 64 + its place in the 64 bytes loaded from the
    // piece's first unit.
    alignas(64) uint8_t pick[kPieces][64] = {};
    alignas(64) uint8_t unitOf[kPieces][64] = {};  // the unit each byte is of
    alignas(64) uint8_t part[kPieces][64] = {};    // 1: a control byte; 2: a stored byte
    size_t firstUnit[kPieces] = {};
    size_t highestPick = 0;
    constexpr RecordLayout() {
        for (size_t piece = 0; piece < kPieces; ++piece) {
            firstUnit[piece] = 64 * piece / kRecordBytes;
            for (size_t k = 0; k < 64; ++k) {
                const size_t unit = (64 * piece + k) / kRecordBytes;
                const size_t field = (64 * piece + k) % kRecordBytes;
                const size_t from = field == 0 ? unit : 64 + (unit - firstUnit[piece]) * UnitBytes + field - 1;
                pick[piece][k] = static_cast<uint8_t>(from);
                unitOf[piece][k] = static_cast<uint8_t>(unit);
                part[piece][k] = static_cast<uint8_t>(field == 0 ? 1 : 2);
                highestPick = from > highestPick ? from : highestPick;
            }
        }
    }
};

template <size_t UnitBytes, size_t Compared>
inline constexpr RecordLayout<UnitBytes, Compared> kLayout{};

// A piece's stored bytes come from one 64-byte load.
static_assert(kLayout<2, 2>.highestPick < 128 && kLayout<3, 3>.highestPick < 128 && kLayout<4, 3>.highestPick < 128 &&
              kLayout<4, 4>.highestPick < 128 && kLayout<1, 1>.highestPick < 128);

struct LaneTables {
    alignas(64) uint8_t lanes[64] = {};     // 0 ... 63
    alignas(64) uint8_t nextLane[64] = {};  // 1 ... 64
    // Three-byte units 0 ... 15 of a load into the low bytes of 32-bit lanes.
    alignas(64) uint8_t spreadThrees[64] = {};
    constexpr LaneTables() {
        for (size_t k = 0; k < 64; ++k) {
            lanes[k] = static_cast<uint8_t>(k);
            nextLane[k] = static_cast<uint8_t>(k + 1);
            spreadThrees[k] = static_cast<uint8_t>(k % 4 == 3 ? 0 : k / 4 * 3 + k % 4);
        }
    }
};

constexpr LaneTables kLanes{};

inline __m512i load64(const void* p) { return _mm512_loadu_si512(p); }

// Byte k of the result: byte idx[k] of `bytes` (its low six bits). The
// zeroing form, with every lane kept: GCC 12's plain one starts from an
// undefined vector and warns about it.
inline __m512i permuteBytes(__m512i idx, __m512i bytes) {
    return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, idx, bytes);
}

// Bit k: unit k of the 64 from `base` equals the next, by its first
// `Compared` bytes.
template <size_t UnitBytes, size_t Compared>
inline uint64_t unitsEqualAhead(const uint8_t* base) {
    if constexpr (UnitBytes == 1) {
        return _mm512_cmpeq_epi8_mask(load64(base), load64(base + 1));
    } else if constexpr (UnitBytes == 2) {
        return uint64_t{_mm512_cmpeq_epi16_mask(load64(base), load64(base + 2))} |
               uint64_t{_mm512_cmpeq_epi16_mask(load64(base + 64), load64(base + 66))} << 32;
    } else {
        uint64_t equal = 0;
        for (size_t k = 0; k < 4; ++k) {
            uint64_t same;
            if constexpr (UnitBytes == 3) {
                // Sixteen units each in a 32-bit lane, its fourth byte zero,
                // beside the sixteen one unit on.
                const __m512i spread = load64(kLanes.spreadThrees);
                constexpr __mmask64 kThreeOfFour = 0x7777777777777777ull;
                const __m512i here = _mm512_maskz_permutexvar_epi8(kThreeOfFour, spread, load64(base + 48 * k));
                const __m512i next = _mm512_maskz_permutexvar_epi8(kThreeOfFour, spread, load64(base + 48 * k + 3));
                same = _mm512_cmpeq_epi32_mask(here, next);
            } else if constexpr (Compared == 3) {
                const __m512i differ = _mm512_xor_si512(load64(base + 64 * k), load64(base + 64 * k + 4));
                same = _mm512_testn_epi32_mask(differ, _mm512_set1_epi32(0x00FFFFFF));
            } else {
                same = _mm512_cmpeq_epi32_mask(load64(base + 64 * k), load64(base + 64 * k + 4));
            }
            equal |= same << (16 * k);
        }
        return equal;
    }
}

// The units of a block that start a run or a literal, of those the runs,
// and those in literals: bit k for unit k. With `equal`, the block's
// equality mask, it carries what the next block's edge depends on.
struct BlockStarts {
    uint64_t starts;
    uint64_t runStarts;
    uint64_t inLiterals;
    uint64_t equal;
};

// Where a run or literal starts before the first block: as if its units
// were in no literal and differed from the first block's, so that the
// first block's first unit starts one.
constexpr BlockStarts kNothingBefore{0, 0, 0, 0};

// The starts of the block whose equality mask is `here`, with the block
// before (`before`) and the mask of the block after it (`after`), so that
// runs and literals across the blocks' edges are found as they are.
//
// Coding 1: a run is three or more equal bytes. It starts at a byte equal
// to the two after it where the byte before differs; a literal starts at a
// byte in no run where the byte before is in one.
inline BlockStarts byteStarts(const BlockStarts& before, uint64_t here, uint64_t after) {
    const uint64_t equalOneOn = here >> 1 | after << 63;
    const uint64_t equalOneBack = here << 1 | before.equal >> 63;
    const uint64_t threes = here & equalOneOn;  // bytes equal to the two after them
    // The threes of the block before that reach into this one: its bytes 62
    // and 63.
    const uint64_t threeAt63 = before.equal >> 63 & here & 1;
    const uint64_t threeAt62 = before.equal >> 62 & before.equal >> 63 & 1;
    const uint64_t inRuns = threes | threes << 1 | threes << 2 | threeAt62 | threeAt63 | threeAt63 << 1;
    const uint64_t runStarts = threes & ~equalOneBack;
    const uint64_t inLiterals = ~inRuns;
    const uint64_t literalStarts = inLiterals & ~(inLiterals << 1 | before.inLiterals >> 63);
    return {runStarts | literalStarts, runStarts, inLiterals, here};
}

// Codings 3 to 6: a run is two or more equal units. It starts at a unit
// equal to the next where the unit before is not; a literal at a unit in no
// run where the unit before is in one.
inline BlockStarts unitStarts(const BlockStarts& before, uint64_t here) {
    const uint64_t equalOneBack = here << 1 | before.equal >> 63;
    const uint64_t runStarts = here & ~equalOneBack;
    const uint64_t inLiterals = ~here & ~equalOneBack;
    const uint64_t literalStarts = inLiterals & ~(inLiterals << 1 | before.inLiterals >> 63);
    return {runStarts | literalStarts, runStarts, inLiterals, here};
}

template <size_t UnitBytes>
inline BlockStarts startsOf(const BlockStarts& before, uint64_t here, uint64_t after) {
    if constexpr (UnitBytes == 1) return byteStarts(before, here, after);
    (void)after;
    return unitStarts(before, here);
}

// Gives out a block's runs and literals: the control bytes of the units in
// `keepControl` (those of `starts` given out) and the stored bytes of those
// in `keepStored`. Each start's run or literal ends at the next start, the
// last one's at `lastEnd` (a unit of the next block, 64 and up). A run of n
// units takes the control byte n - 1; a literal 256 - n.
//
// Reads 64 bytes past the block at most; writes 64 bytes past what it gives
// out at most. A block has 43 starts at most (a literal of one and a run of
// two, over and over), so the packed starts leave room for `lastEnd`.
template <size_t UnitBytes, size_t Compared>
inline void putRecords(uint8_t*& out, const uint8_t* base, uint64_t starts, uint64_t runStarts, uint64_t keepControl,
                       uint64_t keepStored, size_t lastEnd) {
    // Each start's end: the starts' places packed together, `lastEnd` after
    // them, each one's neighbour taken and put back in place.
    const __m512i lanes = load64(kLanes.lanes);
    const __m512i packed = _mm512_mask_compress_epi8(_mm512_set1_epi8(static_cast<char>(lastEnd)), starts, lanes);
    const __m512i end = _mm512_maskz_expand_epi8(starts, permuteBytes(load64(kLanes.nextLane), packed));
    // Literal: start - end, mod 256. Run: end - start - 1, or end + ~start.
    const __m512i control = _mm512_mask_add_epi8(_mm512_sub_epi8(lanes, end), runStarts, end,
                                                 _mm512_xor_si512(lanes, _mm512_set1_epi8(-1)));
    // Of each unit: 1 to keep its control byte, 2 its stored bytes.
    const __m512i keep = _mm512_or_si512(_mm512_maskz_mov_epi8(keepControl, _mm512_set1_epi8(1)),
                                         _mm512_maskz_mov_epi8(keepStored, _mm512_set1_epi8(2)));

    const RecordLayout<UnitBytes, Compared>& layout = kLayout<UnitBytes, Compared>;
    uint8_t* at = out;
    for (size_t piece = 0; piece < layout.kPieces; ++piece) {
        const __m512i stored = load64(base + layout.firstUnit[piece] * UnitBytes);
        const __m512i records = _mm512_permutex2var_epi8(control, load64(layout.pick[piece]), stored);
        const __m512i keepOfByte = permuteBytes(load64(layout.unitOf[piece]), keep);
        const __mmask64 kept = _mm512_test_epi8_mask(keepOfByte, load64(layout.part[piece]));
        _mm512_storeu_si512(at, _mm512_maskz_compress_epi8(kept, records));
        at += __builtin_popcountll(kept);
    }
    out = at;
}

// Blocks of 64 units from unit `i`, where a run or literal starts, one
// after the other at fixed places: a block's starts come from its mask and
// the masks beside it, and it is given out whole once the next block's
// first start is known, so no block waits for the one before to find where
// it stops. The run or literal that goes on past a block goes on in the
// next; where one goes on past the next as well, or the window ends, the
// last block gives out what ends before its last start, and that start is
// returned.
//
// A block's starts are known when the masks of the next block, and so 64
// units past it plus 64 bytes more, lie in the window (`units` of them)
// and it ends at `blockEnd` at most.
template <size_t UnitBytes, size_t Compared>
size_t putBlocks(uint8_t*& out, const uint8_t* p, size_t i, size_t units, size_t blockEnd) {
    constexpr size_t kMaskReach = 64 * UnitBytes + 64;
    auto startsKnown = [units, blockEnd](size_t block) {
        return block + 64 <= blockEnd && (block + 64) * UnitBytes + kMaskReach <= units * UnitBytes;
    };
    if (!startsKnown(i)) return i;
    auto maskAt = [p](size_t block) { return unitsEqualAhead<UnitBytes, Compared>(p + block * UnitBytes); };
    uint8_t* at = out;
    uint64_t next = maskAt(i + 64);
    BlockStarts here = startsOf<UnitBytes>(kNothingBefore, maskAt(i), next);
    while (startsKnown(i + 64)) {
        const uint64_t after = maskAt(i + 128);
        const BlockStarts following = startsOf<UnitBytes>(here, next, after);
        if (following.starts == 0) break;
        const size_t lastEnd = 64 + static_cast<size_t>(__builtin_ctzll(following.starts));
        putRecords<UnitBytes, Compared>(at, p + i * UnitBytes, here.starts, here.runStarts, here.starts,
                                        here.starts | here.inLiterals, lastEnd);
        here = following;
        next = after;
        i += 64;
    }
    // The last block: what ends before its last start.
    const size_t lastStart = static_cast<size_t>(63 - __builtin_clzll(here.starts));
    if (lastStart == 0) {
        out = at;
        return i;
    }
    const uint64_t given = (uint64_t{1} << lastStart) - 1;
    putRecords<UnitBytes, Compared>(at, p + i * UnitBytes, here.starts, here.runStarts, here.starts & given,
                                    (here.starts | here.inLiterals) & given, 0);
    out = at;
    return i + lastStart;
}

struct WordLanes {
    alignas(64) int16_t lanes[32] = {};       // 0 ... 31
    alignas(64) int16_t laneBefore[32] = {};  // 32 (the first of the second vector), then 0 ... 30
    constexpr WordLanes() {
        for (size_t k = 0; k < 32; ++k) {
            lanes[k] = static_cast<int16_t>(k);
            laneBefore[k] = static_cast<int16_t>(k == 0 ? 32 : k - 1);
        }
    }
};

constexpr WordLanes kWordLanes{};

}  // namespace

// Coding 2: each stretch is one word out, written at its end, so a block's
// words need no records: the words that end a stretch packed together,
// each with the length from the end before it.
size_t putTwelveBitBlocksAvx512(uint8_t*& out, const uint8_t* p, size_t i, size_t words) {
    const __m512i lanes = load64(kWordLanes.lanes);
    const __m512i laneBefore = load64(kWordLanes.laneBefore);
    const __m512i twelveBits = _mm512_set1_epi16(0x0FFF);
    const __m512i longest = _mm512_set1_epi16(16);
    // Where the last stretch before the block ended, counted from the
    // block's start: the first block starts one.
    int lastEnd = -1;
    uint8_t* at = out;
    for (; i + 33 <= words; i += 32) {
        const __m512i here = load64(p + 2 * i);
        const uint32_t ends = ~static_cast<uint32_t>(_mm512_cmpeq_epi16_mask(here, load64(p + 2 * i + 2)));
        if (ends == 0) break;  // a stretch of more than 32 words
        const unsigned count = static_cast<unsigned>(__builtin_popcount(ends));
        const __m512i endAt = _mm512_maskz_compress_epi16(ends, lanes);
        const __m512i endBefore =
            _mm512_permutex2var_epi16(endAt, laneBefore, _mm512_set1_epi16(static_cast<int16_t>(lastEnd)));
        const __m512i length = _mm512_sub_epi16(endAt, endBefore);
        const __mmask32 packed = static_cast<__mmask32>((uint64_t{1} << count) - 1);
        // A longer stretch is left to the caller, from where it starts.
        if (_mm512_mask_cmpgt_epi16_mask(packed, length, longest) != 0) break;
        const __m512i values = _mm512_and_si512(_mm512_maskz_compress_epi16(ends, here), twelveBits);
        const __m512i repeats = _mm512_slli_epi16(_mm512_sub_epi16(length, _mm512_set1_epi16(1)), 12);
        _mm512_storeu_si512(at, _mm512_or_si512(values, repeats));
        at += 2 * count;
        lastEnd = 31 - __builtin_clz(ends) - 32;
    }
    out = at;
    return static_cast<size_t>(static_cast<ptrdiff_t>(i) + lastEnd + 1);
}

size_t putShortBytesAvx512(uint8_t*& out, const uint8_t* p, size_t i, size_t size, size_t decideEnd) {
    return putBlocks<1, 1>(out, p, i, size, decideEnd);
}

template <size_t UnitBytes, size_t Compared>
size_t putShortUnitsAvx512(uint8_t*& out, const uint8_t* p, size_t i, size_t units) {
    return putBlocks<UnitBytes, Compared>(out, p, i, units, units);
}

#else

size_t putTwelveBitBlocksAvx512(uint8_t*&, const uint8_t*, size_t i, size_t) { return i; }

size_t putShortBytesAvx512(uint8_t*&, const uint8_t*, size_t i, size_t, size_t) { return i; }

template <size_t UnitBytes, size_t Compared>
size_t putShortUnitsAvx512(uint8_t*&, const uint8_t*, size_t i, size_t) {
    return i;
}

#endif

template size_t putShortUnitsAvx512<2, 2>(uint8_t*&, const uint8_t*, size_t, size_t);
template size_t putShortUnitsAvx512<3, 3>(uint8_t*&, const uint8_t*, size_t, size_t);
template size_t putShortUnitsAvx512<4, 3>(uint8_t*&, const uint8_t*, size_t, size_t);
template size_t putShortUnitsAvx512<4, 4>(uint8_t*&, const uint8_t*, size_t, size_t);

}  // namespace plakt
