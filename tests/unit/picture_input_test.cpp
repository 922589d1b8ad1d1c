// Pictures read for the writing commands: BMP files of every common kind and
// PNG files of every colour type and depth come out as the same RGBA pixels;
// damaged files give a reason, never a crash.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/picture_input.h"
#include "cli/picture_rows.h"
#include "temp_file.h"

#ifdef PLAKT_HAVE_PNG
#include <png.h>
#endif

namespace plakt::cli {
namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low 16 bits of v as two bytes, low byte first, the order in which every BMP field is
// stored; any higher bits are dropped.
void put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Four bytes, least significant first, written as two little-endian halves.
void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// The picture every case holds: 5 x 3 pixels of the colours below, chosen so
// that each BMP kind can hold them exactly.
constexpr uint32_t kW = 5, kH = 3;
// One pixel with 8 bits per channel, in the order the reader's rgba output holds them.
struct Px {
    uint8_t r, g, b, a;
};
// Gives the colour of pixel (x, y) in a picture of `kind` bits per pixel; makeBmp and the
// expectations both call it, so what is written and what is checked always agree.
Px pixelAt(uint32_t x, uint32_t y, int kind) {
    // kind 1: black and white; 4 and 8: from a small palette; else any.
    static const Px palette[4] = {{0, 0, 0, 255}, {255, 255, 255, 255}, {255, 0, 0, 255}, {0, 0x80, 0xFF, 255}};
    // The same index makeBmp computes: (x + 2y) mod 2 at 1 bit and mod 4 otherwise, so pixel (3,
    // 1) has index 1 at 4 or 8 bits.
    const uint32_t i = (x + 2 * y) % (kind == 1 ? 2 : 4);
    // Kinds 1, 4 and 8 all take palette colours; at 1 bit only the first two, black and white, are
    // reached.
    if (kind <= 8) return palette[i];
    // Red is x stored in 5 bits and widened back: x = 1 gives 270 / 31 = 8, and 8 >> 3 is 1 again.
    // Green 255 fills its 6 bits. From x = 32 on, red no longer fits in 5 bits.
    if (kind == 16) return {static_cast<uint8_t>((x * 255 + 15) / 31), 255, 0, 255};  // 5 bits widened, rounded
    // 24- and 32-bit colours wrap at 256 through the casts, so wide pictures such as 400 columns
    // still have a defined value at every pixel.
    return {static_cast<uint8_t>(x * 50), static_cast<uint8_t>(y * 80), static_cast<uint8_t>(x + y), 255};
}

struct BmpShape {
    const char* what;
    // 12 selects 16-bit width and height fields and 3-byte palette entries; the larger sizes use
    // 32-bit fields.
    uint32_t infoSize;  // 12, 40, 108, 124
    int bits;
    bool topDown;
    // Writes compression 3 and colour masks; with a 40-byte header the masks follow it as 12 more
    // bytes.
    bool bitFields;
    bool alpha;  // an alpha field (V4/V5 header)
};

// A BMP of `shape` holding pixelAt(..., bits); alpha x * 60 where it has alpha.
Bytes makeBmp(const BmpShape& s, uint32_t width = kW, uint32_t height = kH) {
    // Row length rounded up to a multiple of 4 bytes: 5 pixels at 24 bits use 15 bytes, and the
    // stride is (120 + 31) / 32 * 4 = 16.
    const uint32_t stride = (width * s.bits + 31) / 32 * 4;
    // Depths up to 8 carry a full palette of 2^bits entries (2, 16 or 256); deeper pictures carry
    // none.
    const uint32_t paletteEntries = s.bits <= 8 ? 1u << s.bits : 0;
    const uint32_t entryBytes = s.infoSize == 12 ? 3 : 4;
    // Only the 40-byte header keeps its masks outside itself; V4 and V5 headers hold them inside.
    const uint32_t masksAfter = s.bitFields && s.infoSize == 40 ? 12 : 0;
    // Start of the pixel data: for 8 bits with a 40-byte header it is 14 + 40 + 256 * 4 = 1078,
    // the offset the palette-index test relies on.
    const uint32_t offset = 14 + s.infoSize + masksAfter + paletteEntries * entryBytes;
    Bytes b = {'B', 'M'};
    // File header: "BM", the size of the whole file, a zero reserved field and the pixel offset.
    put32(b, offset + stride * height);
    put32(b, 0);
    put32(b, offset);
    put32(b, s.infoSize);
    // The 12-byte header holds only width, height, planes and bit count, each in 16 bits, so it
    // has no compression, masks or resolution.
    if (s.infoSize == 12) {
        put16(b, width);
        put16(b, height);
        put16(b, 1);
        put16(b, static_cast<uint32_t>(s.bits));
    } else {
        put32(b, width);
        // A negative height marks a file whose rows are stored top row first; it is written as the
        // 32-bit two's complement of the height.
        put32(b, s.topDown ? static_cast<uint32_t>(-static_cast<int32_t>(height)) : height);
        put16(b, 1);
        put16(b, static_cast<uint32_t>(s.bits));
        // Then come the compression (3 for bit fields, else 0), the image size, both resolutions
        // at 2835, and zero for colours used and colours important.
        put32(b, s.bitFields ? 3 : 0);
        put32(b, stride * height);
        put32(b, 2835);
        put32(b, 2835);
        put32(b, 0);
        put32(b, 0);
        // The masks are 5-6-5 for 16 bits and 0x00RRGGBB bytes for 32 bits. Only shapes with alpha
        // get an alpha mask, so a plain 32-bit file's fourth byte has none.
        const uint32_t r = s.bits == 16 ? 0xF800 : 0x00FF0000, g = s.bits == 16 ? 0x07E0 : 0x0000FF00,
                       bl = s.bits == 16 ? 0x001F : 0x000000FF, a = s.alpha ? 0xFF000000 : 0;
        // The masks fill the next 16 bytes of a V4 or V5 header, and the rest of that header is
        // zero up to its declared size.
        if (s.infoSize > 40) {
            put32(b, r), put32(b, g), put32(b, bl), put32(b, a);
            while (b.size() < 14 + s.infoSize) b.push_back(0);
        } else if (s.bitFields) {
            put32(b, r), put32(b, g), put32(b, bl);
        }
    }
    const int kind = s.bits;
    // Palette entries are stored as blue, green, red, with a zero fourth byte outside the 12-byte
    // header. Entries from 4 on get grey 9, which no pixel indexes.
    for (uint32_t i = 0; i < paletteEntries; ++i) {
        const Px p = i < 4 ? pixelAt(i % 4, 0, 4) : Px{9, 9, 9, 255};
        // Entry i: the palette's colours in the order pixelAt indexes them.
        static const Px order[4] = {{0, 0, 0, 255}, {255, 255, 255, 255}, {255, 0, 0, 255}, {0, 0x80, 0xFF, 255}};
        const Px c = i < 4 ? order[i] : p;
        b.push_back(c.b), b.push_back(c.g), b.push_back(c.r);
        if (entryBytes == 4) b.push_back(0);
    }
    for (uint32_t row = 0; row < height; ++row) {
        // Rows go out in file order, so a bottom-up file begins with the picture's last row, y =
        // height - 1.
        const uint32_t y = s.topDown ? row : height - 1 - row;
        // Zero-filled to the full stride, so padding bytes and unused bit positions stay 0 when
        // indices are ORed in.
        Bytes line(stride, 0);
        for (uint32_t x = 0; x < width; ++x) {
            const Px p = pixelAt(x, y, kind);
            const uint32_t index = (x + 2 * y) % (kind == 1 ? 2 : 4);
            switch (s.bits) {
                // At 1 bit, pixel 0 takes the byte's top bit; for example x = 9 sets bit 6 of byte
                // 1.
                case 1: line[x / 8] |= static_cast<uint8_t>(index << (7 - x % 8)); break;
                // At 4 bits, even pixels take the high nibble and odd pixels the low one.
                case 4: line[x / 2] |= static_cast<uint8_t>(index << (x % 2 == 0 ? 4 : 0)); break;
                case 8: line[x] = static_cast<uint8_t>(index); break;
                case 16: {
                    // Red, green and blue are cut to 5, 6 and 5 bits, packed, and stored low byte
                    // first.
                    const uint32_t v = ((p.r >> 3) << 11) | ((p.g >> 2) << 5) | (p.b >> 3);
                    line[2 * x] = static_cast<uint8_t>(v), line[2 * x + 1] = static_cast<uint8_t>(v >> 8);
                    break;
                }
                case 24: line[3 * x] = p.b, line[3 * x + 1] = p.g, line[3 * x + 2] = p.r; break;
                // Writes blue, green, red, then x * 60 in the fourth byte even when no alpha mask
                // exists. Without an alpha field the checks demand 255, so the reader must ignore
                // that byte.
                default:
                    line[4 * x] = p.b, line[4 * x + 1] = p.g, line[4 * x + 2] = p.r;
                    line[4 * x + 3] = static_cast<uint8_t>(x * 60);
            }
        }
        b.insert(b.end(), line.begin(), line.end());
    }
    return b;
}

// Checks a decoded 5 x 3 picture against pixelAt, with rows top first whatever order the file
// stored them in.
void expectPixels(const Picture& picture, int kind, bool alpha) {
    ASSERT_EQ(picture.width, kW);
    ASSERT_EQ(picture.height, kH);
    for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = 0; x < kW; ++x) {
            const Px want = pixelAt(x, y, kind);
            // Rows are packed with no padding, so pixel (x, y) starts at byte (y * width + x) * 4.
            const uint8_t* got = picture.rgba.data() + (y * kW + x) * 4;
            ASSERT_EQ(got[0], want.r) << x << "," << y;
            ASSERT_EQ(got[1], want.g) << x << "," << y;
            ASSERT_EQ(got[2], want.b) << x << "," << y;
            // With alpha, column x has alpha x * 60 (0 to 240 here); without alpha, every pixel
            // must be opaque.
            ASSERT_EQ(got[3], alpha ? x * 60 : 255) << x << "," << y;
        }
    }
}

