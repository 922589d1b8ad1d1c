#include "cli/picture_rows.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "cli/picture_input.h"
#include "image/ssse3_kernels.h"
#include "mbm/byte_buffer.h"
#include "mbm/byte_source.h"
#include "mbm/little_endian.h"

#ifdef PLAKT_HAVE_PNG
#include <png.h>
#endif

namespace plakt::cli {

namespace {

// The BMP reader's buffer: several rows of a common picture per read, or a
// piece of one very wide row.
constexpr size_t kBmpBufferBytes = size_t{128} << 10;
// The PNG reader's buffer, refilled as libpng asks for bytes.
constexpr size_t kPngBufferBytes = size_t{64} << 10;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

bool fail(std::string& reason, const std::string& text) {
    reason = text;
    return false;
}

// `length` bytes at `offset`, all of them: false when the source comes up
// short (the file was cut since it was opened, or a read failed).
bool readFully(const ByteSource& source, uint64_t offset, uint8_t* out, size_t length) {
    size_t got = 0;
    while (got < length) {
        const size_t n = readSource(source, offset + got, out + got, length - got);
        if (n == 0) return false;
        got += n;
    }
    return true;
}

bool sizeAllowed(uint64_t width, uint64_t height, std::string& reason, const char* kind) {
    if (width == 0 || height == 0) return fail(reason, std::string(kind) + ": the picture has no pixels");
    if (width * height > kLargestPicturePixels)
        return fail(reason, std::string(kind) + ": " + std::to_string(width) + " x " + std::to_string(height) +
                                " pixels is larger than the 1 GiB limit");
    return true;
}

std::string cutOrChanged(const char* kind, const ByteSource& source) {
    return std::string(kind) + (sourceSizeUnchanged(source) ? ": the file could not be read"
                                                            : ": the file was cut or changed while it was read");
}

// One channel of a bit field: where it lies and how wide it is.
struct Field {
    uint32_t mask = 0;
    uint32_t shift = 0;
    uint32_t top = 0;  // the field's largest value
    void set(uint32_t m) {
        mask = m;
        shift = 0;
        top = 0;
        if (m == 0) return;
        while (((m >> shift) & 1) == 0) ++shift;
        top = m >> shift;
    }
    bool contiguous() const { return mask == 0 || ((top + 1) & top) == 0; }
    // The field's value widened to 8 bits, rounded.
    uint8_t value(uint32_t pixel, uint8_t absent) const {
        if (mask == 0) return absent;
        const uint64_t v = (pixel & mask) >> shift;
        return static_cast<uint8_t>((v * 255 + top / 2) / top);
    }
};

// What a BMP's header says, checked: where its rows lie and how to read them.
struct Bmp {
    uint64_t pixelOffset = 0;
    uint64_t stride = 0;    // bytes from one row to the next
    uint64_t rowBytes = 0;  // bytes holding a row's pixels (the last row may lack its padding)
    uint32_t width = 0, height = 0, bits = 0;
    bool topDown = false;
    bool fields = false;  // 16 or 32 bits read through bit fields
    Field red, green, blue, alpha;
    uint32_t paletteSize = 0;
    uint32_t palette[256] = {};  // RGBA, as stored in the output
};

// BMP: the file header (14 bytes), an information header of 12 (OS/2
// core), 16 or 64 (OS/2 2.x), 40, 52, 56, 108 or 124 bytes, bit fields,
// a palette, then the rows, each padded to 4 bytes, bottom row first
// unless the height is negative. Only the first 154 bytes (the largest
// header the fields are read from, with bit fields after it) and the
// palette are read here.
bool readBmpHeader(const ByteSource& source, Bmp& bmp, PictureFacts& facts, std::string& reason) {
    const uint64_t size = source.size;
    uint8_t d[154];
    const size_t headBytes = static_cast<size_t>(size < sizeof d ? size : sizeof d);
    if (!readFully(source, 0, d, headBytes)) return fail(reason, cutOrChanged("BMP", source));
    if (size < 26) return fail(reason, "BMP: the file is cut short in its header");
    const uint64_t pixelOffset = le32(d + 10);
    const uint32_t infoSize = le32(d + 14);
    if (infoSize < 12 || uint64_t{14} + infoSize > size)
        return fail(reason, "BMP: the information header is damaged or cut short");
    const uint8_t* info = d + 14;
    int64_t width, height;
    uint32_t bits, compression = 0, coloursUsed = 0;
    uint32_t paletteEntryBytes = 4;
    if (infoSize == 12) {
        width = le16(info + 4);
        height = static_cast<int16_t>(le16(info + 6));
        bits = le16(info + 10);
        paletteEntryBytes = 3;
    } else {
        if (infoSize < 16) return fail(reason, "BMP: the information header is damaged");
        width = static_cast<int32_t>(le32(info + 4));
        height = static_cast<int32_t>(le32(info + 8));
        bits = le16(info + 14);
        if (infoSize >= 20) compression = le32(info + 16);
        if (infoSize >= 32) {
            facts.xPixelsPerMetre = static_cast<int32_t>(le32(info + 24));
            facts.yPixelsPerMetre = static_cast<int32_t>(le32(info + 28));
        }
        if (infoSize >= 36) coloursUsed = le32(info + 32);
    }
    const bool topDown = height < 0;
    if (topDown) height = -height;
    if (width <= 0) return fail(reason, "BMP: the width is not positive");
    if (!sizeAllowed(static_cast<uint64_t>(width), static_cast<uint64_t>(height), reason, "BMP")) return false;

    enum { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };
    if (compression == kRle8 || compression == kRle4)
        return fail(reason, "BMP: run-length coded BMP files are not read; save it uncompressed");
    if (compression != kRgb && compression != kBitFields && compression != kAlphaBitFields)
        return fail(reason, "BMP: compression " + std::to_string(compression) + " is not read (JPEG or PNG inside a BMP?)");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return fail(reason, "BMP: " + std::to_string(bits) + " bits per pixel is not a BMP depth");
    if ((compression == kBitFields || compression == kAlphaBitFields) && bits != 16 && bits != 32)
        return fail(reason, "BMP: bit fields with " + std::to_string(bits) + " bits per pixel");

    // Bit fields: in the header from 52 bytes on, else in the 12 (16 with
    // alpha) bytes after a 40-byte header. Either way within the 154 bytes read.
    if (bits == 16 || bits == 32) {
        if (compression == kRgb) {
            if (bits == 16) bmp.red.set(0x7C00), bmp.green.set(0x03E0), bmp.blue.set(0x001F);
            else bmp.red.set(0x00FF0000), bmp.green.set(0x0000FF00), bmp.blue.set(0x000000FF);
        } else {
            const uint8_t* masks = infoSize >= 52 ? info + 40 : d + 14 + infoSize;
            const bool withAlpha = infoSize >= 56 || compression == kAlphaBitFields;
            const uint64_t end = static_cast<uint64_t>(masks - d) + (withAlpha ? 16 : 12);
            if (end > size) return fail(reason, "BMP: the bit fields are cut short");
            bmp.red.set(le32(masks));
            bmp.green.set(le32(masks + 4));
            bmp.blue.set(le32(masks + 8));
            if (withAlpha) bmp.alpha.set(le32(masks + 12));
        }
        if (!bmp.red.contiguous() || !bmp.green.contiguous() || !bmp.blue.contiguous() || !bmp.alpha.contiguous())
            return fail(reason, "BMP: a bit field is not one stretch of bits");
        // Plain 32-bit rows take the fast conversion; every other 16- and
        // 32-bit kind goes through its fields.
        bmp.fields = !(bits == 32 && compression == kRgb);
    }
    facts.hasAlpha = bmp.alpha.mask != 0;

    // The palette follows the header (and the bit fields of a 40-byte one).
    if (bits <= 8) {
        uint32_t paletteSize = coloursUsed == 0 || coloursUsed > (1u << bits) ? (1u << bits) : coloursUsed;
        const uint64_t start = 14 + uint64_t{infoSize};
        const uint64_t available = start < size ? (size - start) / paletteEntryBytes : 0;
        if (available < paletteSize) {
            if (available == 0) return fail(reason, "BMP: the palette is missing");
            paletteSize = static_cast<uint32_t>(available);
        }
        uint8_t entries[256 * 4];
        if (!readFully(source, start, entries, size_t{paletteSize} * paletteEntryBytes))
            return fail(reason, cutOrChanged("BMP", source));
        for (uint32_t i = 0; i < paletteSize; ++i) {
            const uint8_t* e = entries + size_t{i} * paletteEntryBytes;
            const uint8_t rgba[4] = {e[2], e[1], e[0], 255};
            std::memcpy(&bmp.palette[i], rgba, 4);
        }
        bmp.paletteSize = paletteSize;
    }

    const uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
    const uint64_t stride = (w * bits + 31) / 32 * 4;
    const uint64_t rowBytes = (w * bits + 7) / 8;
    if (pixelOffset > size || (size - pixelOffset) < stride * (h - 1) + rowBytes)
        return fail(reason, "BMP: the pixel data is cut short (" + std::to_string(size) + " bytes for " +
                                std::to_string(w) + " x " + std::to_string(h) + " pixels of " + std::to_string(bits) +
                                " bits)");
    bmp.pixelOffset = pixelOffset;
    bmp.stride = stride;
    bmp.rowBytes = rowBytes;
    bmp.width = static_cast<uint32_t>(w);
    bmp.height = static_cast<uint32_t>(h);
    bmp.bits = bits;
    bmp.topDown = topDown;
    facts.width = bmp.width;
    facts.height = bmp.height;
    return true;
}

bool badIndex(std::string& reason, uint64_t x, uint64_t y, uint32_t index, uint32_t paletteSize) {
    return fail(reason, "BMP: pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") names colour " +
                            std::to_string(index) + " of a palette of " + std::to_string(paletteSize));
}

// Blue, green, red bytes `step` apart as opaque RGBA: four pixels a shuffle
// where the processor has them (up to the last pixels, whose 16 bytes would
// pass the row), then four bytes read a pixel; the last pixel, whose fourth
// byte may lie past the row, a byte at a time.
void opaqueFromBgr(const uint8_t* src, uint32_t count, uint32_t step, uint8_t* out) {
    uint32_t x = 0;
    if (ssse3KernelsAvailable()) {
        static const uint8_t kFromBgr[16] = {2, 1, 0, 0x80, 5, 4, 3, 0x80, 8, 7, 6, 0x80, 11, 10, 9, 0x80};
        static const uint8_t kFromBgrx[16] = {2, 1, 0, 0x80, 6, 5, 4, 0x80, 10, 9, 8, 0x80, 14, 13, 12, 0x80};
        const uint32_t groups = step == 4 ? count / 4 : count >= 6 ? (count - 2) / 4 : 0;
        shufflePixelGroupsSsse3(src, 4 * step, groups, step == 4 ? kFromBgrx : kFromBgr, 0xFF000000u, out, 16);
        x = 4 * groups;
        src += size_t{x} * step;
        out += size_t{x} * 4;
    }
    if (kLittleEndianHost) {
        for (; x + 1 < count; ++x, src += step, out += 4) {
            const uint32_t v = load32(src);  // B G R next
            store32(out, ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16) | 0xFF000000u);
        }
    }
    for (; x < count; ++x, src += step, out += 4) {
        out[0] = src[2];
        out[1] = src[1];
        out[2] = src[0];
        out[3] = 255;
    }
}

