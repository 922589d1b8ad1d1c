// Pixel decoding and the BMP writer on a header and pixel buffer from the input.
//
// Input: bytes 0-1 the width and 2-3 the height (signed, kept small so that
// an image stays small, negatives and zero included), byte 4 the depth, byte 5
// the colour flag, bytes 6-7 a column and row to read directly. With the top
// bit of byte 5 set the dimensions are taken as given instead, up to the
// 32-bit limits, and the writer gets a destination smaller than the image.
// The rest is the pixel buffer, as short or long as it comes. With bit 6 of
// byte 5 (and not the top bit), bytes 0-3 give the width of one very wide
// row, and the pixel buffer is the end of that row (see writeRowEnd).
#include <sys/mman.h>

#include <cstring>
#include <vector>

#include "fuzz/harness.h"
#include "fuzz/harness_check.h"
#include "image/bmp_writer.h"
#include "image/row_converter.h"
#include "mbm_writer/whole_bitmaps.h"

namespace plakt::fuzz {

namespace {

constexpr size_t kPrefixBytes = 8;
constexpr int32_t kDepths[] = {1, 2, 4, 8, 12, 16, 24, 32, 0, 3, 7, 64, -8};

int32_t signed16(const uint8_t* bytes) {
    return static_cast<int16_t>(bytes[0] | (bytes[1] << 8));
}

uint32_t le32(const uint8_t* bytes) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t{bytes[3]} << 24);
}

bool sameColour(Rgb a, const uint8_t* bgr) {
    return a.blue == bgr[0] && a.green == bgr[1] && a.red == bgr[2];
}

// The writer's row paths against the pixel-by-pixel reference.
void checkImage(const LoadedBitmap& bitmap, const std::vector<uint8_t>& image) {
    const int32_t w = bitmap.working.width;
    const int32_t h = bitmap.working.height;
    HARNESS_CHECK(image[0] == 'B' && image[1] == 'M');
    HARNESS_CHECK(le32(&image[2]) == image.size());
    HARNESS_CHECK(le32(&image[10]) == 54 && le32(&image[14]) == 40);
    HARNESS_CHECK(static_cast<int32_t>(le32(&image[18])) == w);
    HARNESS_CHECK(static_cast<int32_t>(le32(&image[22])) == h);
    const size_t rowBytes = (3 * static_cast<size_t>(w) + 3) & ~size_t{3};
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = &image[54 + static_cast<size_t>(h - 1 - y) * rowBytes];
        for (int32_t x = 0; x < w; ++x) HARNESS_CHECK(sameColour(readPixel(bitmap, x, y), row + 3 * x));
        for (size_t pad = 3 * static_cast<size_t>(w); pad < rowBytes; ++pad) HARNESS_CHECK(row[pad] == 0xFF);
    }
}

void writeSmall(const LoadedBitmap& bitmap) {
    uint32_t size = 0;
    const bool fits = bmpImageSizeFits(bitmap.working.width, bitmap.working.height, size);
    uint8_t guard[64];
    if (!fits) {
        // Negative dimensions have no image: refused, nothing written.
        std::memset(guard, 0x5A, sizeof guard);
        HARNESS_CHECK(writeBmpImage(bitmap, guard, sizeof guard) == kStatusOutOfMemory);
        for (uint8_t b : guard) HARNESS_CHECK(b == 0x5A);
        return;
    }
    HARNESS_CHECK(bmpImageSize(bitmap.working.width, bitmap.working.height) == size);
    std::vector<uint8_t> image(size);
    HARNESS_CHECK(writeBmpImage(bitmap, image.data(), image.size() - 1) == kStatusOutOfMemory);
    HARNESS_CHECK(writeBmpImage(bitmap, image.data(), image.size()) == kStatusOk);
    checkImage(bitmap, image);
}

// Dimensions as a hostile header gives them: the writer must refuse any image
// larger than its destination without touching a byte of it.
void writeClaimed(const LoadedBitmap& bitmap) {
    uint32_t size = 0;
    std::vector<uint8_t> small(64, 0x5A);
    const bool fits = bmpImageSizeFits(bitmap.working.width, bitmap.working.height, size);
    const ReaderStatus status = writeBmpImage(bitmap, small.data(), small.size());
    if (fits && size <= small.size()) {
        HARNESS_CHECK(status == kStatusOk);
        return;
    }
    HARNESS_CHECK(status == kStatusOutOfMemory);
    for (uint8_t b : small) HARNESS_CHECK(b == 0x5A);
}

