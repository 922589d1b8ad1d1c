// A picture's rows made into the plain scanlines of a bitmap as the MBM
// writer pulls them: read a band at a time, packed into the bitmap's mode,
// and read again from the top when the writer asks (a coding that did not
// pay, or a second bitmap, such as a mask, from the same picture).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cli/picture_input.h"
#include "cli/picture_rows.h"
#include "image/pixel_packing.h"
#include "mbm/mbm_writing.h"

namespace plakt::cli {

// What of the picture a bitmap shows.
enum class PictureContent {
    Colours,            // its pixels (with alpha in c32a)
    AlphaWhiteOpaque,   // its alpha as grey levels, white opaque
    AlphaBlackOpaque,   // its alpha as grey levels, black opaque
};

struct PictureScanlines {
    PictureRows* picture = nullptr;
    // When given, the alpha of each pixel is this picture's grey level (its
    // red channel), as the converter takes a c32a source's alpha from a
    // second file of the same size.
    PictureRows* alpha = nullptr;
    PictureContent content = PictureContent::Colours;
    PixelMode mode = PixelMode::Colour24;
    ColourRule rule = ColourRule::Kept;
    const PaletteCells* palette256 = nullptr;

    uint64_t changedPixels = 0;  // in the last pass over the picture
    std::string reason;          // why a pull failed

    // Made by writePictureRecord.
    std::unique_ptr<PixelPacker> packer;  // for `mode`, `rule`, `palette256`
    PixelBytes band;       // RGBA rows of the picture
    PixelBytes alphaBand;  // RGBA rows of the alpha picture
};

// The ScanlineSource of mbm_writing.h over a PictureScanlines.
bool pictureScanlines(void* context, bool fromTop, uint8_t* scanlines, uint32_t rows);

// The header fields of a bitmap of `facts` in `mode`: its sides, the mode's
// depth and colour flag, and its sides in twips as the converter computes
// them from the picture's resolution, pixels x 1440000 / 254 / perMetre (0
// without one).
PlainBitmap plainBitmapOf(const PictureFacts& facts, PixelMode mode);

// A band of `pixels` RGBA pixels made into the grey levels of their alpha,
// opaque: white opaque (the alpha itself) or black opaque (255 - alpha).
void alphaAsGrey(uint8_t* rgba, size_t pixels, bool whiteOpaque);

// Writes the next record of `writer` from `source`: `bitmap` gives its
// header fields, coded with its depth's coding as `storeAs` says; `stored`
// receives its header as written. kStatusReadFailed with the picture's
// reason when a pull fails; the writer's status otherwise.
ReaderStatus writePictureRecord(MbmFileWriter& writer, const PlainBitmap& bitmap, StoreAs storeAs,
                                PictureScanlines& source, BitmapHeader& stored, std::string& reason);

// Reads every row of `rows` once from the top, for what the rows as a whole
// decide: the smallest exact mode (with alpha as `withAlpha` says) and
// whether any pixel is less than opaque. False with a reason when a pull
// fails.
bool scanPicture(PictureRows& rows, bool withAlpha, PixelMode& smallest, bool& transparent, std::string& reason);

}  // namespace plakt::cli