// Pixels [x0, x0 + count) of row `y` (counted from the top), from `src`, the
// byte holding pixel x0 (below 8 bits x0 is a multiple of 8).
bool convertBmpPixels(const Bmp& bmp, const uint8_t* src, uint32_t x0, uint32_t count, uint32_t y, uint8_t* out,
                      std::string& reason) {
    switch (bmp.bits) {
        case 24: opaqueFromBgr(src, count, 3, out); return true;
        case 8:
            for (uint32_t x = 0; x < count; ++x, out += 4) {
                const uint32_t index = src[x];
                if (index >= bmp.paletteSize) return badIndex(reason, uint64_t{x0} + x, y, index, bmp.paletteSize);
                std::memcpy(out, &bmp.palette[index], 4);
            }
            return true;
        case 1:
        case 4: {
            const uint32_t bits = bmp.bits, mask = (1u << bits) - 1;
            for (uint32_t x = 0; x < count; ++x, out += 4) {
                const uint32_t index = (src[x * bits / 8] >> (8 - bits - (x * bits) % 8)) & mask;
                if (index >= bmp.paletteSize) return badIndex(reason, uint64_t{x0} + x, y, index, bmp.paletteSize);
                std::memcpy(out, &bmp.palette[index], 4);
            }
            return true;
        }
        default:
            if (!bmp.fields) {
                opaqueFromBgr(src, count, 4, out);
                return true;
            }
            for (uint32_t x = 0; x < count; ++x, out += 4) {
                const uint32_t pixel = bmp.bits == 16 ? le16(src + 2 * x) : le32(src + 4 * x);
                out[0] = bmp.red.value(pixel, 0);
                out[1] = bmp.green.value(pixel, 0);
                out[2] = bmp.blue.value(pixel, 0);
                out[3] = bmp.alpha.value(pixel, 255);
            }
            return true;
    }
}

