// The real 32-bit module extracting a bitmap whose stored data, decoded
// scanlines and image together pass 2 GiB, more than a 32-bit process can
// hold at once, while the image alone fits: the module holds only the image
// and a few fixed buffers.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mbm/little_endian.h"
#include "tests/host/module_under_test.h"
#include "tests/host/test_files.h"

namespace plakt::hosttest {
namespace {

constexpr uint32_t kToMemory = 0x100;

// 16384 x 16384 pixels of 32 bits with alpha (coding 6): 1 GiB of scanlines
// and a 768 MiB image. Each row is 128 units of 128 pixels: the first 35
// literals, the rest runs, about 290 MiB of stored data in all.
constexpr int32_t kSide = 16384;
constexpr int kUnitsPerRow = kSide / 128;
constexpr int kLiteralsPerRow = 35;
constexpr size_t kRowBytes = kLiteralsPerRow * (1 + 512) + (kUnitsPerRow - kLiteralsPerRow) * (1 + 4);

// Blue, green, red of pixel k of unit u in row y.
void expectedPixel(int32_t y, int u, int k, uint8_t bgr[3]) {
    if (u < kLiteralsPerRow) {
        bgr[0] = static_cast<uint8_t>(k * 3 + (u == 0 && k == 0 ? y : 0));
        bgr[1] = static_cast<uint8_t>(u);
        bgr[2] = static_cast<uint8_t>(255 - k);
    } else {
        bgr[0] = 0x77;
        bgr[1] = static_cast<uint8_t>(u);
        bgr[2] = static_cast<uint8_t>(y >> 6);
    }
}

// One coded row: literals and runs whose pixels expectedPixel describes.
void codeRow(int32_t y, std::vector<uint8_t>& row) {
    uint8_t* out = row.data();
    for (int u = 0; u < kUnitsPerRow; ++u) {
        const bool literal = u < kLiteralsPerRow;
        *out++ = literal ? 0x80 : 0x7F;  // 128 pixels copied, or one pixel 128 times
        for (int k = 0; k < (literal ? 128 : 1); ++k) {
            expectedPixel(y, u, k, out);
            out[3] = 0xFF;  // alpha, which the image drops
            out += 4;
        }
    }
}

std::string writeLargeFile() {
    const std::string path = tempPath("larger_than_a_process.mbm");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return {};
    const uint64_t dataBytes = kRowBytes * uint64_t{kSide};
    uint8_t head[20 + 40] = {};
    writeLe32(head + 0, 0x10000037);
    writeLe32(head + 4, 0x10000042);
    writeLe32(head + 12, 0x47396439);
    writeLe32(head + 16, static_cast<uint32_t>(20 + 40 + dataBytes));  // the directory, after the record
    uint8_t* header = head + 20;
    writeLe32(header + 0, static_cast<uint32_t>(40 + dataBytes));
    writeLe32(header + 4, 40);
    writeLe32(header + 8, kSide);
    writeLe32(header + 12, kSide);
    writeLe32(header + 24, 32);
    writeLe32(header + 28, 2);
    writeLe32(header + 36, 6);
    bool ok = std::fwrite(head, 1, sizeof head, f) == sizeof head;
    std::vector<uint8_t> row(kRowBytes);
    codeRow(0, row);
    for (int32_t y = 0; ok && y < kSide; ++y) {
        // Only the first pixel and the runs' red change from row to row.
        row[1] = static_cast<uint8_t>(0 + y);
        for (int u = kLiteralsPerRow; u < kUnitsPerRow; ++u)
            row[kLiteralsPerRow * 513 + (u - kLiteralsPerRow) * 5 + 3] = static_cast<uint8_t>(y >> 6);
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    uint8_t directory[8];
    writeLe32(directory, 1);
    writeLe32(directory + 4, 20);
    ok = ok && std::fwrite(directory, 1, sizeof directory, f) == sizeof directory;
    ok = std::fclose(f) == 0 && ok;
    return ok ? path : std::string();
}

class LargeImageTest : public HostTest {};

TEST_F(LargeImageTest, StoredDecodedAndImageOverTwoGibibytesExtract) {
    // The project's Windows runner says when the 32-bit process runs under
    // qemu's user-mode emulation, which loads its own libraries just below
    // 1 GB: no block there can reach the image's 768 MiB.
    const char* emulated = std::getenv("PLAKT_WIN32_EMULATED");
    if (emulated != nullptr && std::strcmp(emulated, "1") == 0)
        GTEST_SKIP() << "under qemu user-mode emulation no 32-bit block can hold a 768 MiB image";
    const std::string path = writeLargeFile();
    ASSERT_FALSE(path.empty()) << "the fixture file could not be written";
    const size_t rowBytes = 3 * size_t{kSide};
    const size_t imageBytes = 54 + rowBytes * kSide;
    PlaktHandle image = nullptr;
    ASSERT_EQ(getFile(path.c_str(), 0, &image, kToMemory, nullptr, 0), kHostOk);
    ASSERT_NE(image, nullptr);
    const uint8_t* bytes = static_cast<const uint8_t*>(image);
    EXPECT_EQ(readLe32(bytes + 2), imageBytes);
    struct Probe {
        int32_t y;
        int u;
        int k;
    };
    for (const Probe& p : {Probe{0, 0, 0}, Probe{0, 34, 127}, Probe{1, 0, 0}, Probe{4097, 35, 0},
                           Probe{kSide - 1, 0, 0}, Probe{kSide - 1, kUnitsPerRow - 1, 127}, Probe{9000, 20, 64}}) {
        const size_t x = size_t(p.u) * 128 + p.k;
        const uint8_t* pixel = bytes + 54 + size_t(kSide - 1 - p.y) * rowBytes + 3 * x;
        uint8_t expected[3];
        expectedPixel(p.y, p.u, p.k, expected);
        EXPECT_EQ(std::memcmp(pixel, expected, 3), 0) << "row " << p.y << ", column " << x;
    }
    releaseHandedBlock(image, imageBytes);
    std::remove(path.c_str());
}

}  // namespace
}  // namespace plakt::hosttest

#endif  // _WIN32
