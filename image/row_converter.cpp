#include "image/row_converter.h"

#include <array>
#include <cstring>

#include "image/palettes.h"
#include "image/pixel_slots.h"
#include "image/ssse3_kernels.h"
#include "image/word_pixel_groups.h"
#include "mbm/little_endian.h"

namespace plakt {

namespace {

template <size_t N>
constexpr std::array<Rgb, N> greyRamp(int step) {
    std::array<Rgb, N> t{};
    for (size_t i = 0; i < N; ++i) t[i] = grey(static_cast<uint8_t>(i * step));
    return t;
}


// For depths below 8: the blue-green-red bytes of all the pixels packed in
// one source byte, for each of its 256 values, so a row converts a byte (2,
// 4 or 8 pixels) at a time with one fixed-size copy. Entries are padded with
// zeros to a whole number of 8 bytes, so that the copy of any entry but a
// row's last can be of whole words (the padding is overwritten by the next).
template <int Depth>
inline constexpr size_t kPackedEntryBytes = 3 * (8 / Depth);
template <int Depth>
inline constexpr size_t kPaddedEntryBytes = (kPackedEntryBytes<Depth> + 7) & ~size_t{7};
template <int Depth>
using PackedByteTable = std::array<std::array<uint8_t, kPaddedEntryBytes<Depth>>, 256>;

template <int Depth, size_t Levels>
constexpr PackedByteTable<Depth> packedByteTable(const std::array<Rgb, Levels>& colours) {
    PackedByteTable<Depth> t{};
    for (int b = 0; b < 256; ++b) {
        for (int k = 0; k < 8 / Depth; ++k) {
            const Rgb c = colours[(b >> (k * Depth)) & ((1 << Depth) - 1)];
            t[b][3 * k] = c.blue;
            t[b][3 * k + 1] = c.green;
            t[b][3 * k + 2] = c.red;
        }
    }
    return t;
}

constexpr auto kOneBitBytes = packedByteTable<1>(greyRamp<2>(0xFF));
constexpr auto kTwoBitBytes = packedByteTable<2>(greyRamp<4>(0x55));
constexpr auto kFourBitGreyBytes = packedByteTable<4>(greyRamp<16>(0x11));
constexpr auto kFourBitColourBytes = packedByteTable<4>(Palette16);

// A row of packed pixels: whole source bytes through the table, then the
// pixels of a last, partly used byte. Nothing past 3 x width is written.
template <int Depth>
inline void expandPackedRow(const uint8_t* row, size_t width, const PackedByteTable<Depth>& table,
                            uint8_t* bgr) {
    constexpr size_t perByte = 8 / Depth;
    constexpr size_t bytesPerEntry = kPackedEntryBytes<Depth>;
    const size_t wholeBytes = width / perByte;
    size_t i = 0;
    for (; i + 1 < wholeBytes; ++i)
        std::memcpy(bgr + i * bytesPerEntry, table[row[i]].data(), kPaddedEntryBytes<Depth>);
    for (; i < wholeBytes; ++i) std::memcpy(bgr + i * bytesPerEntry, table[row[i]].data(), bytesPerEntry);
    const size_t rest = width - wholeBytes * perByte;
    if (rest > 0) std::memcpy(bgr + wholeBytes * bytesPerEntry, table[row[wholeBytes]].data(), 3 * rest);
}

}  // namespace

int64_t rowPixelBytes(int32_t width, int32_t bitsPerPixel) {
    switch (bitsPerPixel) {
        case 1: case 2: case 4: case 8: case 12: case 16: case 24: case 32:
            return (static_cast<int64_t>(width) * (bitsPerPixel == 12 ? 16 : bitsPerPixel) + 7) / 8;
        default: return 0;
    }
}

void convertRowToBgr(const uint8_t* row, size_t width, int32_t bitsPerPixel, int32_t colourFlag,
                     uint8_t* bgr) {
    const bool colour = colourFlag == 1;
    switch (bitsPerPixel) {
        case 1: expandPackedRow<1>(row, width, kOneBitBytes, bgr); return;
        case 2: expandPackedRow<2>(row, width, kTwoBitBytes, bgr); return;
        case 4: expandPackedRow<4>(row, width, colour ? kFourBitColourBytes : kFourBitGreyBytes, bgr); return;
        case 8: {
            // Grey levels are bytes repeated: whole groups of sixteen in
            // three shuffles where the processor has them.
            size_t done = 0;
            if (!colour && width >= 16 && ssse3KernelsAvailable()) {
                tripleGreyLevelsSsse3(row, width / 16, bgr);
                done = width / 16 * 16;
            }
            const uint32_t* table = colour ? kPalette256Slots.data() : kGrey256Slots.data();
            const uint8_t* rest = row + done;
            storeSlots(bgr + 3 * done, width - done, true, [&](size_t x) { return table[rest[x]]; });
            return;
        }
        case 12: {
            const size_t done = convertTwelveBitGroups(row, width, bgr);
            const uint8_t* rest = row + 2 * done;
            storeSlots(bgr + 3 * done, width - done, true,
                         [&](size_t x) { return kTwelveBitSlots[readLe16(rest + 2 * x) & 0x0FFF]; });
            return;
        }
        case 16: {
            const size_t done = convertSixteenBitGroups(row, width, bgr);
            const uint8_t* rest = row + 2 * done;
            storeSlots(bgr + 3 * done, width - done, true,
                         [&](size_t x) { return sixteenBitSlot(readLe16(rest + 2 * x)); });
            return;
        }
        case 24:
            // Stored blue, green, red: the row is already in BMP order.
            std::memcpy(bgr, row, 3 * width);
            return;
        case 32: {
            // Four pixels at a time: their first three bytes each, packed
            // into one 8-byte and one 4-byte store.
            const size_t done = dropFourthBytesInGroups(row, width, bgr);
            const uint8_t* rest = row + 4 * done;
            storeSlots(bgr + 3 * done, width - done, true, [&](size_t x) { return slotOfFirstThree(rest + 4 * x); });
            return;
        }
        default:
            std::memset(bgr, 0, 3 * width);
            return;
    }
}

}  // namespace plakt
