// Writes a loaded bitmap as a complete 24-bit, bottom-up Windows BMP image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mbm/bitmap.h"
#include "mbm/reader_status.h"

namespace plakt {

inline constexpr uint32_t kBmpHeaderBytes = 54;

// Size of the image for a width and height: rows of 3 x width bytes padded to
// a multiple of 4, times the height, plus the 54 header bytes. Computed in
// 32-bit arithmetic, as the listing announces it, whatever the dimensions.
uint32_t bmpImageSize(int32_t width, int32_t height);

// True, with the size, when the image of these dimensions can exist: neither
// dimension is negative and the size fits in 32 bits.
bool bmpImageSizeFits(int32_t width, int32_t height, uint32_t& size);

// Writes the image of `bitmap` (plain scanlines, `working` header) into
// `destination`, which holds `capacity` bytes. Row padding is 0xFF. Returns
// kStatusOutOfMemory, writing nothing, when the dimensions have no image
// (negative, or too large for 32 bits) or it does not fit `capacity`.
ReaderStatus writeBmpImage(const LoadedBitmap& bitmap, uint8_t* destination, size_t capacity);

}  // namespace plakt
