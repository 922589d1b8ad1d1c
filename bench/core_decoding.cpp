/*
 * Wraps the reader's internal calls that the benchmarks use: checking coded data through a
 * SourceReader over memory, and running one run-length decoder directly into a caller's buffer.
 */
#include "bench/core_decoding.h"

#include "mbm/bitmap_record.h"
#include "mbm/byte_source.h"
#include "mbm/run_length.h"
#include "mbm/scanline_stream.h"
#include "mbm/source_reader.h"
#include "mbm_writer/whole_bitmaps.h"

namespace plakt::bench {

// The listing's own check: the coded data walked through the reader's
// buffer, producing no pixels.
bool validateStoredData(const testing::BitmapSpec& bitmap, std::vector<uint8_t>& scratch) {
    // Plain data has no coding to check.
    if (bitmap.compression == 0) return true;
    scratch.resize(ReadBuffers::kInputBytes);
    BitmapRecord record;
    // The record is parsed from the header the writer encodes for this recipe, and its length is
    // the coded byte count.
    record.header = parseBitmapHeader(testing::encodeHeader(bitmap).data());
    record.dataLength = static_cast<uint32_t>(bitmap.data.size());
    const ByteSource source = memorySource(bitmap.data.data(), bitmap.data.size());
    SourceReader reader(source, scratch.data(), scratch.size());
    uint64_t decodedBytes = 0;
    return checkBitmapData(reader, record, decodedBytes) == kStatusOk;
}

bool decodeStoredData(const testing::BitmapSpec& bitmap, std::vector<uint8_t>& output) {
    // A null decoder, returned for a coding decoderFor does not know, counts as failure.
    const RunLengthDecoder decode = decoderFor(bitmap.compression);
    return decode != nullptr &&
           decode(bitmap.data.data(), bitmap.data.size(), output.data(), output.size()) == kStatusOk;
}

}  // namespace plakt::bench
