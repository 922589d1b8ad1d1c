#include "bench/core_decoding.h"

#include "mbm/run_length.h"

namespace plakt::bench {

// Until the reader offers a check that produces no pixels, validating means
// decoding into a reused buffer and dropping the result.
bool validateStoredData(const testing::BitmapSpec& bitmap, std::vector<uint8_t>& scratch) {
    if (bitmap.compression == 0) return true;
    scratch.resize(static_cast<size_t>(testing::strideOf(bitmap.width, bitmap.bitsPerPixel) * bitmap.height));
    return decodeStoredData(bitmap, scratch);
}

bool decodeStoredData(const testing::BitmapSpec& bitmap, std::vector<uint8_t>& output) {
    const RunLengthDecoder decode = decoderFor(bitmap.compression);
    return decode != nullptr &&
           decode(bitmap.data.data(), bitmap.data.size(), output.data(), output.size()) == kStatusOk;
}

}  // namespace plakt::bench
