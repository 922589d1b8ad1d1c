// The SSSE3 kernels against the scalar code they stand in for: every 12- and
// 16-bit word value against the slot tables, coding 2's single-pixel groups
// stopping where they must, and 4-byte pixels and grey levels of every group
// count. Each kernel must write exactly its own bytes. Skipped where the
// kernels do not run (another processor, or PLAKT_NO_SSSE3 set); the
// conversions' own tests run through whichever path is taken, and the
// suite runs once each way.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "image/pixel_slots.h"
#include "image/ssse3_kernels.h"

namespace plakt {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kGuard = 0xA5;

#define SKIP_WITHOUT_SSSE3()                                                        \
    if (!ssse3KernelsAvailable()) GTEST_SKIP() << "the SSSE3 kernels do not run here"

// Little-endian words: every value once, in an order that mixes neighbours.
Bytes everyWordValue() {
    Bytes words(2 * 65536);
    for (uint32_t i = 0; i < 65536; ++i) {
        const uint16_t value = static_cast<uint16_t>(i * 40503u);
        words[2 * i] = static_cast<uint8_t>(value);
        words[2 * i + 1] = static_cast<uint8_t>(value >> 8);
    }
    return words;
}

// `count` pixels of BGR bytes against slots, and the guard bytes after them.
void expectSlots(const Bytes& out, size_t count, const std::vector<uint32_t>& slots) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t expected[4];
        std::memcpy(expected, &slots[i], 4);
        ASSERT_EQ(0, std::memcmp(out.data() + 3 * i, expected, 3)) << "pixel " << i;
    }
    for (size_t k = 3 * count; k < out.size(); ++k) ASSERT_EQ(out[k], kGuard) << "byte " << k << " written";
}

TEST(Ssse3Kernels, EveryWordValueAsTheSlotTablesGiveIt) {
    SKIP_WITHOUT_SSSE3();
    const Bytes words = everyWordValue();
    const size_t groups = 65536 / 8;
    std::vector<uint32_t> twelve(65536);
    std::vector<uint32_t> sixteen(65536);
    for (size_t i = 0; i < 65536; ++i) {
        const uint16_t w = static_cast<uint16_t>(words[2 * i] | words[2 * i + 1] << 8);
        twelve[i] = kTwelveBitSlots[w & 0x0FFF];
        sixteen[i] = sixteenBitSlot(w);
    }
    Bytes out(3 * 65536 + 16, kGuard);
    convertTwelveBitGroupsSsse3(words.data(), groups, out.data());
    expectSlots(out, 65536, twelve);
    out.assign(out.size(), kGuard);
    convertSixteenBitGroupsSsse3(words.data(), groups, out.data());
    expectSlots(out, 65536, sixteen);
}

TEST(Ssse3Kernels, SinglePixelGroupsStopAtTheFirstLongerRun) {
    SKIP_WITHOUT_SSSE3();
    struct Case {
        const char* name;
        size_t groupsGiven;
        size_t longerRunAt;  // word index of the first word with a count, or past the input
        size_t expected;
    };
    const Case cases[] = {
        {"all single, all taken", 5, 40, 5},
        {"the limit stops first", 3, 40, 3},
        {"nothing allowed", 0, 40, 0},
        {"count in the first word", 5, 0, 0},
        {"count in the last word of a group", 5, 15, 1},
        {"count in the middle of the third group", 5, 20, 2},
        {"count in the last group", 5, 39, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(7);
        Bytes words(80);
        std::vector<uint32_t> slots(40);
        for (size_t i = 0; i < 40; ++i) {
            uint16_t w = static_cast<uint16_t>(random() & 0x0FFF);
            if (i == c.longerRunAt) w = static_cast<uint16_t>(w | (1 + random() % 15) << 12);
            words[2 * i] = static_cast<uint8_t>(w);
            words[2 * i + 1] = static_cast<uint8_t>(w >> 8);
            slots[i] = kTwelveBitSlots[w & 0x0FFF];
        }
        Bytes out(3 * 40 + 8, kGuard);
        ASSERT_EQ(convertTwelveBitSinglesSsse3(words.data(), c.groupsGiven, out.data()), c.expected);
        expectSlots(out, 8 * c.expected, slots);
    }
}

// Kernels of byte pixels, each group count up to past the four-group loop of
// the 4-byte kernel and each remainder after it.
TEST(Ssse3Kernels, BytePixelsOfEveryGroupCount) {
    SKIP_WITHOUT_SSSE3();
    struct Kernel {
        const char* name;
        size_t inBytes;  // per pixel
        size_t pixelsPerGroup;
        void (*convert)(const uint8_t*, size_t, uint8_t*);
        uint32_t (*slotOf)(const uint8_t*);
    };
    const Kernel kernels[] = {
        {"4-byte pixels", 4, 4, dropFourthBytesSsse3,
         [](const uint8_t* p) {
             uint32_t slot;
             std::memcpy(&slot, p, 4);
             return slot;
         }},
        {"grey levels", 1, 16, tripleGreyLevelsSsse3, [](const uint8_t* p) { return kGrey256Slots[*p]; }},
    };
    std::mt19937 random(11);
    for (const Kernel& k : kernels) {
        for (size_t groups = 0; groups <= 13; ++groups) {
            SCOPED_TRACE(::testing::Message() << k.name << ", " << groups << " groups");
            const size_t pixels = groups * k.pixelsPerGroup;
            Bytes in(pixels * k.inBytes);
            for (uint8_t& b : in) b = static_cast<uint8_t>(random());
            std::vector<uint32_t> slots(pixels);
            for (size_t i = 0; i < pixels; ++i) slots[i] = k.slotOf(in.data() + k.inBytes * i);
            Bytes out(3 * pixels + 16, kGuard);
            k.convert(in.data(), groups, out.data());
            expectSlots(out, pixels, slots);
        }
    }
}

}  // namespace
}  // namespace plakt
