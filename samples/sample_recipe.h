// The recipe of the bundled sample files: recognisable pictures (gradients,
// stripes, checkerboards, the palettes themselves) across every depth, both
// built-in palettes, grey levels and the run-length codings, in both container
// layouts. Deterministic, so the maker regenerates the files byte for byte.
#pragma once

#include <vector>

#include "mbm_writer/mbm_writer.h"

namespace plakt::samples {

// The bitmaps of samples/sample.mbm (file-store layout).
std::vector<testing::BitmapSpec> fileStoreSampleBitmaps();
// The bitmaps of samples/sample-rom.mbm (ROM-image layout).
std::vector<testing::BitmapSpec> romSampleBitmaps();

testing::Bytes fileStoreSample();
testing::Bytes romSample();

}  // namespace plakt::samples
