#include "plugin/entry_info.h"

#include <cstring>

#include "image/bmp_writer.h"
#include "plugin/host_strings.h"

namespace plakt {

namespace {

void fillCommon(EntryInfo& entry, int32_t index, int32_t timestamp) {
    entry.position = static_cast<uint32_t>(index);
    entry.timestamp = timestamp;
    entry.path[0] = '\0';
    formatMemberName(index, entry.fileName);
}

}  // namespace

void fillEntryInfo(EntryInfo& entry, const BitmapHeader& stored, int32_t index, int32_t timestamp) {
    const bool coded = stored.compression >= 1 && stored.compression <= 6;
    const char* method = coded ? "-RLE-" : "no";
    std::memcpy(entry.method, method, std::strlen(method) + 1);
    entry.compressedSize = static_cast<uint32_t>(stored.bitmapSize);
    // The size of the image extraction writes, in 32-bit arithmetic like the
    // host's own; decoding never changes the dimensions.
    entry.fileSize = bmpImageSize(stored.width, stored.height);
    fillCommon(entry, index, timestamp);
}

void fillRepeatedEntryInfo(EntryInfo& entry, const EntryInfo& first, int32_t index, int32_t timestamp) {
    std::memcpy(entry.method, first.method, std::strlen(first.method) + 1);
    entry.compressedSize = first.compressedSize;
    entry.fileSize = first.fileSize;
    fillCommon(entry, index, timestamp);
}

}  // namespace plakt