// Rows [top, top + count) (from the top) into `out`: rows that fit the
// buffer are read several at once, from the end of the file for a bottom-up
// picture; a row longer than the buffer is read in pieces.
bool pullBmpRows(const Bmp& bmp, const ByteSource& source, ByteBuffer& buffer, uint32_t top, uint32_t count,
                 uint8_t* out, std::string& reason) {
    const uint64_t outRow = uint64_t{bmp.width} * 4;
    const uint64_t capacity = buffer.size();
    if (bmp.stride <= capacity) {
        const uint32_t perRead = static_cast<uint32_t>(capacity / bmp.stride);
        for (uint32_t done = 0; done < count;) {
            const uint32_t n = count - done < perRead ? count - done : perRead;
            const uint32_t first = top + done;
            const uint64_t firstInFile = bmp.topDown ? first : uint64_t{bmp.height} - first - n;
            const uint64_t length = bmp.stride * (n - 1) + bmp.rowBytes;
            if (!readFully(source, bmp.pixelOffset + bmp.stride * firstInFile, buffer.data(), static_cast<size_t>(length)))
                return fail(reason, cutOrChanged("BMP", source));
            for (uint32_t i = 0; i < n; ++i) {
                const uint8_t* row = buffer.data() + bmp.stride * (bmp.topDown ? i : n - 1 - i);
                if (!convertBmpPixels(bmp, row, 0, bmp.width, first + i, out + outRow * (done + i), reason))
                    return false;
            }
            done += n;
        }
        return true;
    }
    // A piece is a whole number of pixels and of bytes at every depth.
    const uint64_t pieceBytes = capacity / 24 * 24;
    const uint32_t piecePixels = static_cast<uint32_t>(pieceBytes * 8 / bmp.bits);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t y = top + i;
        const uint64_t rowStart = bmp.pixelOffset + bmp.stride * (bmp.topDown ? y : uint64_t{bmp.height} - 1 - y);
        for (uint32_t x0 = 0; x0 < bmp.width; x0 += piecePixels) {
            const uint32_t n = bmp.width - x0 < piecePixels ? bmp.width - x0 : piecePixels;
            const uint64_t from = uint64_t{x0} * bmp.bits / 8;
            const uint64_t to = ((uint64_t{x0} + n) * bmp.bits + 7) / 8;
            if (!readFully(source, rowStart + from, buffer.data(), static_cast<size_t>(to - from)))
                return fail(reason, cutOrChanged("BMP", source));
            if (!convertBmpPixels(bmp, buffer.data(), x0, n, y, out + outRow * i + uint64_t{x0} * 4, reason))
                return false;
        }
    }
    return true;
}

