#include "mbm/run_length_encode.h"

#include <cstring>

#include "mbm/little_endian.h"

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
            // Coding 5: whole pixels moved, each overwriting the byte of
            // alpha the one before left. The last leaves one byte beyond the
            // literal, which the output's capacity holds (three bytes out
            // for four in) and the next write covers.
            for (size_t k = 0; k < piece; ++k, units += UnitBytes, out.at += StoredBytes)
                std::memcpy(out.at, units, UnitBytes);
        }
        count -= piece;
    }
}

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

EncodeResult finished(const Output& out, bool paid) {
    EncodeResult result;
    result.paid = paid;
    result.written = paid ? out.used() : 0;
    return result;
}

// Coding 1. A run starts at three equal bytes; the scan stops short of the
// last max(size / 64, 4) bytes, which go out as one literal.
EncodeResult encodeBytes(const uint8_t* p, size_t size, bool onlyWhenItPays, Output out) {
    const size_t margin = (size >> 6) > 4 ? (size >> 6) : 4;
    const size_t scanEnd = size > margin ? size - margin : 0;
    const size_t cutoff = (size >> 1) + (size >> 2);
    size_t i = 0;
    while (i < scanEnd) {
        const uint8_t value = p[i];
        const size_t start = i;
        if (p[i + 1] == value && p[i + 2] == value) {
            i += 3;
            // Eight bytes at a time while they lie inside the data.
#if defined(__SSE2__)
            // Sixteen bytes at a time where the processor has SSE2.
            const __m128i same16 = _mm_set1_epi8(static_cast<char>(value));
            while (i + 16 <= scanEnd) {
                const int equal = _mm_movemask_epi8(
                    _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), same16));
                if (equal != 0xFFFF) {
                    i += static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(~equal)));
                    break;
                }
                i += 16;
            }
#endif
            if constexpr (kLittleEndianHost) {
                const uint64_t all = 0x0101010101010101ull * value;
                while (i + 8 <= scanEnd) {
                    const size_t same = firstNonZeroByte(load64(p + i) ^ all);
                    i += same;
                    if (same < 8) break;
                }
            }
            while (i < scanEnd && p[i] == value) ++i;
            putRun<1>(out, p + start, i - start);
        } else {
            // The literal ends where three equal bytes start. Eight places
            // at a time: a byte equal to both the next and the one after.
#if defined(__SSE2__)
            while (i + 18 <= size && i < scanEnd) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
                const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 2));
                const int triples = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(a, c)));
                if (triples != 0) {
                    i += static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(triples)));
                    break;
                }
                i += 16;
            }
            if (i > scanEnd) i = scanEnd;
#endif
            if constexpr (kLittleEndianHost) {
                while (i + 10 <= size && i < scanEnd) {
                    const uint64_t a = load64(p + i);
                    const size_t at = firstZeroByte((a ^ load64(p + i + 1)) | (a ^ load64(p + i + 2)));
                    i += at;
                    if (at < 8) break;
                }
                if (i > scanEnd) i = scanEnd;
            }
            while (i < scanEnd && (p[i + 1] != p[i] || p[i + 2] != p[i])) ++i;
            putLiteral<1, 1>(out, p + start, i - start);
        }
        if (onlyWhenItPays && out.used() > cutoff) return finished(out, false);
    }
    const size_t remaining = size - i;
    if (remaining > 0) {
        if (onlyWhenItPays && out.used() + remaining > cutoff) return finished(out, false);
        putLiteral<1, 1>(out, p + i, remaining);
    }
    return finished(out, true);
}

// Coding 2: each word holds a 12-bit value and how often it repeats (1 ... 16).
EncodeResult encodeTwelveBitWords(const uint8_t* p, size_t size, Output out) {
    const size_t words = size / 2;
    size_t i = 0;
    while (i < words) {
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
        size_t count = i - start;
        const uint16_t twelveBits = static_cast<uint16_t>(value & 0x0FFF);
        while (count > 16) {
            writeLe16(out.at, static_cast<uint16_t>(twelveBits | 0xF000));
            out.at += 2;
            count -= 16;
        }
        writeLe16(out.at, static_cast<uint16_t>(twelveBits | ((count - 1) << 12)));
        out.at += 2;
    }
    return finished(out, true);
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
// that a run can start there. Returns the unit after it. Kept out of the
// run loop, whose few registers then stay its own.
template <size_t UnitBytes, size_t Compared>
__attribute__((noinline)) size_t putUnitLiteral(Output& out, const uint8_t* p, size_t start, size_t units) {
    using U = Unit<UnitBytes, Compared>;
    auto at = [p](size_t index) { return p + index * UnitBytes; };
    size_t i = literalEnd<UnitBytes, Compared>(p, start + 1, units);
    while (i + 1 < units && !U::same(at(i + 1), at(i))) ++i;
    // 16-bit words: the scan stops before the last word, which the tail
    // takes. Pixels: the literal runs on to the last pixel when no two meet.
    if (UnitBytes != 2 && i + 1 == units) i = units;
    putLiteral<UnitBytes, Compared>(out, at(start), i - start);
    return i;
}

// Codings 3 to 6. A run starts at two equal units.
template <size_t UnitBytes, size_t Compared>
EncodeResult encodeUnits(const uint8_t* p, size_t size, bool onlyWhenItPays, Output out) {
    using U = Unit<UnitBytes, Compared>;
    const size_t units = size / UnitBytes;
    const size_t cutoff = size * 7 / 8;
    auto at = [p](size_t index) { return p + index * UnitBytes; };
    size_t i = 0;
    while (i + 1 < units) {
        const size_t start = i++;
        if (U::same(at(i), at(start))) {
            do ++i;
            while (i < units && U::same(at(i), at(start)));
            putRun<Compared>(out, at(start), i - start);
        } else {
            i = putUnitLiteral<UnitBytes, Compared>(out, p, start, units);
        }
        if (onlyWhenItPays && out.used() > cutoff) return finished(out, false);
    }
    if (i < units) putLiteral<UnitBytes, Compared>(out, at(i), units - i);
    if (onlyWhenItPays && out.used() > cutoff) return finished(out, false);
    return finished(out, true);
}

}  // namespace

uint64_t encodedCapacity(uint64_t plainBytes) {
    // A control byte for every 128 units at worst, and the few of a short tail.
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

EncodeResult encodeRunLength(int32_t coding, const uint8_t* plain, size_t plainBytes, bool onlyWhenItPays,
                             uint8_t* out, size_t outCapacity) {
    EncodeResult refused;
    refused.status = kStatusBadArgument;
    refused.paid = false;
    const uint32_t unit = plainUnitBytes(coding);
    if (unit == 0 || plainBytes % unit != 0 || outCapacity < encodedCapacity(plainBytes)) return refused;
    const Output start{out, out};
    switch (coding) {
        case 1: return encodeBytes(plain, plainBytes, onlyWhenItPays, start);
        case 2: return encodeTwelveBitWords(plain, plainBytes, start);
        case 3: return encodeUnits<2, 2>(plain, plainBytes, onlyWhenItPays, start);
        case 4: return encodeUnits<3, 3>(plain, plainBytes, onlyWhenItPays, start);
        case 5: return encodeUnits<4, 3>(plain, plainBytes, onlyWhenItPays, start);
        default: return encodeUnits<4, 4>(plain, plainBytes, onlyWhenItPays, start);
    }
}

}  // namespace plakt
