#include "plugin/entry_info.h"

#include <cstring>

#include "image/bmp_writer.h"
#include "plugin/host_strings.h"

namespace plakt {

void fillEntryInfo(EntryInfo& entry, const LoadedBitmap& bitmap, int32_t index, int32_t timestamp) {
    const BitmapHeader& stored = bitmap.stored;
    const bool coded = stored.compression >= 1 && stored.compression <= 6;
    const char* method = coded ? "-RLE-" : "no";
    std::memcpy(entry.method, method, std::strlen(method) + 1);
    entry.position = static_cast<uint32_t>(index);
    entry.compressedSize = static_cast<uint32_t>(stored.bitmapSize);
    // The size of the image extraction writes, in 32-bit arithmetic like the
    // host's own; dimensions are those of the decoded bitmap.
    entry.fileSize = bmpImageSize(bitmap.working.width, bitmap.working.height);
    entry.timestamp = timestamp;
    entry.path[0] = '\0';
    formatMemberName(index, entry.fileName);
}

}  // namespace plakt
