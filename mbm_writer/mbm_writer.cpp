/*
 * Builds MBM fixtures from BitmapSpec recipes. encodeHeader gives the 40 header bytes, deriving
 * the size fields unless they are overridden. writeFileStore and writeRomImage lay records out in
 * the two layouts, patching directory words once each record's offset is known. makePlainPixels
 * makes deterministic scanlines sized by strideOf, bitmapFromPlain optionally codes them with the
 * library's encoder, and decodedForm predicts what decoding returns so tests can compare the two.
 */
#include "mbm_writer/mbm_writer.h"

#include <cstdio>
#include <cstring>

#include "mbm/run_length_encode.h"

namespace plakt::testing {

namespace {

void put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void set32(Bytes& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

}  // namespace

Bytes encodeHeader(const BitmapSpec& s) {
    Bytes h;
    // By default the size covers the header plus the data, so 100 data bytes give 140.
    put32(h, static_cast<uint32_t>(s.bitmapSize.value_or(40 + static_cast<int32_t>(s.data.size()))));
    put32(h, static_cast<uint32_t>(s.headerLength.value_or(40)));
    put32(h, static_cast<uint32_t>(s.width));
    put32(h, static_cast<uint32_t>(s.height));
    put32(h, static_cast<uint32_t>(s.twipsWidth));
    put32(h, static_cast<uint32_t>(s.twipsHeight));
    put32(h, static_cast<uint32_t>(s.bitsPerPixel));
    put32(h, static_cast<uint32_t>(s.colourFlag));
    put32(h, static_cast<uint32_t>(s.paletteEntries));
    put32(h, static_cast<uint32_t>(s.compression));
    return h;
}

Bytes writeFileStore(const std::vector<BitmapSpec>& bitmaps) {
    Bytes out;
    put32(out, 0x10000037);
    put32(out, 0x10000042);
    put32(out, 0x00000000);
    put32(out, 0x47396439);
    put32(out, 0);  // directory offset, set below
    std::vector<uint32_t> offsets;
    for (const BitmapSpec& b : bitmaps) {
        // Record offsets count from the start of the file.
        offsets.push_back(static_cast<uint32_t>(out.size()));
        append(out, encodeHeader(b));
        append(out, b.data);
    }
    // The directory follows the last record: its offset is patched into the word at 16, then come
    // the record count and each record's offset.
    set32(out, 16, static_cast<uint32_t>(out.size()));
    put32(out, static_cast<uint32_t>(bitmaps.size()));
    for (uint32_t o : offsets) put32(out, o);
    return out;
}

Bytes writeRomImage(const std::vector<BitmapSpec>& bitmaps) {
    Bytes out;
    put32(out, 0x10000041);
    put32(out, static_cast<uint32_t>(bitmaps.size()));
    const size_t directory = out.size();
    // One zero word per bitmap is reserved at offset 8; each is patched with its record's start
    // before that record is written.
    for (size_t i = 0; i < bitmaps.size(); ++i) put32(out, 0);
    for (size_t i = 0; i < bitmaps.size(); ++i) {
        set32(out, directory + 4 * i, static_cast<uint32_t>(out.size()));
        BitmapSpec recipe = bitmaps[i];
        // A ROM record's data length is always bitmapSize - 40.
        put32(out, 0x10000040);
        for (int k = 0; k < 4; ++k) put32(out, 0);
        append(out, encodeHeader(recipe));
        put32(out, 0xFFFFFFFF);
        put32(out, 68);
        append(out, recipe.data);
    }
    return out;
}

// Rows are padded to whole 32-bit words, and 24-bit rows to multiples of 12 bytes. A width of 10
// at 1 bpp gives 4 bytes, and a width of 5 at 24 bpp gives (15+11)/12*12 = 24. Any other depth
// gives 0.
int64_t strideOf(int32_t width, int32_t bitsPerPixel) {
    const int64_t w = width;
    switch (bitsPerPixel) {
        case 1: return ((w + 31) / 32) * 4;
        case 2: return ((w + 15) / 16) * 4;
        case 4: return ((w + 7) / 8) * 4;
        case 8: return ((w + 3) / 4) * 4;
        case 12: case 16: return ((w + 1) / 2) * 4;
        case 24: return ((3 * w + 11) / 12) * 12;
        case 32: return w * 4;
        default: return 0;
    }
}

Bytes encodeRunLength(int32_t coding, const Bytes& plain) {
    // The library's encoders, always keeping the coding; a trailing part of a
    // unit is left out, as decoding never reaches it.
    const uint32_t unit = plakt::plainUnitBytes(coding);
    // An unknown coding yields an empty buffer.
    if (unit == 0) return {};
    // A trailing partial unit is dropped, so with a 3-byte unit, 10 bytes become 9.
    const size_t whole = plain.size() / unit * unit;
    Bytes out(static_cast<size_t>(plakt::encodedCapacity(whole)));
    const plakt::EncodeResult result =
        plakt::encodeRunLength(coding, plain.data(), whole, false, out.data(), out.size());
    // A failed encode yields an empty buffer instead of partial output.
    out.resize(result.status == plakt::kStatusOk ? result.written : 0);
    return out;
}

Bytes decodedForm(int32_t coding, const Bytes& plain) {
    Bytes out = plain;
    // Odd bytes are the high bytes of little-endian words, so clearing their top nibble leaves 12
    // bits per word.
    if (coding == 2)
        for (size_t i = 1; i < out.size(); i += 2) out[i] &= 0x0F;
    if (coding == 5)
        for (size_t i = 3; i < out.size(); i += 4) out[i] = 0xFF;
    // This matches decoding, which fills only whole words and leaves an odd last byte at its 0xFF
    // fill.
    if ((coding == 2 || coding == 3) && out.size() % 2 == 1) out.back() = 0xFF;
    return out;
}

Bytes makePlainPixels(int32_t width, int32_t height, int32_t bitsPerPixel, uint32_t seed) {
    const int64_t stride = strideOf(width, bitsPerPixel);
    // An unknown depth gives a stride of 0 and so an empty buffer.
    Bytes pixels(static_cast<size_t>(stride * height));
    // A seed of 0 still gives a nonzero starting state of 1 for the shift-xor steps below.
    uint32_t state = seed * 2654435761u + 1;
    auto noise = [&]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int64_t y = 0; y < height; ++y) {
        for (int64_t i = 0; i < stride; ++i) {
            // Flat bands every few rows, a gradient with a little noise elsewhere.
            const bool flat = ((y / 8) % 3) == 0 && (i / 16) % 2 == 0;
            // For i=2, y=1, seed 1 the base is 9, and then only its two low bits are varied by
            // noise.
            const uint32_t base = static_cast<uint32_t>((i * 3 + y * 2 + seed) & 0xFF);
            pixels[static_cast<size_t>(y * stride + i)] =
                static_cast<uint8_t>(flat ? (seed * 37) & 0xFF : base ^ (noise() & 0x3));
        }
    }
    return pixels;
}

BitmapSpec bitmapFromPlain(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t colourFlag,
                           int32_t compression, const Bytes& plain) {
    BitmapSpec recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.bitsPerPixel = bitsPerPixel;
    recipe.colourFlag = colourFlag;
    recipe.compression = compression;
    // Coding 0 keeps the plain scanlines; any other value goes through encodeRunLength, which
    // yields empty data for codings it does not know.
    recipe.data = compression == 0 ? plain : encodeRunLength(compression, plain);
    return recipe;
}

BitmapSpec makeBitmap(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t colourFlag,
                      int32_t compression, uint32_t seed) {
    return bitmapFromPlain(width, height, bitsPerPixel, colourFlag, compression,
                           makePlainPixels(width, height, bitsPerPixel, seed));
}

void writeFileBytes(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // An open failure is silent: nothing is written and no error is returned.
    if (f == nullptr) return;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

Bytes readFileBytes(const std::string& path) {
    Bytes bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // An unopenable file gives the same empty result as an empty file.
    if (f == nullptr) return bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
}

}  // namespace plakt::testing