#ifdef PLAKT_HAVE_PNG

// libpng reading the file through a buffer of its own. Everything libpng's
// error jump can skip lives here, so that nothing with a destructor is
// made between a setjmp and its longjmp.
struct Png {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const ByteSource* source = nullptr;
    ByteBuffer buffer;
    uint64_t bufferAt = 0;  // the file offset of buffer[0]
    size_t filled = 0;      // bytes of the buffer holding file bytes
    size_t taken = 0;       // of which libpng has had
    char message[200] = {0};
    int passes = 1;        // more than one: interlaced
    bool decoded = false;  // an interlaced picture is in `whole`
    ByteBuffer whole;      // an interlaced picture, decoded at its first pull

    ~Png() { release(); }
    void release() {
        if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        png = nullptr;
        info = nullptr;
    }
};

void pngRead(png_structp png, png_bytep out, png_size_t count) {
    Png* in = static_cast<Png*>(png_get_io_ptr(png));
    while (count > 0) {
        if (in->taken == in->filled) {
            in->bufferAt += in->filled;
            in->taken = 0;
            in->filled = readSource(*in->source, in->bufferAt, in->buffer.data(), in->buffer.size());
            if (in->filled == 0) png_error(png, "the file is cut short");
        }
        const size_t n = in->filled - in->taken < count ? in->filled - in->taken : count;
        std::memcpy(out, in->buffer.data() + in->taken, n);
        in->taken += n;
        out += n;
        count -= n;
    }
}