// The later tests use index 2, the 8-bit bottom-up file with a 40-byte header, and index 7, the
// plain 24-bit file.
const BmpShape kBmpShapes[] = {
    {"1 bit", 40, 1, false, false, false},          {"4 bits", 40, 4, false, false, false},
    {"8 bits", 40, 8, false, false, false},         {"8 bits, top-down", 40, 8, true, false, false},
    {"8 bits, OS/2 header", 12, 8, false, false, false}, {"16 bits, 5-6-5 fields", 40, 16, false, true, false},
    {"16 bits, V5 fields", 124, 16, true, true, false},  {"24 bits", 40, 24, false, false, false},
    {"24 bits, top-down", 40, 24, true, false, false},   {"32 bits", 40, 32, false, false, false},
    {"32 bits, V4 with alpha", 108, 32, false, true, true}, {"32 bits, V5 with alpha, top-down", 124, 32, true, true, true},
};

TEST(PictureInput, BmpOfEveryCommonKind) {
    for (const BmpShape& shape : kBmpShapes) {
        SCOPED_TRACE(shape.what);
        const Bytes file = makeBmp(shape);
        Picture picture;
        std::string reason;
        ASSERT_TRUE(readPicture(file.data(), file.size(), picture, reason)) << reason;
        expectPixels(picture, shape.bits, shape.alpha);
        EXPECT_EQ(picture.hasAlpha, shape.alpha);
        // The 12-byte header has no resolution field, so the resolution is only checked for larger
        // headers.
        if (shape.infoSize >= 40) {
            EXPECT_EQ(picture.xPixelsPerMetre, 2835);
        }
    }
}

