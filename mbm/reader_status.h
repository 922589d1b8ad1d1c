// The one status vocabulary of reading an MBM file: every operation of the
// reader (mbm/), the converter (image/) and the library (plakt/plakt.h)
// gives one of these values, each with one meaning. The host never sees
// them: the module collapses every failure into one host result.
#pragma once

#include <cstdint>

namespace plakt {

enum ReaderStatus : int32_t {
    kStatusOk = 0,
    kStatusOutOfMemory = 1,     // an allocation failed
    kStatusCannotOpen = 3,      // the system refused to open the file
    kStatusNotMbm = 4,          // the file starts like neither MBM layout
    kStatusBadIndex = 7,        // no bitmap with that index in the directory
    kStatusBadCompression = 9,  // the bitmap names a coding that is not one of 1 ... 6
    kStatusBadCodedData = 11,   // run-length data does not decode to exactly the image size
    kStatusCutShort = 12,       // the file ends inside its header, directory, a record or its data
    kStatusDamagedHeader = 13,  // a header's values cannot hold: a wrong checksum, a negative length or size
    kStatusTooLarge = 14,       // a size over kLargestBlock (1 GiB), or a row over 32 bits
    kStatusReadFailed = 15,     // the system refused a read of a file whose size did not change
    kStatusFileChanged = 16,    // the file changed (size or record) while it was read
    kStatusOtherEpocFile = 17,  // an EPOC file (three UIDs and their checksum) of another kind than MBM
    kStatusBadArgument = 18,    // the call itself is wrong: a null pointer, a format or a row the member has not
};

// One sentence for each status, for tools that show why a file or bitmap
// could not be read; "unknown status" for any other value.
const char* statusText(ReaderStatus status);

}  // namespace plakt
