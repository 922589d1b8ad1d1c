// A member's BMP image, written straight from the file into the host's block.
#pragma once

#include <cstdint>

#include "image/bmp_writer.h"
#include "mbm/bitmap_record.h"
#include "mbm/mbm_file.h"

namespace plakt {

// Streams the pixel data of `record` (checked by checkBitmapData, which gave
// `decodedBytes`) into `image`, a block of shape.imageBytes. A status other
// than kStatusOk means the file changed since it was checked: the image is
// then incomplete and must not be handed over.
ReaderStatus writeMemberImage(MbmFile& file, const BitmapRecord& record, uint64_t decodedBytes,
                              const ImageShape& shape, uint8_t* image);

}  // namespace plakt
