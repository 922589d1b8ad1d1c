// Result of every reading and conversion operation. The host never sees these
// values: the export layer collapses every failure into one host result.
#pragma once

#include <cstdint>

namespace plakt {

enum ReaderStatus : int32_t {
    kStatusOk = 0,
    kStatusOutOfMemory = 1,     // a buffer could not be allocated (or its size does not fit)
    kStatusCannotOpen = 3,      // the file could not be opened
    kStatusBadFile = 4,         // not an MBM of either layout, or a read came up short
    kStatusBadIndex = 7,        // bitmap index outside the directory
    kStatusBadCompression = 9,  // compression code is not one of 1 ... 6
    kStatusBadCodedData = 11,   // run-length data does not decode to exactly the image size
};

// One sentence for each status, for tools that show why a file or bitmap
// could not be read; "unknown status" for any other value.
const char* statusText(ReaderStatus status);

}  // namespace plakt
