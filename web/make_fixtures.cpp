// plakt-web-fixtures DIR [--large] [--photos]: the page's test files, made with the
// project's MBM writer:
//   icons.mbm    672 icons as application icon files hold them: colour
//                images of every depth and coding, most followed by their
//                mask (1, 4 or 8 bits), 32-bit icons with alpha alone
//   damaged.mbm  five bitmaps, two of them damaged (coded data cut short,
//                an unknown compression)
//   icons.aif    an AIF file of three icons with their masks
//   picture.sketch  a Sketch document: a bitmap placed on a larger area
//   large.mbm    (--large) a file of 2.5 GiB, nearly all of it a hole: three
//                bitmaps at its start, the directory beyond 2 GB
//   photos.mbm   (--photos) eight photo-like bitmaps of 1024 x 1024, a
//                depth and coding each, for the benchmark
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mbm_writer/epoc_writer.h"
#include "mbm_writer/mbm_writer.h"

namespace {

using plakt::testing::BitmapSpec;
using plakt::testing::Bytes;

constexpr size_t kIcons = 672;

// A round mask: `inside` where the icon shows, `outside` elsewhere, packed at
// `depth` bits (grey levels from the least significant bit up).
BitmapSpec roundMask(int32_t side, int32_t depth, uint32_t inside, uint32_t outside) {
    const int64_t stride = plakt::testing::strideOf(side, depth);
    Bytes plain(static_cast<size_t>(stride * side), 0);
    const double centre = (side - 1) / 2.0;
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            const bool in = std::hypot(x - centre, y - centre) <= side / 2.0 - 0.5;
            const uint32_t v = in ? inside : outside;
            uint8_t* row = plain.data() + y * stride;
            if (depth == 8) {
                row[x] = static_cast<uint8_t>(v);
            } else {
                const int32_t perByte = 8 / depth;
                row[x / perByte] = static_cast<uint8_t>(row[x / perByte] | (v << ((x % perByte) * depth)));
            }
        }
    }
    return plakt::testing::bitmapFromPlain(side, side, depth, 0, 0, plain);
}

Bytes iconFile() {
    using plakt::testing::makeBitmap;
    std::vector<BitmapSpec> bitmaps;
    const int32_t sides[] = {16, 21, 24, 32, 44};
    for (uint32_t n = 0; bitmaps.size() < kIcons; ++n) {
        const int32_t side = sides[n % 5];
        const bool room = bitmaps.size() + 2 <= kIcons;
        switch (n % 6) {
            case 0: bitmaps.push_back(makeBitmap(side, side, 32, 2, 6, n)); break;  // alpha, coding 6
            case 1:
                if (room) {
                    bitmaps.push_back(makeBitmap(side, side, 24, 0, 4, n));
                    bitmaps.push_back(roundMask(side, 8, 255, 0));
                }
                break;
            case 2:
                if (room) {
                    bitmaps.push_back(makeBitmap(side, side, 16, 0, 3, n));
                    bitmaps.push_back(roundMask(side, 1, 0, 1));
                }
                break;
            case 3:
                if (room) {
                    bitmaps.push_back(makeBitmap(side, side, 8, 1, 1, n));
                    bitmaps.push_back(roundMask(side, 1, 0, 1));
                }
                break;
            case 4:
                if (room) {
                    bitmaps.push_back(makeBitmap(side, side, 12, 0, 2, n));
                    bitmaps.push_back(roundMask(side, 4, 0, 15));
                }
                break;
            case 5: bitmaps.push_back(makeBitmap(side, side, 32, 3, 0, n)); break;  // premultiplied, plain
        }
    }
    return plakt::testing::writeFileStore(bitmaps);
}