// Every cut of every kind, and damaged fields, end in a reason.
TEST(PictureInput, DamagedBmpGivesAReason) {
    for (const BmpShape& shape : kBmpShapes) {
        const Bytes file = makeBmp(shape);
        // The last row's padding may go missing: no pixel is in it.
        const size_t padding = (kW * shape.bits + 31) / 32 * 4 - (kW * shape.bits + 7) / 8;
        // Every prefix shorter than the file minus the last row's padding must fail. For 8 bits
        // and 5 pixels the stride is 8 with 3 bytes of padding, so lengths 0 to file.size() - 4
        // are tried.
        for (size_t size = 0; size + padding < file.size(); ++size) {
            const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
            Picture picture;
            std::string reason;
            EXPECT_FALSE(readPicture(cut.data(), cut.size(), picture, reason)) << shape.what << " cut at " << size;
            // Each failure must carry a reason that is not empty.
            EXPECT_FALSE(reason.empty());
        }
    }
    struct Damage {
        const char* what;
        size_t at;
        uint32_t value;
        const char* reason;
    };
    // Each damage overwrites a field of the 8-bit file at byte `at`: 18 is the width, 28 the bit
    // count, 30 the compression and 10 the pixel offset, which is moved past the file's end. The
    // reason must contain the given text.
    const Damage damages[] = {
        {"huge width", 18, 0x7FFFFFFF, "larger than the 1 GiB limit"},
        {"no width", 18, 0, "width"},
        {"depth 7", 28, 7, "7 bits per pixel"},
        {"RLE", 30, 1, "run-length"},
        {"pixels past the end", 10, 0x10000, "cut short"},
    };
    for (const Damage& d : damages) {
        Bytes file = makeBmp(kBmpShapes[2]);
        // Values are written little-endian. The bit count is a 16-bit field, so only two bytes go
        // there and the compression field after it stays intact.
        for (int k = 0; k < (d.at == 28 ? 2 : 4); ++k) file[d.at + k] = static_cast<uint8_t>(d.value >> (8 * k));
        Picture picture;
        std::string reason;
        EXPECT_FALSE(readPicture(file.data(), file.size(), picture, reason)) << d.what;
        EXPECT_NE(reason.find(d.reason), std::string::npos) << d.what << ": " << reason;
    }
    Bytes indexOutside = makeBmp(kBmpShapes[2]);
    // Byte 46 is the colours-used field of the 40-byte header.
    indexOutside[46] = 2;  // a palette of 2 colours for indices up to 3
    Picture picture;
    std::string reason;
    EXPECT_FALSE(readPicture(indexOutside.data(), indexOutside.size(), picture, reason));
    EXPECT_NE(reason.find("palette of 2"), std::string::npos) << reason;
    // A GIF signature matches neither format, so it must give exactly this reason.
    EXPECT_FALSE(readPicture(reinterpret_cast<const uint8_t*>("GIF89a"), 6, picture, reason));
    EXPECT_EQ(reason, "not a BMP or PNG picture");
}