void pngError(png_structp png, png_const_charp message) {
    Png* in = static_cast<Png*>(png_get_error_ptr(png));
    std::snprintf(in->message, sizeof in->message, "%s", message);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

std::string pngReason(const Png& in) {
    return std::string("PNG: ") + (in.message[0] != 0 ? in.message : "out of memory");
}

// The rows of an interlaced picture, every pass, into `whole`.
bool decodeInterlaced(Png& in, uint32_t width, uint32_t height, int passes) {
    if (setjmp(png_jmpbuf(in.png))) return false;
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = 0; y < height; ++y) png_read_row(in.png, in.whole.data() + size_t{y} * width * 4, nullptr);
    png_read_end(in.png, nullptr);
    return true;
}

// Every colour type and depth to 8-bit RGBA, without gamma or colour
// management: the samples as stored (16-bit samples to their top 8 bits,
// rounded), a palette's and tRNS transparency as alpha. libpng starts from
// the top of the file on every call.
bool startPng(Png& in, const ByteSource& source, PictureFacts& facts, std::string& reason) {
    in.release();
    in.source = &source;
    in.bufferAt = 0;
    in.filled = 0;
    in.taken = 0;
    in.message[0] = 0;
    if (!in.buffer.held() && !in.buffer.allocate(kPngBufferBytes)) return fail(reason, "PNG: out of memory");
    in.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &in, pngError, pngWarning);
    if (in.png == nullptr) return fail(reason, "PNG: out of memory");
    in.info = png_create_info_struct(in.png);
    if (in.info == nullptr) return fail(reason, "PNG: out of memory");
    if (setjmp(png_jmpbuf(in.png))) return fail(reason, pngReason(in));
    png_set_read_fn(in.png, &in, pngRead);
    png_set_user_limits(in.png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_chunk_malloc_max(in.png, 64u << 20);
    png_read_info(in.png, in.info);
    const png_uint_32 width = png_get_image_width(in.png, in.info);
    const png_uint_32 height = png_get_image_height(in.png, in.info);
    const int colourType = png_get_color_type(in.png, in.info);
    facts.hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(in.png, in.info, PNG_INFO_tRNS) != 0;
    png_uint_32 xRes = 0, yRes = 0;
    int unit = 0;
    if (png_get_pHYs(in.png, in.info, &xRes, &yRes, &unit) && unit == PNG_RESOLUTION_METER) {
        facts.xPixelsPerMetre = static_cast<int32_t>(xRes & 0x7FFFFFFF);
        facts.yPixelsPerMetre = static_cast<int32_t>(yRes & 0x7FFFFFFF);
    }
    png_set_expand(in.png);
    png_set_scale_16(in.png);
    png_set_gray_to_rgb(in.png);
    png_set_add_alpha(in.png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(in.png);
    png_read_update_info(in.png, in.info);
    const bool rgbaRows = png_get_rowbytes(in.png, in.info) == size_t{width} * 4;
    if (!sizeAllowed(width, height, reason, "PNG")) return false;
    if (!rgbaRows) return fail(reason, "PNG: unexpected row layout");
    facts.width = width;
    facts.height = height;
    in.passes = passes;
    in.decoded = false;
    return true;
}

// The next `count` rows, as libpng decodes them; after the last one the
// file's end, whose damage counts too.
bool pullPngRows(Png& in, uint8_t* out, uint32_t width, uint32_t count, bool last) {
    if (setjmp(png_jmpbuf(in.png))) return false;
    for (uint32_t i = 0; i < count; ++i) png_read_row(in.png, out + size_t{i} * width * 4, nullptr);
    if (last) png_read_end(in.png, nullptr);
    return true;
}

#endif

enum class Kind { Bmp, Png };

}  // namespace