Bytes damagedFile() {
    using plakt::testing::makeBitmap;
    BitmapSpec cut = makeBitmap(40, 30, 8, 1, 1, 7);
    cut.data.resize(cut.data.size() / 2);  // coded data that ends early
    BitmapSpec unknown = makeBitmap(20, 20, 16, 0, 0, 8);
    unknown.compression = 9;
    return plakt::testing::writeFileStore({makeBitmap(40, 30, 24, 0, 0, 1), cut, makeBitmap(40, 30, 16, 0, 3, 2),
                                           unknown, makeBitmap(32, 32, 1, 0, 0, 3)});
}

// The file store with its directory moved beyond 2 GB and the file grown to
// 2.5 GiB; the bytes between are a hole that takes no disk space.
bool writeLargeFile(const std::string& path) {
    using plakt::testing::makeBitmap;
    const Bytes small = plakt::testing::writeFileStore(
        {makeBitmap(64, 48, 24, 0, 4, 1), makeBitmap(48, 48, 32, 2, 6, 2), makeBitmap(64, 64, 8, 0, 1, 3)});
    uint32_t directory = 0;
    std::memcpy(&directory, small.data() + 16, 4);  // little-endian, as the machine
    const uint32_t moved = 2100000000u;
    Bytes head(small.begin(), small.begin() + directory);
    std::memcpy(head.data() + 16, &moved, 4);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const off_t size = off_t{5} << 29;  // 2.5 GiB
    const bool ok = ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
                    ::pwrite(fd, small.data() + directory, small.size() - directory, moved) ==
                        static_cast<ssize_t>(small.size() - directory) &&
                    ::ftruncate(fd, size) == 0;
    return ::close(fd) == 0 && ok;
}

Bytes aifFile() {
    using plakt::testing::makeBitmap;
    return plakt::testing::writeAif(0x10005555, {{1, "Fixture", false}},
                                    {{makeBitmap(16, 16, 8, 1, 0, 1), roundMask(16, 1, 0, 1)},
                                     {makeBitmap(24, 24, 12, 0, 2, 2), roundMask(24, 1, 0, 1)},
                                     {makeBitmap(32, 32, 24, 0, 4, 3), roundMask(32, 8, 255, 0)}});
}

Bytes sketchFile() {
    plakt::testing::SketchSpec sketch;
    sketch.canvasWidth = 80;
    sketch.canvasHeight = 60;
    sketch.left = 10;
    sketch.top = 12;
    sketch.bitmap = plakt::testing::makeBitmap(40, 30, 8, 0, 1, 4);
    return plakt::testing::writeSketch(sketch);
}

Bytes photoFile() {
    using plakt::testing::makeBitmap;
    return plakt::testing::writeFileStore(
        {makeBitmap(1024, 1024, 1, 0, 1, 1), makeBitmap(1024, 1024, 4, 1, 0, 2), makeBitmap(1024, 1024, 8, 1, 1, 3),
         makeBitmap(1024, 1024, 12, 0, 2, 4), makeBitmap(1024, 1024, 16, 0, 3, 5), makeBitmap(1024, 1024, 24, 0, 4, 6),
         makeBitmap(1024, 1024, 32, 0, 5, 7), makeBitmap(1024, 1024, 32, 2, 6, 8)});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: plakt-web-fixtures DIR [--large] [--photos]\n");
        return 2;
    }
    const std::string dir = argv[1];
    plakt::testing::writeFileBytes(dir + "/icons.mbm", iconFile());
    plakt::testing::writeFileBytes(dir + "/damaged.mbm", damagedFile());
    plakt::testing::writeFileBytes(dir + "/icons.aif", aifFile());
    plakt::testing::writeFileBytes(dir + "/picture.sketch", sketchFile());
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--photos") == 0) plakt::testing::writeFileBytes(dir + "/photos.mbm", photoFile());
        if (std::strcmp(argv[i], "--large") == 0 && !writeLargeFile(dir + "/large.mbm")) {
            std::fprintf(stderr, "%s/large.mbm: cannot write\n", dir.c_str());
            return 1;
        }
    }
    return 0;
}
