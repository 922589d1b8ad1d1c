// Writes a bitmap as a complete 24-bit, bottom-up Windows BMP image, from
// its plain scanlines handed over in pieces, straight into the image block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mbm/bitmap.h"
#include "mbm/reader_status.h"

namespace plakt {

inline constexpr uint32_t kBmpHeaderBytes = 54;
inline constexpr uint32_t kBmpInfoHeaderBytes = 40;

// Size of the image for a width and height: rows of 3 x width bytes padded to
// a multiple of 4, times the height, plus the 54 header bytes. Computed in
// 32-bit arithmetic, as the listing announces it, whatever the dimensions.
uint32_t bmpImageSize(int32_t width, int32_t height);

// True, with the size, when the image of these dimensions can exist: neither
// dimension is negative and the size fits in 32 bits.
bool bmpImageSizeFits(int32_t width, int32_t height, uint32_t& size);

// What a header proves about the image it makes, checked once: dimensions
// not negative, the image at most kLargestBlock bytes. Every offset into the
// image or into a row derives from these and fits its type.
struct ImageShape {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t bitsPerPixel = 0;
    int32_t colourFlag = 0;
    uint64_t stride = 0;         // source row length in the plain scanline layout
    uint64_t rowPixelBytes = 0;  // bytes of a source row that its pixels occupy
    uint32_t outputRowBytes = 0;
    uint32_t imageBytes = 0;     // headers and pixel array
};

// False when the header's dimensions make no image: negative, or an image
// over kLargestBlock bytes (refused as an allocation that cannot be made).
bool shapeImage(const BitmapHeader& header, ImageShape& shape);

// The rows a writer fills: the BMP image's (blue, green, red, each row
// padded with 0xFF to 4 bytes, bottom row first in memory), or top-down
// rows without padding for other image formats.
enum class RowLayout : int32_t {
    BmpBgr,
    Rgb,
    Rgba,  // straight alpha: premultiplied colours are divided by their alpha
    Grey,  // the green level of each pixel
};

// Bytes of one row of `layout` for `width` pixels.
uint64_t rowLayoutBytes(uint64_t width, RowLayout layout);

// Plain scanline bytes of a bitmap, top row first, in pieces as they come,
// converted into rows. The pieces of depths of 12 bits and more end on
// whole pixels, but for the last (see ScanlineSink's granule). shape.height
// is the rows the writer fills: the whole image, or a band of it.
struct BmpRowWriter {
    ImageShape shape;
    uint8_t* pixelArray = nullptr;
    uint64_t row = 0;     // source row the next byte belongs to
    uint64_t inRow = 0;   // offset of the next byte in that row
    RowLayout layout = RowLayout::BmpBgr;
    uint64_t rowBytes = 0;       // of one row in `layout`
    bool alpha = false;          // Rgba: the fourth byte of 32-bit pixels is alpha
    bool premultiplied = false;  //   and the colours are premultiplied by it
};

// The writer's row that source row `row` (below shape.height) fills: in the
// BMP the first stored row is the bottom one; other layouts run top-down.
uint8_t* writerRow(const BmpRowWriter& writer, uint64_t row);
// A BMP row's padding after its pixels, 0xFF; rows of other layouts have none.
void padWriterRow(const BmpRowWriter& writer, uint64_t row);

// Readies the writer for `shape.height` rows of `layout` at `rows`.
void startRowWriter(BmpRowWriter& writer, const ImageShape& shape, RowLayout layout, uint8_t* rows);

// The 54 header bytes of the BMP image of `shape`.
void writeBmpHeaders(uint8_t* out, const ImageShape& shape);

// Writes the headers into `image` (at least shape.imageBytes bytes) and
// readies the writer for the first row.
void startBmpImage(BmpRowWriter& writer, const ImageShape& shape, uint8_t* image);
// Converts the next `count` scanline bytes. A piece that ends inside a pixel
// is the end of the data: the pixel's missing bytes read as zero.
void writeScanlineBytes(BmpRowWriter& writer, const uint8_t* bytes, size_t count);
// Bytes of a granule: a piece of scanlines never ends inside a pixel but for the last.
size_t scanlineGranule(int32_t bitsPerPixel);
// Completes the rows: pixels that no byte reached (plain data stored
// shorter than its rows) are black (all bytes 0, alpha too); every BMP
// row's padding is 0xFF.
void finishBmpImage(BmpRowWriter& writer);

}  // namespace plakt
