#include "mbm/reader_status.h"

namespace plakt {

const char* statusText(ReaderStatus status) {
    switch (status) {
        case kStatusOk: return "no error";
        case kStatusOutOfMemory: return "a buffer could not be allocated, or the bitmap is too large to read";
        case kStatusCannotOpen: return "the file cannot be opened";
        case kStatusBadFile: return "not a valid MBM file, or the file is cut short";
        case kStatusBadIndex: return "no bitmap with that index in the directory";
        case kStatusBadCompression: return "the bitmap names a compression this reader does not know";
        case kStatusBadCodedData: return "the compressed data does not decode to exactly the bitmap's size";
    }
    return "unknown status";
}

}  // namespace plakt