struct PictureReader {
    RawFile file = kNoRawFile;  // a file's picture; else the source is memory
    ByteSource source;
    Kind kind = Kind::Bmp;
    Bmp bmp;
    ByteBuffer buffer;  // the BMP's rows as read
#ifdef PLAKT_HAVE_PNG
    Png png;
#endif
    uint32_t nextRow = 0;

    ~PictureReader() {
        if (file != kNoRawFile) rawClose(file);
    }
};

PictureRows::PictureRows() = default;
PictureRows::~PictureRows() = default;

bool PictureRows::open(const std::string& utf8Path, std::string& reason) {
    try {
        reader_.reset(new PictureReader);
        facts_ = PictureFacts{};
        rowsLeft_ = 0;
        failed_ = false;
        uint64_t size = 0;
        if (!openPictureFile(utf8Path, reader_->file, size, reason)) return false;
        reader_->source.file = reader_->file;
        reader_->source.size = size;
        return start(reason);
    } catch (const std::bad_alloc&) {
        return fail(reason, "out of memory");
    }
}

bool PictureRows::openInMemory(const uint8_t* bytes, size_t size, std::string& reason) {
    try {
        reader_.reset(new PictureReader);
        facts_ = PictureFacts{};
        rowsLeft_ = 0;
        failed_ = false;
        reader_->source = memorySource(bytes, size);
        return start(reason);
    } catch (const std::bad_alloc&) {
        return fail(reason, "out of memory");
    }
}

