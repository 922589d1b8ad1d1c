// Extracting one member as a 24-bit BMP image in a block the host then owns,
// over the library's rows.
//
// The record and its header are read first, so that every fault the header
// alone shows is known before anything is allocated (coded data that could
// never fill the image among them). Then the image block is allocated and
// the whole bitmap pulled into it in one pass that decodes, checks and
// converts; damage found anywhere in that pass releases the block. When the
// block cannot be had, the data is walked without pixels, so that running
// out of memory never hides damage.
#include "plakt/plakt.h"
#include "plugin/extraction.h"
#include "plugin/platform.h"
#include "plugin/plakt_api.h"

namespace {

// A host that passes no progress function gets the extraction without calls.
// Any non-zero return asks to stop.
bool cancelledAt(ProgressCallback progress, int32_t step, int32_t userData) {
    return progress != nullptr && progress(step, 2, userData) != 0;
}

// Opens the archive and reads what the header of bitmap `index` shows.
plakt::Status describeFromSource(const plakt::ArchiveSource& source, int32_t index, plakt::Archive*& archive,
                                 plakt::MemberFacts& facts) {
    using namespace plakt;
    const Status status = openSource(source, archive);
    if (status != kStatusOk) return status;
    return describeMember(*archive, index, facts);
}

// The record as read again for the rows is the one the image was shaped by.
bool sameRecord(const plakt::MemberFacts& a, const plakt::MemberFacts& b) {
    return a.width == b.width && a.height == b.height && a.depth == b.depth && a.colourFlag == b.colourFlag &&
           a.coding == b.coding && a.storedSize == b.storedSize && a.dataLength == b.dataLength &&
           a.dataOffset == b.dataOffset;
}

// The image of a described bitmap pulled into `image` in one pass. Every
// byte of it is read after the progress call that came before: the record
// is read again, and must still be the one described.
plakt::Status pullImage(plakt::Archive& archive, const plakt::MemberFacts& facts, uint8_t* image) {
    using namespace plakt;
    Rows* rows = nullptr;
    Status status = startRows(archive, facts.index, RowFormat::BmpBgr, rows);
    if (status != kStatusOk) return isDamage(status) ? kStatusFileChanged : status;
    if (!sameRecord(rowsFacts(*rows), facts)) {
        endRows(rows);
        return kStatusFileChanged;
    }
    bmpHeaders(facts, image);
    uint32_t delivered = 0;
    status = readRows(*rows, image + 54, rowsLeft(*rows), delivered);
    endRows(rows);
    return status;
}

// The answer when no image block can be had: the bitmap's data walked
// without pixels tells a damaged bitmap (8) from a sound one (4).
HostResult withoutImage(plakt::Archive& archive, int32_t index, PlaktHandle* dest) {
    if (plakt::checkMember(archive, index) != plakt::kStatusOk) return kHostReadError;
    *dest = nullptr;
    return kHostOutOfMemory;
}

}  // namespace

namespace plakt {

HostResult extractMember(const ArchiveSource& source, int32_t index, PlaktHandle* dest, ProgressCallback progress,
                         int32_t userData) {
    if (cancelledAt(progress, 0, userData)) return kHostCancelled;
    Archive* archive = nullptr;
    MemberFacts facts;
    const Status status = describeFromSource(source, index, archive, facts);
    HostResult result = kHostOk;
    if (cancelledAt(progress, 1, userData)) {
        result = kHostCancelled;
    } else if (status != kStatusOk) {
        result = kHostReadError;
    } else {
        uint8_t* image = facts.imageFits ? static_cast<uint8_t*>(allocateHostImage(facts.imageSize)) : nullptr;
        if (image == nullptr) {
            result = withoutImage(*archive, index, dest);
        } else {
            const Status pulled = pullImage(*archive, facts, image);
            if (pulled == kStatusOutOfMemory) {
                releaseHostBlock(image);
                result = withoutImage(*archive, index, dest);
            } else if (pulled != kStatusOk) {
                // Damage found on the way, or the file changed: nothing
                // half-written leaves.
                releaseHostBlock(image);
                result = kHostReadError;
            } else {
                *dest = image;
            }
        }
    }
    closeArchive(archive);
    // Cancelling now still leaves the finished image with the host.
    if (result == kHostOk && cancelledAt(progress, 2, userData)) return kHostCancelled;
    return result;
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
