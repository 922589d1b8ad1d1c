#include "mbm/bitmap.h"

#include <cstdlib>

#include "mbm/little_endian.h"

namespace plakt {

BitmapHeader parseBitmapHeader(const uint8_t bytes[kBitmapHeaderBytes]) {
    BitmapHeader h;
    h.bitmapSize = readLe32Signed(bytes + 0);
    h.headerLength = readLe32Signed(bytes + 4);
    h.width = readLe32Signed(bytes + 8);
    h.height = readLe32Signed(bytes + 12);
    h.twipsWidth = readLe32Signed(bytes + 16);
    h.twipsHeight = readLe32Signed(bytes + 20);
    h.bitsPerPixel = readLe32Signed(bytes + 24);
    h.colourFlag = readLe32Signed(bytes + 28);
    h.paletteEntries = readLe32Signed(bytes + 32);
    h.compression = readLe32Signed(bytes + 36);
    return h;
}

int64_t scanlineStride(int32_t width, int32_t bitsPerPixel) {
    // Division truncates toward zero, as the format's own arithmetic does.
    const int64_t w = width;
    switch (bitsPerPixel) {
        case 1: return ((w + 31) / 32) * 4;
        case 2: return ((w + 15) / 16) * 4;
        case 4: return ((w + 7) / 8) * 4;
        case 8: return ((w + 3) / 4) * 4;
        case 12:
        case 16: return ((w + 1) / 2) * 4;
        case 24: return ((3 * w + 11) / 12) * 12;
        case 32: return w * 4;
        default: return 0;
    }
}

int64_t plainImageBytes(const BitmapHeader& header) {
    const int64_t stride = scanlineStride(header.width, header.bitsPerPixel);
    const int64_t height = header.height;
    // A stride of 2^33 bytes times a height of 2^31 passes 63 bits: saturate
    // instead of overflowing, so hostile sizes stay hostile, never small.
    if (stride != 0 && std::abs(height) > INT64_MAX / std::abs(stride))
        return (stride < 0) != (height < 0) ? INT64_MIN : INT64_MAX;
    return stride * height;
}

}  // namespace plakt