// Reads the picture's header from the top of its source; its rows start at
// the top.
bool PictureRows::start(std::string& reason) {
    PictureReader& r = *reader_;
    const ByteSource& source = r.source;
    rowsLeft_ = 0;
    r.nextRow = 0;
    uint8_t signature[8] = {0};
    const size_t got = readSource(source, 0, signature, source.size < 8 ? static_cast<size_t>(source.size) : 8);
    PictureFacts facts;
    if (got >= 2 && signature[0] == 'B' && signature[1] == 'M') {
        r.kind = Kind::Bmp;
        r.bmp = Bmp{};
        if (!readBmpHeader(source, r.bmp, facts, reason)) return false;
        if (!r.buffer.held() && !r.buffer.allocate(kBmpBufferBytes)) return fail(reason, "out of memory");
    } else {
        static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        if (got < 8 || std::memcmp(signature, kPngSignature, 8) != 0) return fail(reason, "not a BMP or PNG picture");
#ifdef PLAKT_HAVE_PNG
        r.kind = Kind::Png;
        if (!startPng(r.png, source, facts, reason)) return false;
#else
        return fail(reason, "PNG pictures are not read in this build");
#endif
    }
    facts_ = facts;
    rowsLeft_ = facts.height;
    return true;
}

bool PictureRows::pull(uint8_t* rgba, uint32_t count, std::string& reason) {
    if (failed_) return fail(reason, failure_);
    if (reader_ == nullptr || count > rowsLeft_ || rgba == nullptr)
        return fail(reason, "more rows asked for than the picture has left");
    if (count == 0) return true;
    PictureReader& r = *reader_;
    bool ok = true;
    if (r.kind == Kind::Bmp) {
        ok = pullBmpRows(r.bmp, r.source, r.buffer, r.nextRow, count, rgba, reason);
    }
#ifdef PLAKT_HAVE_PNG
    else if (r.png.passes > 1) {
        const size_t rowBytes = size_t{facts_.width} * 4;
        if (!r.png.decoded) {
            if (!r.png.whole.held() && !r.png.whole.allocate(rowBytes * facts_.height)) {
                ok = fail(reason, "PNG: out of memory");
            } else {
                r.png.decoded = decodeInterlaced(r.png, facts_.width, facts_.height, r.png.passes);
                ok = r.png.decoded;
                if (!ok) reason = pngReason(r.png);
            }
        }
        if (ok) std::memcpy(rgba, r.png.whole.data() + rowBytes * r.nextRow, rowBytes * count);
    } else {
        ok = pullPngRows(r.png, rgba, facts_.width, count, count == rowsLeft_);
        if (!ok) reason = pngReason(r.png);
    }
#endif
    if (!ok) {
        failed_ = true;
        try {
            failure_ = reason;
        } catch (const std::bad_alloc&) {
            failure_.clear();
        }
        return false;
    }
    r.nextRow += count;
    rowsLeft_ -= count;
    return true;
}

bool PictureRows::rewind(std::string& reason) {
    if (reader_ == nullptr) return fail(reason, "no picture is open");
    try {
        const PictureFacts before = facts_;
        const char* kind = reader_->kind == Kind::Bmp ? "BMP" : "PNG";
        failed_ = false;
#ifdef PLAKT_HAVE_PNG
        // An interlaced picture, once decoded, is held whole: its rows are
        // given again from memory.
        if (reader_->kind == Kind::Png && reader_->png.decoded) {
            reader_->nextRow = 0;
            rowsLeft_ = facts_.height;
            return true;
        }
#endif
        const PictureFacts& now = facts_;
        bool same = sourceSizeUnchanged(reader_->source);
        if (same && !start(reason)) same = false;
        else if (same)
            same = now.width == before.width && now.height == before.height && now.hasAlpha == before.hasAlpha &&
                   now.xPixelsPerMetre == before.xPixelsPerMetre && now.yPixelsPerMetre == before.yPixelsPerMetre;
        if (same) return true;
        // No rows of another picture: the facts stay, and no row comes.
        reason = std::string(kind) + ": the file was cut or changed while it was read";
        facts_ = before;
        rowsLeft_ = 0;
        failed_ = true;
        failure_ = reason;
        return false;
    } catch (const std::bad_alloc&) {
        return fail(reason, "out of memory");
    }
}

}  // namespace plakt::cli
