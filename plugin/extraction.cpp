// Extracting one member as a 24-bit BMP image in a block the host then owns.
#include "image/bmp_writer.h"
#include "mbm/bitmap_loader.h"
#include "plugin/platform.h"
#include "plugin/plakt_api.h"

namespace {

// A host that passes no progress function gets the extraction without calls.
bool cancelledAt(ProgressCallback progress, int32_t step, int32_t userData) {
    return progress != nullptr && progress(step, 2, userData) != 0;
}

}  // namespace

extern "C" int32_t PLAKT_STDCALL GetFile(const char* src, int32_t len, PlaktHandle* dest,
                                         uint32_t flag, ProgressCallback progress,
                                         int32_t userData) {
    using namespace plakt;
    if ((flag & kFlagDestinationMask) == 0 || (flag & kFlagSourceMask) != 0)
        return kHostNotSupported;
    if (dest == nullptr) return kHostReadError;

    if (cancelledAt(progress, 0, userData)) return kHostCancelled;
    LoadedBitmap bitmap;
    const ReaderStatus status = readBitmap(src, len, bitmap);
    if (cancelledAt(progress, 1, userData)) return kHostCancelled;
    if (status != kStatusOk) return kHostReadError;

    uint32_t imageSize = 0;
    const bool fits = bmpImageSizeFits(bitmap.working.width, bitmap.working.height, imageSize);
    uint8_t* image = fits ? static_cast<uint8_t*>(allocateHostBlock(imageSize)) : nullptr;
    if (image == nullptr) {
        *dest = nullptr;
        return kHostOutOfMemory;
    }
    if (writeBmpImage(bitmap, image, imageSize) != kStatusOk) {
        releaseHostBlock(image);
        *dest = nullptr;
        return kHostOutOfMemory;
    }
    *dest = image;
    // Cancelling now still leaves the finished image with the host.
    if (cancelledAt(progress, 2, userData)) return kHostCancelled;
    return kHostOk;
}
