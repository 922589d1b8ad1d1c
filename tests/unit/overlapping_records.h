// A file of records hidden inside one another's coded data, for tests of
// the listing's work and of its allocations.
#pragma once

#include <cstdint>
#include <vector>

#include "mbm/little_endian.h"
#include "mbm_writer/mbm_writer.h"

namespace plakt::testing {

// One long 8-bit coding-1 stream of 64-byte blocks, each a literal of 61
// bytes and a run of 3, with a record header inside every literal whose
// data runs from there to the end of the stream: 21 more literal bytes (a
// literal of 16, runs of 1 and 4) meet the stream's own units at the block's
// run, so every record decodes exactly, 24 bytes and then 64 a block. The
// directory names the records in reverse order, the stream's own record
// last. Walked one record at a time, each would walk on to the end.
struct OverlappingRecords {
    Bytes file;
    std::vector<int32_t> heightOfEntry;  // width 4
};

inline OverlappingRecords recordsInsideOneStream(int32_t blocks) {
    Bytes stream;
    std::vector<size_t> headerAt;
    for (int32_t k = 0; k < blocks; ++k) {
        stream.push_back(0xC3);  // a literal of 61
        headerAt.push_back(stream.size());
        stream.resize(stream.size() + 40);  // the header, written below
        stream.push_back(0xF0);              // a literal of 16
        for (int i = 0; i < 16; ++i) stream.push_back(static_cast<uint8_t>(k + i));
        stream.insert(stream.end(), {0x00, 0x11, 0x03, 0x22});  // runs of 1 and 4
        stream.push_back(0x02);  // the block's run of 3
        stream.push_back(0x33);
    }
    BitmapSpec whole;
    whole.width = 4;
    whole.height = 16 * blocks;
    whole.bitsPerPixel = 8;
    whole.compression = 1;
    whole.data = stream;
    Bytes file = testing::writeFileStore({whole});
    const uint32_t directory = readLe32(file.data() + 16);
    const uint32_t streamAt = directory - static_cast<uint32_t>(stream.size());
    OverlappingRecords made;
    std::vector<uint32_t> records;
    for (int32_t k = 0; k < blocks; ++k) {
        BitmapSpec inner;
        inner.width = 4;
        inner.height = 6 + 16 * (blocks - 1 - k);
        inner.bitsPerPixel = 8;
        inner.compression = 1;
        const uint32_t at = streamAt + static_cast<uint32_t>(headerAt[k]);
        inner.bitmapSize = static_cast<int32_t>(directory - at);
        const Bytes header = testing::encodeHeader(inner);
        std::copy(header.begin(), header.end(), file.begin() + at);
        records.insert(records.begin(), at);
        made.heightOfEntry.insert(made.heightOfEntry.begin(), inner.height);
    }
    records.push_back(streamAt - 40);
    made.heightOfEntry.push_back(whole.height);
    file.resize(directory + 4 + 4 * records.size());
    writeLe32(file.data() + directory, static_cast<uint32_t>(records.size()));
    for (size_t i = 0; i < records.size(); ++i) writeLe32(file.data() + directory + 4 + 4 * i, records[i]);
    made.file = file;
    return made;
}

}  // namespace plakt::testing