// Every row of `rows` in bands of `band` rows, then again after a rewind in
// one pull: both passes' pixels, which must be the same.
Bytes pullInBands(PictureRows& rows, uint32_t band) {
    // The facts come first so that both buffers can be sized for the whole picture, at 4 bytes per
    // pixel.
    const PictureFacts facts = rows.facts();
    const size_t rowBytes = size_t{facts.width} * 4;
    // The two passes start from different fill bytes, 0 and 1, so any byte a pass leaves unwritten
    // shows up as a mismatch.
    Bytes first(rowBytes * facts.height, 0), second(first.size(), 1);
    std::string reason;
    for (uint32_t y = 0; y < facts.height; y += band) {
        // The last band may be shorter: 157 rows in bands of 3 end with a band of 1 row.
        const uint32_t count = rows.rowsLeft() < band ? rows.rowsLeft() : band;
        EXPECT_TRUE(rows.pull(first.data() + rowBytes * y, count, reason)) << reason;
    }
    EXPECT_EQ(rows.rowsLeft(), 0u);
    // After a rewind every row is available again, and here they are all taken in one pull.
    EXPECT_TRUE(rows.rewind(reason)) << reason;
    EXPECT_EQ(rows.rowsLeft(), facts.height);
    EXPECT_TRUE(rows.pull(second.data(), facts.height, reason)) << reason;
    EXPECT_EQ(first, second) << "the second pass";
    return first;
}

// pixelAt's picture as RGBA rows.
Bytes expectedRows(uint32_t width, uint32_t height, int kind, bool alpha) {
    Bytes rgba;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const Px p = pixelAt(x, y, kind);
            // Alpha matches what the files store: x * 60 cut to 8 bits, so on wide pictures it
            // wraps exactly as makeBmp's stored byte does.
            rgba.insert(rgba.end(), {p.r, p.g, p.b, alpha ? static_cast<uint8_t>(x * 60) : uint8_t{255}});
        }
    return rgba;
}

