#include "image/bmp_writer.h"

#include <cstring>

#include "image/pixel_decoder.h"
#include "mbm/little_endian.h"

namespace plakt {

namespace {

uint64_t outputRowBytes(uint64_t width) { return (3 * width + 3) & ~uint64_t{3}; }

void writeHeaders(uint8_t* out, uint32_t imageSize, int32_t width, int32_t height) {
    std::memset(out, 0, kBmpHeaderBytes);
    out[0] = 'B';
    out[1] = 'M';
    writeLe32(out + 2, imageSize);
    writeLe32(out + 10, kBmpHeaderBytes);      // pixel array offset
    writeLe32(out + 14, kBmpInfoHeaderBytes);  // information header size
    writeLe32(out + 18, static_cast<uint32_t>(width));
    writeLe32(out + 22, static_cast<uint32_t>(height));  // positive: bottom-up rows
    writeLe16(out + 26, 1);                              // planes
    writeLe16(out + 28, 24);                             // bits per pixel
}

// Bytes of one pixel for depths of 8 bits and more (12-bit pixels take a word).
uint32_t bytesPerPixel(int32_t bitsPerPixel) { return bitsPerPixel == 12 ? 2 : static_cast<uint32_t>(bitsPerPixel) / 8; }

bool packedDepth(int32_t bitsPerPixel) { return bitsPerPixel < 8; }

// The output row of source row `row`: the first stored row is the bottom one.
uint8_t* outputRow(const BmpRowWriter& writer, uint64_t row) {
    const ImageShape& s = writer.shape;
    return writer.pixelArray + (s.height - 1 - row) * uint64_t{s.outputRowBytes};
}

// Pixels of the current row that bytes up to `inRow` have reached.
uint64_t pixelsReached(const ImageShape& s, uint64_t inRow) {
    if (s.rowPixelBytes == 0) return 0;
    uint64_t pixels;
    if (packedDepth(s.bitsPerPixel)) {
        pixels = inRow * (8 / static_cast<uint32_t>(s.bitsPerPixel));
    } else {
        const uint32_t b = bytesPerPixel(s.bitsPerPixel);
        pixels = (inRow + b - 1) / b;
    }
    return pixels < s.width ? pixels : s.width;
}

// Converts `count` pixel bytes of the current row, starting at writer.inRow.
void convertPiece(BmpRowWriter& writer, const uint8_t* bytes, uint64_t count) {
    const ImageShape& s = writer.shape;
    uint8_t* out = outputRow(writer, writer.row);
    if (packedDepth(s.bitsPerPixel)) {
        const uint64_t perByte = 8 / static_cast<uint32_t>(s.bitsPerPixel);
        const uint64_t first = writer.inRow * perByte;
        if (first >= s.width) return;
        const uint64_t room = s.width - first;
        const uint64_t pixels = count * perByte < room ? count * perByte : room;
        convertRowToBgr(bytes, static_cast<size_t>(pixels), s.bitsPerPixel, s.colourFlag, out + 3 * first);
        return;
    }
    const uint32_t b = bytesPerPixel(s.bitsPerPixel);
    const uint64_t first = writer.inRow / b;
    const uint64_t whole = count / b;
    if (first >= s.width) return;
    const uint64_t room = s.width - first;
    const uint64_t pixels = whole < room ? whole : room;
    convertRowToBgr(bytes, static_cast<size_t>(pixels), s.bitsPerPixel, s.colourFlag, out + 3 * first);
    const uint64_t partial = count % b;
    if (partial != 0 && whole < room) {
        // The data ends inside this pixel: its missing bytes read as zero.
        uint8_t pixel[4] = {0, 0, 0, 0};
        std::memcpy(pixel, bytes + whole * b, static_cast<size_t>(partial));
        convertRowToBgr(pixel, 1, s.bitsPerPixel, s.colourFlag, out + 3 * (first + whole));
    }
}

void padRow(const BmpRowWriter& writer, uint64_t row) {
    const ImageShape& s = writer.shape;
    const uint64_t pixelBytes = 3 * uint64_t{s.width};
    std::memset(outputRow(writer, row) + pixelBytes, 0xFF, static_cast<size_t>(s.outputRowBytes - pixelBytes));
}

}  // namespace

uint32_t bmpImageSize(int32_t width, int32_t height) {
    return static_cast<uint32_t>(outputRowBytes(static_cast<uint32_t>(width))) * static_cast<uint32_t>(height) +
           kBmpHeaderBytes;
}

bool bmpImageSizeFits(int32_t width, int32_t height, uint32_t& size) {
    if (width < 0 || height < 0) return false;
    const uint64_t total = outputRowBytes(static_cast<uint64_t>(width)) * static_cast<uint64_t>(height) + kBmpHeaderBytes;
    if (total > UINT32_MAX) return false;
    size = static_cast<uint32_t>(total);
    return true;
}

bool shapeImage(const BitmapHeader& header, ImageShape& shape) {
    uint32_t imageBytes = 0;
    if (!bmpImageSizeFits(header.width, header.height, imageBytes) || imageBytes > kLargestBlock) return false;
    shape.width = static_cast<uint32_t>(header.width);
    shape.height = static_cast<uint32_t>(header.height);
    shape.bitsPerPixel = header.bitsPerPixel;
    shape.colourFlag = header.colourFlag;
    shape.stride = static_cast<uint64_t>(scanlineStride(header.width, header.bitsPerPixel));
    shape.rowPixelBytes = static_cast<uint64_t>(rowPixelBytes(header.width, header.bitsPerPixel));
    shape.outputRowBytes = static_cast<uint32_t>(outputRowBytes(shape.width));
    shape.imageBytes = imageBytes;
    return true;
}

size_t scanlineGranule(int32_t bitsPerPixel) {
    switch (bitsPerPixel) {
        case 12: case 16: return 2;
        case 24: return 3;
        case 32: return 4;
        default: return 1;
    }
}

void startBmpImage(BmpRowWriter& writer, const ImageShape& shape, uint8_t* image) {
    writer.shape = shape;
    writer.pixelArray = image + kBmpHeaderBytes;
    writer.row = 0;
    writer.inRow = 0;
    writeHeaders(image, shape.imageBytes, static_cast<int32_t>(shape.width), static_cast<int32_t>(shape.height));
}

void writeScanlineBytes(BmpRowWriter& writer, const uint8_t* bytes, size_t count) {
    const ImageShape& s = writer.shape;
    // Rows of no bytes (an undefined depth) hold no pixels to convert.
    if (s.stride == 0 || s.outputRowBytes == 0) return;
    while (count > 0 && writer.row < s.height) {
        const uint64_t rowLeft = s.stride - writer.inRow;
        const uint64_t piece = count < rowLeft ? count : rowLeft;
        if (writer.inRow < s.rowPixelBytes) {
            const uint64_t pixelBytesLeft = s.rowPixelBytes - writer.inRow;
            convertPiece(writer, bytes, piece < pixelBytesLeft ? piece : pixelBytesLeft);
        }
        writer.inRow += piece;
        bytes += piece;
        count -= static_cast<size_t>(piece);
        if (writer.inRow == s.stride) {
            padRow(writer, writer.row);
            ++writer.row;
            writer.inRow = 0;
        }
    }
}

void finishBmpImage(BmpRowWriter& writer) {
    const ImageShape& s = writer.shape;
    // A zero width has no pixel bytes in any row: walking a header's height
    // of empty rows would only burn time.
    if (s.outputRowBytes == 0) return;
    for (uint64_t row = writer.row; row < s.height; ++row) {
        const uint64_t reached = row == writer.row ? pixelsReached(s, writer.inRow) : 0;
        uint8_t* out = outputRow(writer, row);
        std::memset(out + 3 * reached, 0, static_cast<size_t>(3 * (s.width - reached)));
        padRow(writer, row);
    }
    writer.row = s.height;
    writer.inRow = 0;
}

ReaderStatus writeBmpImage(const LoadedBitmap& bitmap, uint8_t* destination, size_t capacity) {
    ImageShape shape;
    if (!shapeImage(bitmap.working, shape) || capacity < shape.imageBytes) return kStatusOutOfMemory;
    BmpRowWriter writer;
    startBmpImage(writer, shape, destination);
    const uint64_t needed = shape.stride * shape.height;
    const uint64_t held = bitmap.pixels.size();
    if (shape.outputRowBytes != 0 && bitmap.pixels.held())
        writeScanlineBytes(writer, bitmap.pixels.data(), static_cast<size_t>(needed < held ? needed : held));
    finishBmpImage(writer);
    return kStatusOk;
}

}  // namespace plakt
