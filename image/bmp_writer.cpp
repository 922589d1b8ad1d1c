/*
 * Turns a bitmap's stored scanlines into a 24-bit bottom-up BMP image in memory, or into plain
 * top-down RGB, RGBA or grey rows. shapeImage derives the sizes once, startBmpImage or
 * startRowWriter fixes where rows go, and writeScanlineBytes then takes the stored bytes in pieces
 * of any length, remembering the current row and the byte offset within it. Each piece is
 * converted as far as its whole pixels reach. finishBmpImage then zeroes whatever the data never
 * reached and pads those rows.
 */
#include "image/bmp_writer.h"

#include <cstring>

#include "image/row_converter.h"
#include "mbm/little_endian.h"

namespace plakt {

namespace {

// Three bytes per pixel rounded up to a multiple of four, as BMP rows are: a width of 5 gives 15 +
// 3 = 18, masked down to 16.
uint64_t outputRowBytes(uint64_t width) { return (3 * width + 3) & ~uint64_t{3}; }

// Only the file size, pixel offset, information header size, width, height, planes and depth are
// written; every other header field, compression included, stays zero from the memset.
void writeHeaderBytes(uint8_t* out, uint32_t imageSize, int32_t width, int32_t height) {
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

// Bytes of `pixels` stored pixels of a depth (12-bit pixels take a word).
uint64_t storedBytes(uint64_t pixels, int32_t bitsPerPixel) {
    // Only the packed depths 1, 2 and 4 come here, where `pixels` is a whole number of bytes'
    // worth, as the groups of 256 below are: at depth 1, 256 pixels are 32 bytes.
    if (bitsPerPixel < 8) return pixels * static_cast<uint32_t>(bitsPerPixel) / 8;
    return pixels * (bitsPerPixel == 12 ? 2 : static_cast<uint32_t>(bitsPerPixel) / 8);
}

// Straight alpha from a premultiplied colour channel.
inline uint8_t straightChannel(uint32_t channel, uint32_t alpha) {
    if (alpha == 0) return 0;
    // Rounded division that undoes premultiplication: a channel of 64 under alpha 128 gives (16320
    // + 64) / 128 = 128. A result above 255, from a channel larger than its alpha, is clamped.
    const uint32_t straight = (channel * 255u + alpha / 2) / alpha;
    return static_cast<uint8_t>(straight > 255 ? 255 : straight);
}

// `count` stored pixels at `bytes` into the row `out` from pixel `first`, in
// the writer's layout.
void convertPixels(const BmpRowWriter& writer, const uint8_t* bytes, uint64_t count, uint8_t* out, uint64_t first) {
    const ImageShape& s = writer.shape;
    if (writer.layout == RowLayout::BmpBgr) {
        // The BMP layout takes the converter's triples straight into the row, three bytes per
        // pixel from `first`.
        convertRowToBgr(bytes, static_cast<size_t>(count), s.bitsPerPixel, s.colourFlag, out + 3 * first);
        return;
    }
    if (writer.layout == RowLayout::Rgba && s.bitsPerPixel == 32) {
        // Blue, green, red, then the byte that carries alpha (or nothing).
        uint8_t* o = out + 4 * first;
        for (uint64_t i = 0; i < count; ++i, bytes += 4, o += 4) {
            // Stored 32-bit pixels hold blue, green and red in bytes 0 to 2. Without alpha the
            // fourth byte is ignored and output alpha is opaque.
            const uint32_t alpha = writer.alpha ? bytes[3] : 255u;
            if (writer.premultiplied) {
                o[0] = straightChannel(bytes[2], alpha);
                o[1] = straightChannel(bytes[1], alpha);
                o[2] = straightChannel(bytes[0], alpha);
            } else {
                o[0] = bytes[2];
                o[1] = bytes[1];
                o[2] = bytes[0];
            }
            o[3] = static_cast<uint8_t>(alpha);
        }
        return;
    }
    // Through blue-green-red triples, a group of pixels at a time (a whole
    // number of bytes at every depth).
    constexpr uint64_t kGroup = 256;
    uint8_t bgr[3 * kGroup];
    while (count > 0) {
        const uint64_t n = count < kGroup ? count : kGroup;
        convertRowToBgr(bytes, static_cast<size_t>(n), s.bitsPerPixel, s.colourFlag, bgr);
        for (uint64_t i = 0; i < n; ++i) {
            const uint8_t* p = bgr + 3 * i;
            switch (writer.layout) {
                case RowLayout::Rgb: {
                    uint8_t* o = out + 3 * (first + i);
                    o[0] = p[2];
                    o[1] = p[1];
                    o[2] = p[0];
                    break;
                }
                case RowLayout::Rgba: {
                    uint8_t* o = out + 4 * (first + i);
                    o[0] = p[2];
                    o[1] = p[1];
                    o[2] = p[0];
                    o[3] = 255;
                    break;
                }
                // Grey keeps only the green channel of each triple.
                default: out[first + i] = p[1]; break;
            }
        }
        bytes += storedBytes(n, s.bitsPerPixel);
        first += n;
        count -= n;
    }
}

// Pixels of the current row that bytes up to `inRow` have reached.
uint64_t pixelsReached(const ImageShape& s, uint64_t inRow) {
    if (s.rowPixelBytes == 0) return 0;
    uint64_t pixels;
    if (packedDepth(s.bitsPerPixel)) {
        // At packed depths `inRow` counts whole bytes, each holding 8 / depth pixels. At wider
        // depths a pixel only partly delivered counts as reached, since convertPiece has already
        // written it with zeros for its missing bytes. The clamp drops the padding bits of a last
        // packed byte.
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
    uint8_t* out = writerRow(writer, writer.row);
    if (packedDepth(s.bitsPerPixel)) {
        const uint64_t perByte = 8 / static_cast<uint32_t>(s.bitsPerPixel);
        const uint64_t first = writer.inRow * perByte;
        // Bytes past the row's last pixel carry only padding bits and convert to nothing.
        if (first >= s.width) return;
        const uint64_t room = s.width - first;
        const uint64_t pixels = count * perByte < room ? count * perByte : room;
        convertPixels(writer, bytes, pixels, out, first);
        return;
    }
    const uint32_t b = bytesPerPixel(s.bitsPerPixel);
    const uint64_t first = writer.inRow / b;
    const uint64_t whole = count / b;
    if (first >= s.width) return;
    const uint64_t room = s.width - first;
    const uint64_t pixels = whole < room ? whole : room;
    convertPixels(writer, bytes, pixels, out, first);
    const uint64_t partial = count % b;
    if (partial != 0 && whole < room) {
        // The data ends inside this pixel: its missing bytes read as zero.
        uint8_t pixel[4] = {0, 0, 0, 0};
        std::memcpy(pixel, bytes + whole * b, static_cast<size_t>(partial));
        convertPixels(writer, pixel, 1, out, first + whole);
    }
}

}  // namespace

// Computed in 32 bits, so a size beyond 4 GiB wraps. bmpImageSizeFits is the checked form.
uint32_t bmpImageSize(int32_t width, int32_t height) {
    return static_cast<uint32_t>(outputRowBytes(static_cast<uint32_t>(width))) * static_cast<uint32_t>(height) +
           kBmpHeaderBytes;
}

bool bmpImageSizeFits(int32_t width, int32_t height, uint32_t& size) {
    if (width < 0 || height < 0) return false;
    // In 64 bits the product cannot overflow for any non-negative 32-bit width and height. Sizes
    // that do not fit a uint32_t are refused rather than wrapped.
    const uint64_t total = outputRowBytes(static_cast<uint64_t>(width)) * static_cast<uint64_t>(height) + kBmpHeaderBytes;
    if (total > UINT32_MAX) return false;
    size = static_cast<uint32_t>(total);
    return true;
}

bool shapeImage(const BitmapHeader& header, ImageShape& shape) {
    uint32_t imageBytes = 0;
    // Refused as well when the whole image, header included, is larger than kLargestBlock. The
    // shape is left untouched on failure.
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

// Bytes of one pixel at depths of 12 and more, and one byte for the packed and undefined depths.
size_t scanlineGranule(int32_t bitsPerPixel) {
    switch (bitsPerPixel) {
        case 12: case 16: return 2;
        case 24: return 3;
        case 32: return 4;
        default: return 1;
    }
}

uint64_t rowLayoutBytes(uint64_t width, RowLayout layout) {
    switch (layout) {
        case RowLayout::BmpBgr: return outputRowBytes(width);
        case RowLayout::Rgb: return 3 * width;
        case RowLayout::Rgba: return 4 * width;
        case RowLayout::Grey: return width;
    }
    return 0;
}

void writeBmpHeaders(uint8_t* out, const ImageShape& shape) {
    writeHeaderBytes(out, shape.imageBytes, static_cast<int32_t>(shape.width), static_cast<int32_t>(shape.height));
}

uint8_t* writerRow(const BmpRowWriter& writer, uint64_t row) {
    const ImageShape& s = writer.shape;
    if (writer.layout != RowLayout::BmpBgr) return writer.pixelArray + row * writer.rowBytes;
    // BMP rows are stored bottom-up, so row 0 is the last row of the pixel array. The other
    // layouts are top-down and unpadded.
    return writer.pixelArray + (s.height - 1 - row) * uint64_t{s.outputRowBytes};
}

void padWriterRow(const BmpRowWriter& writer, uint64_t row) {
    const ImageShape& s = writer.shape;
    if (writer.layout != RowLayout::BmpBgr) return;
    const uint64_t pixelBytes = 3 * uint64_t{s.width};
    // Only the BMP layout has padding. For a width of 5, the one byte after the 15 pixel bytes is
    // set to 0xFF.
    std::memset(writerRow(writer, row) + pixelBytes, 0xFF, static_cast<size_t>(s.outputRowBytes - pixelBytes));
}

// Resets the position to the start of row 0 and leaves the alpha and premultiplied flags as they
// are.
void startRowWriter(BmpRowWriter& writer, const ImageShape& shape, RowLayout layout, uint8_t* rows) {
    writer.shape = shape;
    writer.pixelArray = rows;
    writer.row = 0;
    writer.inRow = 0;
    writer.layout = layout;
    writer.rowBytes = rowLayoutBytes(shape.width, layout);
}

// `image` must hold shape.imageBytes: the headers first, then the pixel array.
void startBmpImage(BmpRowWriter& writer, const ImageShape& shape, uint8_t* image) {
    startRowWriter(writer, shape, RowLayout::BmpBgr, image + kBmpHeaderBytes);
    writeBmpHeaders(image, shape);
}

void writeScanlineBytes(BmpRowWriter& writer, const uint8_t* bytes, size_t count) {
    const ImageShape& s = writer.shape;
    // Rows of no bytes (an undefined depth) hold no pixels to convert.
    if (s.stride == 0 || s.outputRowBytes == 0) return;
    // Each stored row is `stride` bytes, of which only the first rowPixelBytes hold pixels; the
    // rest is skipped without conversion. Bytes arriving after the last row are dropped.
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
        // Only a completed stored row is padded and left. A piece ending mid-row keeps inRow, so
        // the next call continues at that byte.
        if (writer.inRow == s.stride) {
            padWriterRow(writer, writer.row);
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
    // Bytes of one output pixel: three for BMP, otherwise the layout's own width of one pixel.
    const uint64_t pixelBytes = writer.layout == RowLayout::BmpBgr ? 3 : rowLayoutBytes(1, writer.layout);
    for (uint64_t row = writer.row; row < s.height; ++row) {
        // Only the current, partly written row keeps the pixels it reached. Every later row is
        // cleared whole, so a 16-bit row stopped at inRow 5 keeps pixels 0 to 2 and clears from
        // pixel 3.
        const uint64_t reached = row == writer.row ? pixelsReached(s, writer.inRow) : 0;
        uint8_t* out = writerRow(writer, row);
        std::memset(out + pixelBytes * reached, 0, static_cast<size_t>(pixelBytes * (s.width - reached)));
        if (writer.layout == RowLayout::Rgba && !writer.alpha)
            for (uint64_t x = reached; x < s.width; ++x) out[4 * x + 3] = 255;
        padWriterRow(writer, row);
    }
    // Marks every row done, so a second call, or more scanline bytes, changes nothing.
    writer.row = s.height;
    writer.inRow = 0;
}

}  // namespace plakt
