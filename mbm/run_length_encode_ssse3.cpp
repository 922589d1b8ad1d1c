// Built with SSSE3 enabled (see CMakeLists.txt) on x86 processors; called
// only when ssse3KernelsAvailable(). Everything here is either in an unnamed
// namespace or the one entry: no inline function shared with other files
// may be compiled here, since the linker could keep this file's copy, with
// instructions the processor may lack, for every caller.
#include "mbm/run_length_encode_ssse3.h"

#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

namespace plakt {

#if defined(__SSSE3__)

namespace {

// For each set of the eight words of a group that end a stretch (bit k:
// word k), the byte shuffle that gathers those words to the front, and how
// many bytes they make.
struct EndShuffles {
    uint8_t shuffle[256][16] = {};
    uint8_t bytes[256] = {};
    constexpr EndShuffles() {
        for (size_t ends = 0; ends < 256; ++ends) {
            size_t n = 0;
            for (size_t word = 0; word < 8; ++word)
                if ((ends >> word) & 1) {
                    shuffle[ends][n++] = static_cast<uint8_t>(2 * word);
                    shuffle[ends][n++] = static_cast<uint8_t>(2 * word + 1);
                }
            bytes[ends] = static_cast<uint8_t>(n);
            for (; n < 16; ++n) shuffle[ends][n] = 0x80;  // zero
        }
    }
};

constexpr EndShuffles kEndShuffles{};

inline __m128i loadWords(const uint8_t* p, size_t word) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * word));
}

}  // namespace

// Each group: a compare with the words one on marks the words that end a
// stretch; the place where the stretch of each word starts comes from a
// running maximum over the words that start one (and the stretch left open
// by the group before), so every word knows how long its stretch is so far.
// Each word is coded as if its stretch ended there, and the shuffle keeps
// those that do: no branch per stretch, whose lengths a processor cannot
// guess in dithered or noisy pictures.
PLAKT_KERNEL size_t putTwelveBitGroupsSsse3(uint8_t*& out, const uint8_t* p, size_t i, size_t words) {
    // Places in a group are counted from 16, so that a stretch open since
    // the group before (at most 15 words back) is still above zero.
    const __m128i places = _mm_setr_epi16(16, 17, 18, 19, 20, 21, 22, 23);
    const __m128i longest = _mm_set1_epi16(15);
    const __m128i twelveBits = _mm_set1_epi16(0x0FFF);
    const __m128i group = _mm_set1_epi16(8);
    const __m128i ones = _mm_set1_epi16(-1);
    __m128i openSince = _mm_setzero_si128();  // the place of the open stretch's start, if it is before the group
    // Whether the word before the group ended a stretch, kept twice: as a
    // lane for the next group's starts and as a flag for the branch. Made
    // from the flag each turn instead, the mixed case took 7 % longer.
    __m128i endBefore = _mm_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0);
    bool lastEnded = true;
    uint8_t* at = out;
    size_t g = i;
    for (; g + 9 <= words; g += 8) {
        const __m128i here = loadWords(p, g);
        const __m128i ends = _mm_xor_si128(_mm_cmpeq_epi16(here, loadWords(p, g + 1)), ones);
        const unsigned endBits = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ends, ends))) & 0xFF;
        if (endBits == 0xFF && lastEnded) {
            // Every word a stretch of one, as in most of a photograph.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_and_si128(here, twelveBits));
            at += 16;
            continue;
        }
        const __m128i starts = _mm_or_si128(_mm_slli_si128(ends, 2), endBefore);
        __m128i start = _mm_and_si128(starts, places);
        start = _mm_max_epi16(start, _mm_slli_si128(start, 2));
        start = _mm_max_epi16(start, _mm_slli_si128(start, 4));
        start = _mm_max_epi16(start, _mm_slli_si128(start, 8));
        start = _mm_max_epi16(start, openSince);
        const __m128i repeats = _mm_sub_epi16(places, start);  // the stretch's length so far - 1
        // A longer stretch is left to the caller, from where it starts.
        if (_mm_movemask_epi8(_mm_cmpgt_epi16(repeats, longest)) != 0) break;
        const __m128i coded = _mm_or_si128(_mm_and_si128(here, twelveBits), _mm_slli_epi16(repeats, 12));
        const __m128i gather = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kEndShuffles.shuffle[endBits]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_shuffle_epi8(coded, gather));
        at += kEndShuffles.bytes[endBits];
        const __m128i lastStart = _mm_shufflehi_epi16(start, 0xFF);
        openSince = _mm_sub_epi16(_mm_unpackhi_epi64(lastStart, lastStart), group);
        endBefore = _mm_srli_si128(ends, 14);
        lastEnded = endBits >= 0x80;
    }
    out = at;
    if (lastEnded) return g;
    return g + static_cast<size_t>(_mm_cvtsi128_si32(openSince) & 0xFFFF) - 16;
}

#else

// Not built for this processor: ssse3KernelsAvailable() is false, and
// nothing calls this.
size_t putTwelveBitGroupsSsse3(uint8_t*&, const uint8_t*, size_t i, size_t) { return i; }

#endif

}  // namespace plakt
