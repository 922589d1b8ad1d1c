// 12- and 16-bit pixels converted eight at a time: with the SSSE3 kernels
// where the processor has them, else with SSE2 vector instructions where the
// compiler targets them (every x86-64 build), else with the scalar slot
// tables (the 32-bit Windows build on older processors). All give the same
// bytes: each field is widened to 8 bits as the tables do it, x * 0x11 for
// 4 bits, and x * 255 / 31 and x * 255 / 63, truncating, for 5 and 6 bits.
// Eight pixels read exactly 16 bytes and write exactly 24.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/pixel_slots.h"
#include "image/ssse3_kernels.h"
#include "image/word_channels.h"
#include "mbm/little_endian.h"

namespace plakt {

#if defined(__SSE2__)

// Four 32-bit slots (blue, green, red, a zero byte) as their first three
// bytes each, in the low 12 bytes of the result.
inline __m128i packFourSlots(__m128i slots) {
    const __m128i low24 = _mm_set1_epi64x(0xFFFFFF);
    const __m128i next24 = _mm_set1_epi64x(0xFFFFFF000000LL);
    // Within each 64-bit lane: two slots as 6 bytes.
    const __m128i lanes =
        _mm_or_si128(_mm_and_si128(slots, low24), _mm_and_si128(_mm_srli_epi64(slots, 8), next24));
    // The upper lane's 6 bytes moved down to follow the lower lane's.
    const __m128i lowLane = _mm_set_epi64x(0, -1);
    return _mm_or_si128(_mm_and_si128(lanes, lowLane), _mm_srli_si128(_mm_andnot_si128(lowLane, lanes), 2));
}

// Eight pixels' 8-bit channels, one per 16-bit lane, as 24 BGR bytes.
inline void storeEightPixels(__m128i blue, __m128i green, __m128i red, uint8_t* out) {
    const __m128i blueGreen = _mm_or_si128(blue, _mm_slli_epi16(green, 8));
    const __m128i first = packFourSlots(_mm_unpacklo_epi16(blueGreen, red));
    const __m128i second = packFourSlots(_mm_unpackhi_epi16(blueGreen, red));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(first, _mm_slli_si128(second, 12)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm_srli_si128(second, 4));
}

inline void convertEightTwelveBitPixels(const uint8_t* in, uint8_t* out) {
    const WordChannels c = twelveBitChannels(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
    storeEightPixels(c.blue, c.green, c.red, out);
}

inline void convertEightSixteenBitPixels(const uint8_t* in, uint8_t* out) {
    const WordChannels c = sixteenBitChannels(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
    storeEightPixels(c.blue, c.green, c.red, out);
}

#else

template <typename SlotOf>
inline void storeEightSlots(const uint8_t* in, uint8_t* out, SlotOf slotOf) {
    uint32_t slots[8];
    for (size_t i = 0; i < 8; ++i) slots[i] = slotOf(readLe16(in + 2 * i));
    if (kLittleEndianHost) {
        storeFourSlots(out, slots[0], slots[1], slots[2], slots[3]);
        storeFourSlots(out + 12, slots[4], slots[5], slots[6], slots[7]);
        return;
    }
    // A slot holds blue, green, red in its first three bytes in memory.
    for (size_t i = 0; i < 8; ++i) std::memcpy(out + 3 * i, &slots[i], 3);
}

inline void convertEightTwelveBitPixels(const uint8_t* in, uint8_t* out) {
    storeEightSlots(in, out, [](uint16_t w) { return kTwelveBitSlots[w & 0x0FFF]; });
}

inline void convertEightSixteenBitPixels(const uint8_t* in, uint8_t* out) {
    storeEightSlots(in, out, [](uint16_t w) { return sixteenBitSlot(w); });
}

#endif

// Whether the groups below are worth taking over the row converters' own
// scalar loops: only with vector instructions.
#if defined(__SSE2__)
inline constexpr bool kWordGroupsInVectors = true;
#else
inline constexpr bool kWordGroupsInVectors = false;
#endif

// Fewer groups stay inline (SSE2 or scalar): the literals of real pictures
// are often one group long, and a kernel call costs more than it saves there.
inline constexpr size_t kMinKernelGroups = 2;

// Converts the whole groups of eight among `count` little-endian words at
// `in` into BGR bytes at `out` when vector instructions do them: `kernel`
// where the processor has SSSE3, else `eight` a group with SSE2. Returns how
// many pixels it converted (0 without either).
template <typename Eight>
inline size_t convertWordGroups(const uint8_t* in, size_t count, uint8_t* out,
                                void (*kernel)(const uint8_t*, size_t, uint8_t*), Eight eight) {
    const size_t groups = count / 8;
    if (groups >= kMinKernelGroups && ssse3KernelsAvailable()) {
        kernel(in, groups, out);
        return 8 * groups;
    }
    if (!kWordGroupsInVectors) return 0;
    for (size_t g = 0; g < groups; ++g) eight(in + 16 * g, out + 24 * g);
    return 8 * groups;
}

// 16-bit pixels in groups of eight, as convertWordGroups.
inline size_t convertSixteenBitGroups(const uint8_t* in, size_t count, uint8_t* out) {
    return convertWordGroups(in, count, out, convertSixteenBitGroupsSsse3,
                             [](const uint8_t* i, uint8_t* o) { convertEightSixteenBitPixels(i, o); });
}

// The same for 12-bit pixels (the top four bits of each word ignored).
inline size_t convertTwelveBitGroups(const uint8_t* in, size_t count, uint8_t* out) {
    return convertWordGroups(in, count, out, convertTwelveBitGroupsSsse3,
                             [](const uint8_t* i, uint8_t* o) { convertEightTwelveBitPixels(i, o); });
}

}  // namespace plakt
