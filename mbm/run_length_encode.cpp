#include "mbm/run_length_encode.h"

#include <cstring>

#include "mbm/little_endian.h"

namespace plakt {

namespace {

// Where coded bytes go. The capacity was checked once against the worst case,
// so the writes themselves need no checks.
struct Output {
    uint8_t* start;
    uint8_t* at;
    size_t used() const { return static_cast<size_t>(at - start); }
};

// A run of `count` (>= 1) equal units of `storedBytes` bytes, 128 at most per
// control byte.
inline void putRun(Output& out, const uint8_t* unit, size_t storedBytes, size_t count) {
    while (count > 128) {
        *out.at++ = 127;
        std::memcpy(out.at, unit, storedBytes);
        out.at += storedBytes;
        count -= 128;
    }
    *out.at++ = static_cast<uint8_t>(count - 1);
    std::memcpy(out.at, unit, storedBytes);
    out.at += storedBytes;
}

// A literal of `count` (>= 1) units, `unitBytes` apart in the plain data, of
// which the first `storedBytes` are kept.
inline void putLiteral(Output& out, const uint8_t* units, size_t unitBytes, size_t storedBytes, size_t count) {
    while (count > 0) {
        const size_t piece = count > 128 ? 128 : count;
        *out.at++ = static_cast<uint8_t>(256 - piece);
        if (unitBytes == storedBytes) {
            std::memcpy(out.at, units, piece * unitBytes);
            out.at += piece * unitBytes;
            units += piece * unitBytes;
        } else {
            for (size_t k = 0; k < piece; ++k, units += unitBytes, out.at += storedBytes)
                std::memcpy(out.at, units, storedBytes);
        }
        count -= piece;
    }
}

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
        uint8_t value = p[i];
        const size_t start = i;
        if (p[i + 1] == value && p[i + 2] == value) {
            i += 3;
            while (i < scanEnd && p[i] == value) ++i;
            putRun(out, p + start, 1, i - start);
        } else {
            while (i < scanEnd && (p[i + 1] != value || p[i + 2] != value)) value = p[++i];
            putLiteral(out, p + start, 1, 1, i - start);
        }
        if (onlyWhenItPays && out.used() > cutoff) return finished(out, false);
    }
    const size_t remaining = size - i;
    if (remaining > 0) {
        if (onlyWhenItPays && out.used() + remaining > cutoff) return finished(out, false);
        putLiteral(out, p + i, 1, 1, remaining);
    }
    return finished(out, true);
}

// Coding 2: each word holds a 12-bit value and how often it repeats (1 ... 16).
EncodeResult encodeTwelveBitWords(const uint8_t* p, size_t size, Output out) {
    const size_t words = size / 2;
    size_t i = 0;
    while (i < words) {
        const uint16_t value = readLe16(p + 2 * i);
        const size_t start = i;
        do ++i;
        while (i < words && readLe16(p + 2 * i) == value);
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
        } else {
            return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
        }
    }
};

// Codings 3 to 6. A run starts at two equal units; a literal stops where
// the unit after it equals the next one, so that a run can start there.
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
            putRun(out, at(start), Compared, i - start);
        } else if (UnitBytes == 2) {
            // 16-bit words: the scan stops before the last word, which the
            // tail takes.
            while (i + 1 < units && !U::same(at(i + 1), at(i))) ++i;
            putLiteral(out, at(start), UnitBytes, Compared, i - start);
        } else {
            // Pixels: the literal runs on to the last pixel when no two meet.
            while (i + 1 < units && !U::same(at(i + 1), at(i))) ++i;
            if (i + 1 == units) i = units;
            putLiteral(out, at(start), UnitBytes, Compared, i - start);
        }
        if (onlyWhenItPays && out.used() > cutoff) return finished(out, false);
    }
    if (i < units) putLiteral(out, at(i), UnitBytes, Compared, units - i);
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
