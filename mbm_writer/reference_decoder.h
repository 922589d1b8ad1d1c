// A per-unit reference of the six run-length decoders, written for
// plainness, not speed: tests and fuzzers compare the module's decoders
// (whole-buffer and in pieces) with it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mbm/reader_status.h"
#include "mbm_writer/mbm_writer.h"

namespace plakt::testing {

struct UnitShape {
    size_t inBytes;   // bytes of one unit in the coded stream
    size_t outBytes;  // bytes it takes in the output
};

// The unit of the control-byte codings 1 and 3 to 6.
UnitShape codingUnitShape(int32_t coding);

// Decodes `input` into `output` (its size is the decoded size), starting
// from all 0xFF: kStatusOk or kStatusBadCodedData, as the module must.
ReaderStatus referenceDecode(int32_t coding, const Bytes& input, Bytes& output);

}  // namespace plakt::testing
