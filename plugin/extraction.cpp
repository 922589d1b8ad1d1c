// Extracting one member as a 24-bit BMP image in a block the host then owns.
//
// The bitmap is checked first (coded data walked through a small buffer,
// producing no pixels), so that a damaged bitmap gives its read result before
// anything is allocated; then the image block is allocated and the pixel data
// streamed into it in a second pass. The file stays open between the passes.
#include <cstring>

#include "image/bmp_writer.h"
#include "mbm/bitmap_record.h"
#include "mbm/mbm_file.h"
#include "plugin/extraction.h"
#include "plugin/member_image.h"
#include "plugin/platform.h"
#include "plugin/plakt_api.h"

namespace {

// A host that passes no progress function gets the extraction without calls.
// Any non-zero return asks to stop.
bool cancelledAt(ProgressCallback progress, int32_t step, int32_t userData) {
    return progress != nullptr && progress(step, 2, userData) != 0;
}

// The image is written in a second pass over the file, after the host's
// progress function has run: a file cut, grown or given another record
// meanwhile would leave an image of two files. Coded data that changed is
// caught by decoding it strictly again.
bool unchangedSinceChecked(plakt::MbmFile& file, int32_t index, const plakt::BitmapRecord& checked) {
    using namespace plakt;
    if (!sourceSizeUnchanged(file.source())) return false;
    BitmapRecord now;
    if (findRecord(file.reader(), file.container(), index, now) != kStatusOk) return false;
    return std::memcmp(&now.header, &checked.header, sizeof now.header) == 0 &&
           now.dataOffset == checked.dataOffset && now.dataLength == checked.dataLength;
}

}  // namespace

namespace plakt {

int32_t extractMember(const ArchiveSource& source, int32_t index, PlaktHandle* dest, ProgressCallback progress,
                      int32_t userData) {
    if (cancelledAt(progress, 0, userData)) return kHostCancelled;
    MbmFile file;
    BitmapRecord record;
    uint64_t decodedBytes = 0;
    const ReaderStatus status = openCheckedBitmap(file, source, index, record, decodedBytes);
    if (cancelledAt(progress, 1, userData)) return kHostCancelled;
    if (status != kStatusOk) return kHostReadError;

    ImageShape shape;
    uint8_t* image = shapeImage(record.header, shape)
                         ? static_cast<uint8_t*>(allocateHostImage(shape.imageBytes))
                         : nullptr;
    if (image == nullptr) {
        *dest = nullptr;
        return kHostOutOfMemory;
    }
    if (writeMemberImage(file, record, decodedBytes, shape, image) != kStatusOk ||
        !unchangedSinceChecked(file, index, record)) {
        // The file changed since it was checked: nothing half-written leaves.
        releaseHostBlock(image);
        return kHostReadError;
    }
    *dest = image;
    // Cancelling now still leaves the finished image with the host.
    if (cancelledAt(progress, 2, userData)) return kHostCancelled;
    return kHostOk;
}

}  // namespace plakt

extern "C" int32_t PLAKT_STDCALL GetFile(const char* src, int32_t len, PlaktHandle* dest,
                                         uint32_t flag, ProgressCallback progress,
                                         int32_t userData) {
    using namespace plakt;
    // Every export checks in one order: what the flags ask for, then the
    // caller's output pointer, then the file.
    if ((flag & kFlagDestinationMask) == 0 || (flag & kFlagSourceMask) != 0)
        return kHostNotSupported;
    if (dest == nullptr) return kHostReadError;
    ArchiveSource source;
    source.path = src;
    return extractMember(source, len, dest, progress, userData);
}
