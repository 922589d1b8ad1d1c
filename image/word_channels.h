// The channels of eight 12- or 16-bit pixels in SSE2 registers, one register
// per channel, each value in the low byte of a 16-bit lane, widened to 8 bits
// exactly as the slot tables do it: x * 0x11 for 4 bits, and x * 255 / 31 and
// x * 255 / 63, truncating, for 5 and 6 bits.
//
// The functions are `static`: the SSSE3 kernels' file is built with more
// instructions enabled than the rest, and must get copies of its own
// instead of sharing (and perhaps replacing) the other files' ones.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

namespace plakt {

struct WordChannels {
    __m128i blue;
    __m128i green;
    __m128i red;
};

// Eight little-endian words, 4 bits each for blue, green and red from the
// low end up; the top four bits are ignored.
static inline WordChannels twelveBitChannels(__m128i w) {
    const __m128i nibble = _mm_set1_epi16(0x0F);
    const __m128i times17 = _mm_set1_epi16(0x11);
    return WordChannels{_mm_mullo_epi16(_mm_and_si128(w, nibble), times17),
                        _mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(w, 4), nibble), times17),
                        _mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(w, 8), nibble), times17)};
}

// Eight words of 5 bits blue, 6 green, 5 red from the low end up.
static inline WordChannels sixteenBitChannels(__m128i w) {
    // Each field placed so that one unsigned high multiply widens it,
    // truncating: (x << 6) * 8424 >> 16 == x * 255 / 31 for x < 32, and
    // (x << 5) * 8290 >> 16 == x * 255 / 63 for x < 64.
    const __m128i fiveBitScale = _mm_set1_epi16(8424);
    return WordChannels{
        _mm_mulhi_epu16(_mm_and_si128(_mm_slli_epi16(w, 6), _mm_set1_epi16(0x7C0)), fiveBitScale),
        _mm_mulhi_epu16(_mm_and_si128(w, _mm_set1_epi16(0x7E0)), _mm_set1_epi16(8290)),
        _mm_mulhi_epu16(_mm_and_si128(_mm_srli_epi16(w, 5), _mm_set1_epi16(0x7C0)), fiveBitScale)};
}

}  // namespace plakt

#endif
