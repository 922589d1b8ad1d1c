#include "image/bmp_writer.h"

#include <cstring>

#include "image/pixel_decoder.h"
#include "mbm/little_endian.h"

namespace plakt {

namespace {

uint32_t outputRowBytes(int32_t width) {
    return (3 * static_cast<uint32_t>(width) + 3) & ~3u;
}

void writeHeaders(uint8_t* out, uint32_t imageSize, int32_t width, int32_t height) {
    std::memset(out, 0, kBmpHeaderBytes);
    out[0] = 'B';
    out[1] = 'M';
    writeLe32(out + 2, imageSize);
    writeLe32(out + 10, kBmpHeaderBytes);  // pixel array offset
    writeLe32(out + 14, 40);               // information header size
    writeLe32(out + 18, static_cast<uint32_t>(width));
    writeLe32(out + 22, static_cast<uint32_t>(height));  // positive: bottom-up rows
    writeLe16(out + 26, 1);                              // planes
    writeLe16(out + 28, 24);                             // bits per pixel
}

// One source row into one output row. Rows stored in full convert a row at
// a time; a row cut short by the end of plain data reads pixel by pixel so
// that its missing bytes read as zero; rows wholly past the end are all zero
// bytes, which every depth shows as black.
void writeRow(const LoadedBitmap& bitmap, int32_t y, int64_t stride, int64_t pixelBytes,
              uint8_t* out) {
    const BitmapHeader& h = bitmap.working;
    const int64_t start = y * stride;
    const int64_t available = static_cast<int64_t>(bitmap.pixels.size());
    if (start + pixelBytes <= available) {
        convertRowToBgr(bitmap.pixels.data() + start, h.width, h.bitsPerPixel, h.colourFlag, out);
    } else if (start >= available) {
        std::memset(out, 0, 3 * static_cast<size_t>(h.width));
    } else {
        for (int32_t x = 0; x < h.width; ++x) {
            const Rgb c = readPixel(bitmap, x, y);
            out[3 * x] = c.blue;
            out[3 * x + 1] = c.green;
            out[3 * x + 2] = c.red;
        }
    }
}

}  // namespace

uint32_t bmpImageSize(int32_t width, int32_t height) {
    return outputRowBytes(width) * static_cast<uint32_t>(height) + kBmpHeaderBytes;
}

bool bmpImageSizeFits(int32_t width, int32_t height, uint32_t& size) {
    if (width < 0 || height < 0) return false;
    const uint64_t rowBytes = (3 * static_cast<uint64_t>(width) + 3) & ~uint64_t{3};
    const uint64_t total = rowBytes * static_cast<uint64_t>(height) + kBmpHeaderBytes;
    if (total > UINT32_MAX) return false;
    size = static_cast<uint32_t>(total);
    return true;
}

ReaderStatus writeBmpImage(const LoadedBitmap& bitmap, uint8_t* destination, size_t capacity) {
    const BitmapHeader& h = bitmap.working;
    uint32_t imageSize;
    if (!bmpImageSizeFits(h.width, h.height, imageSize) || capacity < imageSize)
        return kStatusOutOfMemory;

    writeHeaders(destination, imageSize, h.width, h.height);
    // A zero width has no pixel bytes in any row; walking a header's height
    // of empty rows would only burn time.
    if (h.width == 0) return kStatusOk;
    const uint32_t rowBytes = outputRowBytes(h.width);
    const size_t padding = rowBytes - 3 * static_cast<size_t>(h.width);
    const int64_t stride = scanlineStride(h.width, h.bitsPerPixel);
    const int64_t pixelBytes = rowPixelBytes(h.width, h.bitsPerPixel);
    uint8_t* const pixelArray = destination + kBmpHeaderBytes;
    for (int32_t y = 0; y < h.height; ++y) {
        // The first stored row is the bitmap's bottom row.
        uint8_t* out = pixelArray + static_cast<size_t>(h.height - 1 - y) * rowBytes;
        writeRow(bitmap, y, stride, pixelBytes, out);
        std::memset(out + rowBytes - padding, 0xFF, padding);
    }
    return kStatusOk;
}

}  // namespace plakt
