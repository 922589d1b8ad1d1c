#include "plugin/entry_info.h"

#include <cstring>

#include "plugin/host_strings.h"

namespace plakt {

void fillEntryInfo(EntryInfo& entry, const MemberFacts& facts, int32_t timestamp) {
    const bool coded = facts.coding >= 1 && facts.coding <= 6;
    const char* method = coded ? "-RLE-" : "no";
    std::memcpy(entry.method, method, std::strlen(method) + 1);
    entry.compressedSize = facts.storedSize;
    // The size of the image extraction writes, in 32-bit arithmetic like the
    // host's own; decoding never changes the dimensions.
    entry.fileSize = facts.imageSize;
    entry.position = static_cast<uint32_t>(facts.index);
    entry.timestamp = timestamp;
    entry.path[0] = '\0';
    formatMemberName(facts.index, entry.fileName);
}

}  // namespace plakt