// Coordinates wrap around the bitmap's size, negatives included.
void readAnywhere(const LoadedBitmap& bitmap, int32_t x, int32_t y) {
    const int32_t w = bitmap.working.width;
    const int32_t h = bitmap.working.height;
    const Rgb direct = readPixel(bitmap, x, y);
    if (w < 1 || h < 1) {
        HARNESS_CHECK(direct.red == 0 && direct.green == 0 && direct.blue == 0);
        return;
    }
    const int32_t column = static_cast<int32_t>((int64_t{x} % w + w) % w);
    const int32_t row = static_cast<int32_t>((int64_t{y} % h + h) % h);
    const Rgb wrapped = readPixel(bitmap, column, row);
    HARNESS_CHECK(direct.red == wrapped.red && direct.green == wrapped.green && direct.blue == wrapped.blue);
}

// The last bytes of a row up to 1 GiB of image wide, written by the row
// writer into an image whose pages are only reserved: only the pages the
// piece reaches are ever touched, so any width costs an input nothing, and
// every offset into the row is as large as the format allows.
void writeRowEnd(int32_t width, int32_t bitsPerPixel, int32_t colourFlag, const uint8_t* tail, size_t tailBytes) {
    BitmapHeader header = {};
    header.width = width;
    header.height = 1;
    header.bitsPerPixel = bitsPerPixel;
    header.colourFlag = colourFlag;
    ImageShape shape;
    if (!shapeImage(header, shape) || shape.rowPixelBytes == 0) return;
    // Start on a pixel: a whole byte below 8 bits, a whole pixel above.
    const uint64_t granule = scanlineGranule(bitsPerPixel);
    const uint64_t piece = tailBytes < shape.rowPixelBytes ? tailBytes : shape.rowPixelBytes;
    const uint64_t start = (shape.rowPixelBytes - piece) / granule * granule;
    void* reserved = mmap(nullptr, shape.imageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED) return;
    uint8_t* image = static_cast<uint8_t*>(reserved);
    BmpRowWriter writer;
    startBmpImage(writer, shape, image);
    writer.inRow = start;
    writeScanlineBytes(writer, tail, static_cast<size_t>(piece));

    // The same pixels as a small bitmap of their own, read pixel by pixel.
    const uint64_t perByte = bitsPerPixel < 8 ? 8 / static_cast<uint64_t>(bitsPerPixel) : 0;
    const uint64_t first = perByte != 0 ? start * perByte : start / granule;
    const uint64_t reached = perByte != 0 ? (start + piece) * perByte : (start + piece + granule - 1) / granule;
    const uint64_t last = reached < shape.width ? reached : shape.width;
    LoadedBitmap local;
    local.working = header;
    local.working.width = static_cast<int32_t>(shape.width - first);
    if (local.pixels.allocate(static_cast<size_t>(piece))) {
        if (piece > 0) std::memcpy(local.pixels.data(), tail, static_cast<size_t>(piece));
        const uint8_t* row = image + kBmpHeaderBytes;
        for (uint64_t x = first; x < last; ++x)
            HARNESS_CHECK(sameColour(readPixel(local, static_cast<int32_t>(x - first), 0), row + 3 * x));
    }
    munmap(reserved, shape.imageBytes);
}

}  // namespace

void runImageWriter(const uint8_t* data, size_t size) {
    if (size < kPrefixBytes) return;
    const bool claimed = (data[5] & 0x80) != 0;
    if (!claimed && (data[5] & 0x40) != 0) {
        writeRowEnd(static_cast<int32_t>(le32(data) & 0x3FFFFFFF), kDepths[data[4] % (sizeof kDepths / sizeof kDepths[0])],
                    data[5] & 0x3, data + kPrefixBytes, size - kPrefixBytes);
        return;
    }
    LoadedBitmap bitmap;
    BitmapHeader& h = bitmap.working;
    h.bitsPerPixel = kDepths[data[4] % (sizeof kDepths / sizeof kDepths[0])];
    h.colourFlag = data[5] & 0x3;
    if (claimed) {
        // Spread the 16 bits over the 32-bit range: top bits of both words.
        h.width = static_cast<int32_t>(static_cast<uint32_t>(signed16(data)) * 0x10001u);
        h.height = static_cast<int32_t>(static_cast<uint32_t>(signed16(data + 2)) * 0x10001u);
    } else {
        h.width = signed16(data) % 300;
        h.height = signed16(data + 2) % 100;
    }
    bitmap.stored = h;
    const size_t pixelBytes = size - kPrefixBytes;
    if (!bitmap.pixels.allocate(pixelBytes)) return;
    if (pixelBytes > 0) std::memcpy(bitmap.pixels.data(), data + kPrefixBytes, pixelBytes);

    readAnywhere(bitmap, static_cast<int8_t>(data[6]) * 1000 + data[6], static_cast<int8_t>(data[7]) * 77);
    if (claimed) writeClaimed(bitmap);
    else writeSmall(bitmap);
}

}  // namespace plakt::fuzz
