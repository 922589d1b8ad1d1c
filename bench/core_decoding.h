// The benchmarks' only calls into the reader below the five exports, kept
// here so that a change of the reader's interface touches this file alone.
#pragma once

#include <cstdint>
#include <vector>

#include "mbm_writer/mbm_writer.h"

namespace plakt::bench {

// The validation baseline of the listing benchmark: checks the stored data
// of one bitmap as the listing must (a coded bitmap decodes to exactly its
// scanlines), producing no result the caller keeps. `scratch` is reused
// between calls. True when the bitmap is sound.
bool validateStoredData(const testing::BitmapSpec& bitmap, std::vector<uint8_t>& scratch);

// Decodes the coded data of `bitmap` into `output`, which holds exactly its
// plain scanlines: the decoder benchmarks. True on success.
bool decodeStoredData(const testing::BitmapSpec& bitmap, std::vector<uint8_t>& output);

}  // namespace plakt::bench
