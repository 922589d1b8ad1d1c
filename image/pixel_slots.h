// Pixels as 4-byte slots: the blue, green and red bytes of a BMP pixel laid
// out in memory as B, G, R and one spare byte, so that a pixel is one table
// entry and one 4-byte store, the spare byte overwritten by the next pixel.
// Shared by the row conversion and by the writer of coded units.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "image/palettes.h"
#include "image/ssse3_kernels.h"
#include "mbm/little_endian.h"

namespace plakt {

constexpr uint32_t slotBytes(uint8_t blue, uint8_t green, uint8_t red) {
    if (kLittleEndianHost) return uint32_t{blue} | uint32_t{green} << 8 | uint32_t{red} << 16;
    return uint32_t{blue} << 24 | uint32_t{green} << 16 | uint32_t{red} << 8;
}

// 4-, 5- and 6-bit channels widened to 8 bits, truncating.
inline constexpr std::array<uint8_t, 16> kFourBitLevels = [] {
    std::array<uint8_t, 16> t{};
    for (int v = 0; v < 16; ++v) t[v] = static_cast<uint8_t>(v * 0x11);
    return t;
}();
inline constexpr std::array<uint8_t, 32> kFiveBitLevels = [] {
    std::array<uint8_t, 32> t{};
    for (int v = 0; v < 32; ++v) t[v] = static_cast<uint8_t>(v * 255 / 31);
    return t;
}();
inline constexpr std::array<uint8_t, 64> kSixBitLevels = [] {
    std::array<uint8_t, 64> t{};
    for (int v = 0; v < 64; ++v) t[v] = static_cast<uint8_t>(v * 255 / 63);
    return t;
}();

// 8-bit pixels: the colour palette and the grey ramp.
inline constexpr std::array<uint32_t, 256> kPalette256Slots = [] {
    std::array<uint32_t, 256> t{};
    for (size_t v = 0; v < 256; ++v) t[v] = slotBytes(Palette256[v].blue, Palette256[v].green, Palette256[v].red);
    return t;
}();
inline constexpr std::array<uint32_t, 256> kGrey256Slots = [] {
    std::array<uint32_t, 256> t{};
    for (size_t v = 0; v < 256; ++v) {
        const uint8_t level = static_cast<uint8_t>(v);
        t[v] = slotBytes(level, level, level);
    }
    return t;
}();

// Every 12-bit value as its slot (16 KiB): one lookup a pixel.
inline constexpr std::array<uint32_t, 4096> kTwelveBitSlots = [] {
    std::array<uint32_t, 4096> t{};
    for (size_t v = 0; v < 4096; ++v)
        t[v] = slotBytes(kFourBitLevels[v & 0xF], kFourBitLevels[(v >> 4) & 0xF], kFourBitLevels[v >> 8]);
    return t;
}();

// The top 5 bits of a 16-bit pixel (red) as a slot; the low 11 bits (blue and
// green) as a slot (8 KiB): two lookups a pixel.
inline constexpr std::array<uint32_t, 2048> kSixteenBitBlueGreenSlots = [] {
    std::array<uint32_t, 2048> t{};
    for (size_t v = 0; v < 2048; ++v) t[v] = slotBytes(kFiveBitLevels[v & 0x1F], kSixBitLevels[v >> 5], 0);
    return t;
}();
inline constexpr std::array<uint32_t, 32> kSixteenBitRedSlots = [] {
    std::array<uint32_t, 32> t{};
    for (size_t v = 0; v < 32; ++v) t[v] = slotBytes(0, 0, kFiveBitLevels[v]);
    return t;
}();

inline uint32_t sixteenBitSlot(uint16_t w) {
    return kSixteenBitRedSlots[w >> 11] | kSixteenBitBlueGreenSlots[w & 0x07FF];
}

// Four slots whose spare bytes are zero as twelve bytes, in one 8-byte and
// one 4-byte store instead of four: for little-endian hosts.
inline void storeFourSlots(uint8_t* out, uint64_t s0, uint64_t s1, uint64_t s2, uint32_t s3) {
    const uint64_t first = s0 | s1 << 24 | s2 << 48;
    const uint32_t last = static_cast<uint32_t>(s2 >> 16) | s3 << 8;
    std::memcpy(out, &first, 8);
    std::memcpy(out + 8, &last, 4);
}

// The first three bytes of a 4-byte load as a slot, its spare byte zero: a
// 32-bit pixel without its fourth byte.
inline uint32_t slotOfFirstThree(const uint8_t* in) {
    uint32_t slot;
    std::memcpy(&slot, in, 4);
    return slot & slotBytes(0xFF, 0xFF, 0xFF);
}

inline void store4(uint8_t* at, uint32_t slot) { std::memcpy(at, &slot, 4); }
inline void store3(uint8_t* at, uint32_t slot) { std::memcpy(at, &slot, 3); }

// Stores `count` pixels from `out`, pixel i being slotAt(i), a slot whose
// spare byte is zero: four at a time in two stores on little-endian hosts,
// then one 4-byte store each whose spare byte the next pixel overwrites. At
// the end of a row the last is stored as 3 bytes, since the byte after it
// belongs to the row's padding or to a row already written.
template <typename SlotAt>
inline void storeSlots(uint8_t* out, size_t count, bool rowEnds, SlotAt slotAt) {
    if (count == 0) return;
    size_t i = 0;
    if (kLittleEndianHost) {
        for (; i + 4 <= count; i += 4)
            storeFourSlots(out + 3 * i, slotAt(i), slotAt(i + 1), slotAt(i + 2), slotAt(i + 3));
        if (i == count) return;
    }
    const size_t whole = rowEnds ? count - 1 : count;
    for (; i < whole; ++i) store4(out + 3 * i, slotAt(i));
    if (rowEnds) store3(out + 3 * whole, slotAt(whole));
}

// The first three bytes of each of four 4-byte pixels, as 12 bytes: two
// 8-byte loads and two stores instead of four of each.
inline void dropFourthBytes(const uint8_t* in, uint8_t* out) {
    uint64_t a;
    uint64_t b;
    std::memcpy(&a, in, 8);
    std::memcpy(&b, in + 8, 8);
    if (!kLittleEndianHost) {
        a = __builtin_bswap64(a);
        b = __builtin_bswap64(b);
    }
    // Little-endian lanes: a = p0 | p1 << 32, b = p2 | p3 << 32.
    uint64_t first = (a & 0xFFFFFFull) | ((a >> 8) & 0xFFFFFF000000ull) | (b << 48);
    uint32_t last = static_cast<uint32_t>(((b >> 16) & 0xFFull) | ((b >> 24) & 0xFFFFFF00ull));
    if (!kLittleEndianHost) {
        first = __builtin_bswap64(first);
        last = __builtin_bswap32(last);
    }
    std::memcpy(out, &first, 8);
    std::memcpy(out + 8, &last, 4);
}

// The whole groups of four among `count` 4-byte pixels as their first three
// bytes each; returns how many pixels it converted. Short runs of groups
// stay inline: a kernel call costs more than it saves on them.
inline size_t dropFourthBytesInGroups(const uint8_t* in, size_t count, uint8_t* out) {
    const size_t groups = count / 4;
    if (groups >= 4 && ssse3KernelsAvailable()) {
        dropFourthBytesSsse3(in, groups, out);
    } else {
        for (size_t g = 0; g < groups; ++g) dropFourthBytes(in + 16 * g, out + 12 * g);
    }
    return 4 * groups;
}

}  // namespace plakt
