// Pictures made into MBM pixels: 8-bit RGBA pixels packed into the plain
// scanlines of one of the format's modes, with one of two rules for the
// colours a mode cannot hold.
//
// Modes, as the Symbian SDK names them: 1 2 4 8 (grey levels), c4 c8 (the
// built-in 16- and 256-colour palettes), c12 c16 c24 c32 (colour), c32a
// (colour with alpha).
//
// ColourRule::Kept (plakt's own): every pixel the mode can hold exactly is
// kept exactly. Others are reduced:
//   grey modes   the level (2R + 5G + B) / 8, then the nearest of the
//                mode's levels (halves round up);
//   c4, c8       the palette's colour if the pixel is one, otherwise the
//                converter's nearest colour (below);
//   c12, c16     each channel to the nearest value the mode holds (ties to
//                the lower).
// ColourRule::Converter (the SDK converter's, to write its files byte for
// byte): (128,128,128) becomes (127,127,127) and (192,192,192) becomes
// (187,187,187) first; grey levels are (2R + 5G + B) / 8 cut to the mode's
// bits; palette colours come from a 4096-cell table: each channel cut to
// its top four bits and widened again (v >> 4) x 17, then the palette
// colour with the smallest sum of channel differences, the lowest index on
// a tie; c12 and c16 keep the top bits of each channel.
//
// Padding bits and bytes at the ends of scanlines are set (0xFF), as the
// converter leaves them. A 32-bit pixel without alpha stores 0 in its fourth
// byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/rgb.h"
#include "mbm/byte_buffer.h"
#include "mbm/reader_status.h"

namespace plakt {

enum class PixelMode { Grey1, Grey2, Grey4, Grey8, Colour4, Colour8, Colour12, Colour16, Colour24, Colour32, Colour32Alpha };

enum class ColourRule { Kept, Converter };

// The header's depth and colour flag of a mode (c32a: colour flag 2).
int32_t modeBitsPerPixel(PixelMode mode);
int32_t modeColourFlag(PixelMode mode);
// "1", "2", "4", "8", "c4", "c8", "c12", "c16", "c24", "c32", "c32a".
const char* modeName(PixelMode mode);
// The mode of a name as above; false for any other text.
bool modeFromName(const char* name, PixelMode& mode);
// The mode that a stored bitmap's depth and colour flag make (a colour flag
// other than 1 at 4 and 8 bits is grey; 2 at 32 bits is c32a). False for
// depths the format does not define.
bool modeOfBitmap(int32_t bitsPerPixel, int32_t colourFlag, PixelMode& mode);

// For each of the 4096 cells of four bits a channel (red lowest, then green,
// then blue), the palette index the converter takes.
struct PaletteCells {
    uint8_t index[4096];
};
void buildPaletteCells(const Rgb* palette, size_t count, PaletteCells& cells);

// What to pack: `width` x `height` RGBA pixels, top row first, 4 bytes a
// pixel, `rowBytes` apart.
struct RgbaPixels {
    const uint8_t* rgba = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    size_t rowBytes = 0;
};

// Everything a pack needs besides the pixels: the mode's geometry and the
// tables of its rule (about 15 KiB: keep it on the heap). Prepared once per
// picture, then given its rows a band at a time.
struct PixelPacker {
    PixelMode mode = PixelMode::Colour24;
    ColourRule rule = ColourRule::Kept;
    uint32_t bits = 24;
    uint32_t width = 0;
    size_t scanlineStride = 0;  // bytes of one packed scanline, padding included
    const Rgb* palette = nullptr;  // c4, c8: what the indices decode to
    size_t paletteSize = 0;
    PaletteCells cells;         // c4, c8
    int16_t exactInCell[4096];  // c4, c8 kept: the one palette colour of a cell, or -1
    uint32_t paletteWords[256]; // c4, c8: each colour as red | green << 8 | blue << 16
    // Grey modes: the level of each grey (2R + 5G + B) / 8, and whether a
    // plain grey of each value comes back from its level.
    uint8_t greyLevel[256];
    uint8_t greyExact[256];
    // c12, c16: each channel's code for each value (red, green, blue), and
    // whether the code widens back to the value; where the codes go.
    uint8_t channelCode[3][256];
    uint8_t channelExact[3][256];
    uint32_t redShift = 0;
    uint32_t greenShift = 0;
};

// Prepares `packer` for rows `width` pixels wide in `mode` under `rule`.
// `palette256`, when given, replaces the built-in 256-colour palette for c8
// under the converter's rule (its -p option; the file still stores indices
// only). kStatusBadArgument for no width; kStatusOutOfMemory when a
// scanline would pass kLargestBlock.
ReaderStatus preparePixelPacker(PixelPacker& packer, uint32_t width, PixelMode mode, ColourRule rule,
                                const PaletteCells* palette256);

// Packs the rows of `band` (as wide as the packer) into `scanlines`:
// scanlineStride x band.height bytes, padding included, the same bytes as
// packPixels gives for those rows. `scanlines` may be `band.rgba` itself for
// c32 and c32a when band.rowBytes is width x 4 (the pixels packed where they
// lie). Adds to `changedPixels` the band's pixels whose colour (and for c32a
// alpha) the bitmap does not give back exactly. kStatusBadArgument for a
// band of another width.
ReaderStatus packPixelRows(const PixelPacker& packer, const RgbaPixels& band, uint8_t* scanlines,
                           uint64_t& changedPixels);

// Packs `pixels` into the plain scanlines of `mode`, `bytes` long
// (scanlineStride x height), in a buffer of its own: the rows through
// packPixelRows. kStatusBadArgument for an empty picture;
// kStatusOutOfMemory past kLargestBlock or when memory runs out.
ReaderStatus packPixels(const RgbaPixels& pixels, PixelMode mode, ColourRule rule, const PaletteCells* palette256,
                        ByteBuffer& scanlines, size_t& bytes, uint64_t& changedPixels);

// The smallest mode that holds every pixel exactly, found over the rows a
// band at a time: started once, given every band, asked at the end. In the
// order 1, 2, 4 (grey), c4, 8 (grey), c8, c12, c16, c24; c32a instead when
// `withAlpha` and some pixel is not fully opaque (alpha is ignored
// otherwise). About 17 KiB.
struct ExactModeScan {
    uint8_t holds[256];
    int16_t cell16[4096];
    int16_t cell256[4096];
    bool grey, in16, in256, opaque, c12, c16;
    uint8_t greyHolds;
};
void startExactModeScan(ExactModeScan& scan);
void scanExactMode(ExactModeScan& scan, const RgbaPixels& band);
PixelMode exactModeFound(const ExactModeScan& scan, bool withAlpha);

// The same over a whole picture.
PixelMode smallestExactMode(const RgbaPixels& pixels, bool withAlpha);

// True when some pixel of `band` has an alpha below 255.
bool anyTransparent(const RgbaPixels& band);

}  // namespace plakt
