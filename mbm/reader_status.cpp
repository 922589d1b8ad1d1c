/*
 * Maps each reader status to a fixed English sentence for tools to show, with a fallback text for
 * any value outside the named statuses; the returned strings are literals, so callers never free
 * or copy them.
 */
#include "mbm/reader_status.h"

namespace plakt {

const char* statusText(ReaderStatus status) {
    switch (status) {
        case kStatusOk: return "no error";
        case kStatusOutOfMemory: return "out of memory";
        case kStatusCannotOpen: return "the file cannot be opened";
        case kStatusNotMbm: return "not an MBM file";
        case kStatusBadIndex: return "no bitmap with that index in the directory";
        case kStatusBadCompression: return "the bitmap names a compression this reader does not know";
        case kStatusBadCodedData: return "the compressed data does not decode to exactly the bitmap's size";
        case kStatusCutShort: return "the file is cut short";
        case kStatusDamagedHeader: return "a header of the file is damaged";
        case kStatusTooLarge: return "the bitmap is larger than 1 GiB";
        case kStatusReadFailed: return "the system could not read the file";
        case kStatusFileChanged: return "the file changed while it was read";
        case kStatusOtherEpocFile: return "another EPOC file, not an MBM file";
        case kStatusBadArgument: return "the request does not fit the bitmap";
    }
    // Reached when a caller casts some other int32_t into ReaderStatus, such as 2 or 99, which no
    // case above names.
    return "unknown status";
}

}  // namespace plakt
