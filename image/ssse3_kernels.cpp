// Built with SSSE3 enabled (see CMakeLists.txt) on x86 processors; called
// only when ssse3KernelsAvailable(). Everything here is either in an unnamed
// namespace or one of the kernels: no inline function shared with other
// files may be compiled here, since the linker could keep this file's copy,
// with instructions the processor may lack, for every caller.
#include "image/ssse3_kernels.h"

#if defined(__SSSE3__)
#include <tmmintrin.h>

#include "image/word_channels.h"
#endif

namespace plakt {

#if defined(__SSSE3__)

namespace {

inline __m128i load16(const uint8_t* in) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)); }
inline void store16(uint8_t* out, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v); }
inline void store8(uint8_t* out, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(out), v); }

// Eight pixels' channels as 24 BGR bytes: blue and green interleaved in
// 16-bit lanes (b0 g0 b1 g1 ...), red in the low bytes of its lanes
// (r0 0 r1 0 ...); four shuffles place them.
inline void storeEightPixels(const WordChannels& c, uint8_t* out) {
    const __m128i blueGreen = _mm_or_si128(c.blue, _mm_slli_epi16(c.green, 8));
    const __m128i firstBlueGreen =
        _mm_shuffle_epi8(blueGreen, _mm_setr_epi8(0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1, 8, 9, -1, 10));
    const __m128i firstRed =
        _mm_shuffle_epi8(c.red, _mm_setr_epi8(-1, -1, 0, -1, -1, 2, -1, -1, 4, -1, -1, 6, -1, -1, 8, -1));
    const __m128i lastBlueGreen =
        _mm_shuffle_epi8(blueGreen, _mm_setr_epi8(11, -1, 12, 13, -1, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m128i lastRed =
        _mm_shuffle_epi8(c.red, _mm_setr_epi8(-1, 10, -1, -1, 12, -1, -1, 14, -1, -1, -1, -1, -1, -1, -1, -1));
    store16(out, _mm_or_si128(firstBlueGreen, firstRed));
    store8(out + 16, _mm_or_si128(lastBlueGreen, lastRed));
}

// Four 4-byte pixels' first three bytes each, in the low 12 bytes.
inline __m128i firstThreeBytes(__m128i pixels) {
    return _mm_shuffle_epi8(pixels, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
}

}  // namespace

PLAKT_KERNEL void convertTwelveBitGroupsSsse3(const uint8_t* in, size_t groups, uint8_t* out) {
    for (size_t g = 0; g < groups; ++g) storeEightPixels(twelveBitChannels(load16(in + 16 * g)), out + 24 * g);
}

PLAKT_KERNEL void convertSixteenBitGroupsSsse3(const uint8_t* in, size_t groups, uint8_t* out) {
    for (size_t g = 0; g < groups; ++g) storeEightPixels(sixteenBitChannels(load16(in + 16 * g)), out + 24 * g);
}

PLAKT_KERNEL size_t convertTwelveBitSinglesSsse3(const uint8_t* in, size_t groups, uint8_t* out) {
    const __m128i countBits = _mm_set1_epi16(static_cast<short>(0xF000));
    const __m128i zero = _mm_setzero_si128();
    size_t g = 0;
    for (; g < groups; ++g) {
        const __m128i words = load16(in + 16 * g);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(words, countBits), zero)) != 0xFFFF) break;
        storeEightPixels(twelveBitChannels(words), out + 24 * g);
    }
    return g;
}

PLAKT_KERNEL void dropFourthBytesSsse3(const uint8_t* in, size_t groups, uint8_t* out) {
    size_t g = 0;
    // Four groups at a time: 48 bytes in three whole stores.
    for (; g + 4 <= groups; g += 4) {
        const __m128i a = firstThreeBytes(load16(in + 16 * g));
        const __m128i b = firstThreeBytes(load16(in + 16 * g + 16));
        const __m128i c = firstThreeBytes(load16(in + 16 * g + 32));
        const __m128i d = firstThreeBytes(load16(in + 16 * g + 48));
        store16(out + 12 * g, _mm_or_si128(a, _mm_slli_si128(b, 12)));
        store16(out + 12 * g + 16, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        store16(out + 12 * g + 32, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
    for (; g < groups; ++g) {
        const __m128i p = firstThreeBytes(load16(in + 16 * g));
        store8(out + 12 * g, p);
        const int last = _mm_cvtsi128_si32(_mm_srli_si128(p, 8));
        __builtin_memcpy(out + 12 * g + 8, &last, 4);
    }
}

PLAKT_KERNEL void shufflePixelGroupsSsse3(const uint8_t* in, size_t inStep, size_t groups, const uint8_t order[16],
                                          uint32_t fill, uint8_t* out, size_t outStep) {
    const __m128i shuffle = load16(order);
    const __m128i filled = _mm_set1_epi32(static_cast<int>(fill));
    for (size_t g = 0; g < groups; ++g)
        store16(out + outStep * g, _mm_or_si128(_mm_shuffle_epi8(load16(in + inStep * g), shuffle), filled));
}

PLAKT_KERNEL void tripleGreyLevelsSsse3(const uint8_t* in, size_t groups, uint8_t* out) {
    const __m128i first = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i second = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i third = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    for (size_t g = 0; g < groups; ++g) {
        const __m128i levels = load16(in + 16 * g);
        store16(out + 48 * g, _mm_shuffle_epi8(levels, first));
        store16(out + 48 * g + 16, _mm_shuffle_epi8(levels, second));
        store16(out + 48 * g + 32, _mm_shuffle_epi8(levels, third));
    }
}

#else

// Not built for this processor: ssse3KernelsAvailable() is false, and
// nothing calls these.
void convertTwelveBitGroupsSsse3(const uint8_t*, size_t, uint8_t*) {}
void convertSixteenBitGroupsSsse3(const uint8_t*, size_t, uint8_t*) {}
size_t convertTwelveBitSinglesSsse3(const uint8_t*, size_t, uint8_t*) { return 0; }
void dropFourthBytesSsse3(const uint8_t*, size_t, uint8_t*) {}
void tripleGreyLevelsSsse3(const uint8_t*, size_t, uint8_t*) {}
void shufflePixelGroupsSsse3(const uint8_t*, size_t, size_t, const uint8_t*, uint32_t, uint8_t*, size_t) {}

#endif

}  // namespace plakt