// Every kind, in bands of 1 and 3 rows and of the whole height, at sizes
// where many rows come in one read, where the rows take several reads, and
// where one row is longer than the read buffer and is read in pieces.
TEST(PictureRows, BmpInBandsOfAnyHeight) {
    struct Size {
        uint32_t width, height;
    };
    // Three sizes: 5 x 3, 400 x 120, and rows of 50001 pixels, which take 200004 bytes each at 32
    // bits.
    const Size sizes[] = {{kW, kH}, {400, 120}, {50001, 3}};
    for (const Size size : sizes) {
        for (const BmpShape& shape : kBmpShapes) {
            if (shape.bits == 16 && size.width > 32) continue;  // pixelAt's 16-bit colours stop at 32
            SCOPED_TRACE(std::string(shape.what) + ", " + std::to_string(size.width) + " x " + std::to_string(size.height));
            const Bytes file = makeBmp(shape, size.width, size.height);
            const Bytes expected = expectedRows(size.width, size.height, shape.bits, shape.alpha);
            for (const uint32_t band : {1u, 3u, size.height}) {
                PictureRows rows;
                std::string reason;
                ASSERT_TRUE(rows.openInMemory(file.data(), file.size(), reason)) << reason;
                EXPECT_EQ(rows.facts().width, size.width);
                EXPECT_EQ(rows.facts().height, size.height);
                EXPECT_EQ(rows.facts().hasAlpha, shape.alpha);
                ASSERT_TRUE(pullInBands(rows, band) == expected) << "bands of " << band;
            }
        }
    }
}

// Damage only the rows show comes when that row is pulled; the rows before
// it come, and every later pull fails with the same reason.
TEST(PictureRows, PaletteIndexPastThePaletteWhenItsRowIsPulled) {
    Bytes file = makeBmp(kBmpShapes[2]);  // 8 bits, bottom-up, 5 x 3, rows 8 bytes apart from 1078
    file[46] = 4;                         // a palette of 4 colours
    file[1078 + 8 * 1 + 2] = 9;           // pixel (2, 1), in the file's middle row
    PictureRows rows;
    std::string reason;
    ASSERT_TRUE(rows.openInMemory(file.data(), file.size(), reason)) << reason;
    Bytes rgba(kW * 4 * kH);
    // The first pull returns picture row 0, which is the file's last stored row and holds no
    // damage, so it succeeds.
    ASSERT_TRUE(rows.pull(rgba.data(), 1, reason)) << reason;
    // The next pull reaches picture row 1, where the bad index sits, so it fails.
    EXPECT_FALSE(rows.pull(rgba.data(), 1, reason));
    EXPECT_EQ(reason, "BMP: pixel (2, 1) names colour 9 of a palette of 4");
    // The reason is cleared so that the next check sees a freshly written reason: the failure
    // persists instead of the old text simply being left behind.
    reason.clear();
    EXPECT_FALSE(rows.pull(rgba.data(), 1, reason));
    EXPECT_EQ(reason, "BMP: pixel (2, 1) names colour 9 of a palette of 4");
}

// A picture file by its path: the system's reasons; a file cut or changed
// while it is read, or between two passes, gives a reason and never rows
// of another size.
TEST(PictureRows, FileCutOrChangedOnTheWay) {
    // At 700 columns of 24 bits the stride is 2100 bytes, so the file is 420054 bytes. A cut at
    // 60000 keeps only the first 28 stored rows, which are the bottom of the picture.
    const Bytes file = makeBmp(kBmpShapes[7], 700, 200);  // 24 bits, bottom-up: the last rows first
    const std::string path = testing::uniqueTempPath(".bmp");
    // Each write replaces the file and closes it at the end of the statement, so the bytes are in
    // the file before the next step runs.
    const auto write = [&](const Bytes& bytes) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    };
    // Row length of the RGBA output, not the file's 2100-byte stride.
    const size_t rowBytes = 700 * 4;
    Bytes rgba(rowBytes * 200);
    std::string reason;
    struct Change {
        const char* what;
        bool betweenPasses;
        uint64_t cutTo;     // or, when 0, the height made 100
    };
    // In the two cut cases, rows still to be read lie past the cut; in the third case the file
    // keeps its size but claims another height.
    const Change changes[] = {
        {"cut between passes", true, 60000},
        {"cut while read", false, 60000},
        {"the height changed between passes", true, 0},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        write(file);
        PictureRows rows;
        ASSERT_TRUE(rows.open(path, reason)) << reason;
        // Between passes the whole picture is read first; otherwise only 10 rows are read, leaving
        // the rest for the pull after the change.
        ASSERT_TRUE(rows.pull(rgba.data(), change.betweenPasses ? 200 : 10, reason)) << reason;
        if (change.cutTo != 0) {
            std::filesystem::resize_file(path, change.cutTo);
        } else {
            Bytes changed = file;
            // Byte 22 is the low byte of the height field; 200 becomes 100 while the other three
            // bytes are already zero.
            changed[22] = 100;  // the height, the size kept
            write(changed);
        }
        // The change must be caught by rewind in the between-passes cases and by the next pull
        // otherwise, with the same reason in all three.
        const bool ok = change.betweenPasses ? rows.rewind(reason) : rows.pull(rgba.data(), 190, reason);
        EXPECT_FALSE(ok);
        EXPECT_EQ(reason, "BMP: the file was cut or changed while it was read");
        // After that failure the reader stays failed.
        EXPECT_FALSE(rows.pull(rgba.data(), 1, reason));
    }
    // With the file gone, open must report the system's reason text, and opening a directory must
    // do the same.
    std::remove(path.c_str());
    PictureRows rows;
    EXPECT_FALSE(rows.open(path, reason));
    EXPECT_EQ(reason, "No such file or directory");
    EXPECT_FALSE(rows.open(::testing::TempDir(), reason));
    EXPECT_EQ(reason, "Is a directory");
}

#ifdef PLAKT_HAVE_PNG

// One PNG case: its colour type, its bit depth, and whether a tRNS chunk is written.
struct PngShape {
    const char* what;
    int colourType;
    int depth;
    bool tRNS;
};

// libpng's writer, its bytes appended to `out`.
void startPngInMemory(Bytes& out, png_structp& png, png_infop& info) {
    // No custom error functions are given. The captureless lambda below converts to the plain
    // function pointer libpng takes, and it reaches `out` through the io pointer.
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    info = png_create_info_struct(png);
    // Every byte libpng writes is appended to `out`; no flush function is set.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            Bytes* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
}

// A PNG of 5 x 3 samples, made with libpng's own writer.
Bytes makePng(const PngShape& s, std::vector<Px>& expected) {
    Bytes out;
    png_structp png = nullptr;
    png_infop info = nullptr;
    startPngInMemory(out, png, info);
    png_set_IHDR(png, info, kW, kH, s.depth, s.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Samples per pixel: 4 for RGBA, 3 for RGB, 2 for grey with alpha, and 1 for grey and for
    // palette indices.
    const int channels = s.colourType == PNG_COLOR_TYPE_RGB ? 3 : s.colourType == PNG_COLOR_TYPE_RGBA ? 4
                         : s.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    // The largest sample at this depth, for example 3 for 2 bits and 65535 for 16 bits.
    const uint32_t top = (1u << s.depth) - 1;
    png_color palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {10, 20, 30}};
    // Alphas used when tRNS is on: colour 1 is half transparent and colour 2 fully transparent.
    png_byte paletteAlpha[4] = {255, 128, 0, 255};
    if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
        const int entries = s.depth == 1 ? 2 : 4;
        png_set_PLTE(png, info, palette, entries);
        if (s.tRNS) png_set_tRNS(png, info, paletteAlpha, entries, nullptr);
    }
    // For grey with tRNS, the largest sample value marks the transparent grey.
    png_color_16 transparentGrey = {};
    transparentGrey.gray = static_cast<png_uint_16>(top);
    if (s.tRNS && s.colourType == PNG_COLOR_TYPE_GRAY) png_set_tRNS(png, info, nullptr, 0, &transparentGrey);
    // 3780 pixels per metre on both axes, which the test checks as xPixelsPerMetre.
    png_set_pHYs(png, info, 3780, 3780, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    expected.clear();
    for (uint32_t y = 0; y < kH; ++y) {
        std::vector<uint32_t> samples;
        for (uint32_t x = 0; x < kW; ++x) {
            // Grey level of (x, y), wrapped to the depth; at 1 bit it is (7x + 3y) mod 2.
            const uint32_t v = (x * 7 + y * 3) % (top + 1);
            // Palette index, over 2 colours at 1 bit and over 4 otherwise.
            const uint32_t idx = (x + y) % (s.depth == 1 ? 2 : 4);
            // Expected 8-bit value of a sample. It is exact for 1, 2, 4 and 8 bits because top
            // divides 255 (at 2 bits, sample 2 gives 2 * 255 / 3 = 170), and rounded to nearest at
            // 16 bits.
            const auto to8 = [&](uint32_t sample) { return static_cast<uint8_t>(s.depth == 16 ? (sample * 255 + 32767) / 65535 : sample * 255 / top); };
            if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
                samples.push_back(idx);
                expected.push_back({palette[idx].red, palette[idx].green, palette[idx].blue,
                                    s.tRNS ? paletteAlpha[idx] : static_cast<uint8_t>(255)});
            } else {
                // The colour samples are g, g + 1 and g + 2, wrapped; alpha runs the other way, as
                // top - g.
                const uint32_t g = v, a = top - v;
                // Channel 3 in RGBA and channel 1 in grey with alpha carry the alpha value.
                for (int c = 0; c < channels; ++c) samples.push_back(c == 3 || (channels == 2 && c == 1) ? a : (g + c) % (top + 1));
                const uint8_t r8 = to8(g % (top + 1));
                // Grey pictures repeat the grey level in red, green and blue; a grey tRNS makes
                // only samples equal to top transparent.
                if (channels <= 2)
                    expected.push_back({r8, r8, r8, channels == 2 ? to8(a) : (s.tRNS && g == top ? uint8_t{0} : uint8_t{255})});
                else
                    expected.push_back({r8, to8((g + 1) % (top + 1)), to8((g + 2) % (top + 1)), channels == 4 ? to8(a) : uint8_t{255}});
            }
        }
        // Pack the row's samples at the depth.
        Bytes row;
        // acc collects samples most significant first, and bits counts the ones not yet written
        // out.
        uint32_t acc = 0, bits = 0;
        for (const uint32_t sample : samples) {
            // 16-bit samples are written big-endian, two bytes each, as PNG stores them.
            if (s.depth == 16) {
                row.push_back(static_cast<uint8_t>(sample >> 8));
                row.push_back(static_cast<uint8_t>(sample));
                continue;
            }
            // Older bits may shift out of the 32-bit acc. Only the lowest `bits` are still
            // pending, and the cast keeps just the byte being written.
            acc = (acc << s.depth) | sample;
            bits += static_cast<uint32_t>(s.depth);
            while (bits >= 8) {
                row.push_back(static_cast<uint8_t>(acc >> (bits - 8)));
                bits -= 8;
            }
        }
        // A partial last byte is left-aligned and zero-padded: five 2-bit samples make one full
        // byte plus 2 bits shifted up by 6.
        if (bits > 0) row.push_back(static_cast<uint8_t>(acc << (8 - bits)));
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

TEST(PictureInput, PngOfEveryColourTypeAndDepth) {
    const PngShape shapes[] = {
        {"grey 1", PNG_COLOR_TYPE_GRAY, 1, false},        {"grey 2", PNG_COLOR_TYPE_GRAY, 2, false},
        {"grey 4", PNG_COLOR_TYPE_GRAY, 4, false},        {"grey 8", PNG_COLOR_TYPE_GRAY, 8, false},
        {"grey 8 with tRNS", PNG_COLOR_TYPE_GRAY, 8, true}, {"grey 16", PNG_COLOR_TYPE_GRAY, 16, false},
        {"grey+alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false}, {"grey+alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false},
        {"RGB 8", PNG_COLOR_TYPE_RGB, 8, false},          {"RGB 16", PNG_COLOR_TYPE_RGB, 16, false},
        {"RGBA 8", PNG_COLOR_TYPE_RGBA, 8, false},        {"RGBA 16", PNG_COLOR_TYPE_RGBA, 16, false},
        {"palette 1", PNG_COLOR_TYPE_PALETTE, 1, false},  {"palette 2", PNG_COLOR_TYPE_PALETTE, 2, true},
        {"palette 4", PNG_COLOR_TYPE_PALETTE, 4, false},  {"palette 8 with tRNS", PNG_COLOR_TYPE_PALETTE, 8, true},
    };
    for (const PngShape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        std::vector<Px> expected;
        const Bytes file = makePng(shape, expected);
        Picture picture;
        std::string reason;
        ASSERT_TRUE(readPicture(file.data(), file.size(), picture, reason)) << reason;
        ASSERT_EQ(picture.width, kW);
        ASSERT_EQ(picture.height, kH);
        EXPECT_EQ(picture.xPixelsPerMetre, 3780);
        // A tRNS chunk counts as alpha even for colour types that have no alpha channel.
        const bool alpha = (shape.colourType & PNG_COLOR_MASK_ALPHA) != 0 || shape.tRNS;
        EXPECT_EQ(picture.hasAlpha, alpha);
        for (size_t i = 0; i < expected.size(); ++i) {
            const uint8_t* got = picture.rgba.data() + 4 * i;
            // Palette pictures of 1 and 2 bits index only the first 2 or 4 colours.
            EXPECT_EQ((std::vector<uint8_t>{got[0], got[1], got[2], got[3]}),
                      (std::vector<uint8_t>{expected[i].r, expected[i].g, expected[i].b, expected[i].a}))
                << "pixel " << i;
        }
        // The same rows in bands, and again after a rewind.
        for (const uint32_t band : {1u, 2u, kH}) {
            PictureRows rows;
            ASSERT_TRUE(rows.openInMemory(file.data(), file.size(), reason)) << reason;
            // The bands, of 1, 2 and the whole height, must equal the pixels readPicture returned.
            EXPECT_TRUE(pullInBands(rows, band) == Bytes(picture.rgba.begin(), picture.rgba.end())) << "bands of " << band;
        }
        // Every cut gives a reason, never a crash.
        for (size_t size = 8; size < file.size(); size += 3) {
            // Prefixes from 8 bytes, just past the signature, in steps of 3, must all fail.
            Picture cut;
            EXPECT_FALSE(readPicture(file.data(), size, cut, reason)) << "cut at " << size;
        }
    }
}


// An RGBA PNG of `width` x `height` pixels of `rgba`, interlaced or not.
Bytes makeRgbaPng(uint32_t width, uint32_t height, bool interlaced, const Bytes& rgba) {
    Bytes out;
    png_structp png = nullptr;
    png_infop info = nullptr;
    startPngInMemory(out, png, info);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // With interlacing, libpng reports 7 passes and takes each pass's pixels from the full rows it
    // is given, so the whole image is written once per pass; without interlacing there is 1 pass.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = 0; y < height; ++y) png_write_row(png, rgba.data() + size_t{y} * width * 4);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A PNG larger than the read buffer, interlaced (decoded whole at its first pull)
// and not, in bands, from memory and from a file that is cut between the
// passes or while it is read.
TEST(PictureRows, PngInBandsFromMemoryAndFile) {
    const uint32_t width = 301, height = 157;
    Bytes rgba(size_t{width} * height * 4);
    uint32_t noise = 12345;
    // A fixed linear congruential sequence of noise bytes; it barely compresses, which keeps the
    // file large.
    for (uint8_t& b : rgba) b = static_cast<uint8_t>((noise = noise * 1103515245u + 12345u) >> 23);
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
        const Bytes file = makeRgbaPng(width, height, interlaced, rgba);
        // The file must exceed 64 KiB before the band and cut checks run.
        ASSERT_GT(file.size(), 64u << 10);
        std::string reason;
        for (const uint32_t band : {1u, 3u, height}) {
            PictureRows rows;
            ASSERT_TRUE(rows.openInMemory(file.data(), file.size(), reason)) << reason;
            EXPECT_TRUE(pullInBands(rows, band) == rgba) << "bands of " << band;
        }
        const std::string path = ::plakt::testing::uniqueTempPath(".png");
        for (const bool betweenPasses : {true, false}) {
            // The file is rewritten in full on each turn of the loop, undoing the previous cut.
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                        static_cast<std::streamsize>(file.size()));
            PictureRows rows;
            ASSERT_TRUE(rows.open(path, reason)) << reason;
            Bytes got(rgba.size());
            ASSERT_TRUE(rows.pull(got.data(), betweenPasses ? height : 2, reason)) << reason;
            // The file is halved after the first pull: between passes every row has already been
            // read, otherwise only 2 rows have.
            std::filesystem::resize_file(path, file.size() / 2);
            // Either a rewind after a full pass, or a pull of the 155 rows left after the first 2.
            const bool ok = betweenPasses ? rows.rewind(reason) : rows.pull(got.data(), height - 2, reason);
            if (interlaced) {
                // Held whole since its first pull: the cut file is not read again.
                EXPECT_TRUE(ok) << reason;
            } else {
                // When not interlaced, the two paths give different reasons: rewind sees a changed
                // file, while the pull runs out of data.
                EXPECT_FALSE(ok);
                EXPECT_EQ(reason, betweenPasses ? "PNG: the file was cut or changed while it was read"
                                                : "PNG: the file is cut short");
            }
        }
        std::remove(path.c_str());
    }
}

#endif

}  // namespace
}  // namespace plakt::cli
