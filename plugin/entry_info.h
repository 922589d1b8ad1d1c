// Filling the host's member record from a bitmap's facts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plakt/plakt.h"
#include "plugin/plakt_api.h"

static_assert(sizeof(EntryInfo) == 428, "the host reads 428-byte member records");
static_assert(offsetof(EntryInfo, method) == 0, "EntryInfo layout");
static_assert(offsetof(EntryInfo, position) == 8, "EntryInfo layout");
static_assert(offsetof(EntryInfo, compressedSize) == 12, "EntryInfo layout");
static_assert(offsetof(EntryInfo, fileSize) == 16, "EntryInfo layout");
static_assert(offsetof(EntryInfo, timestamp) == 20, "EntryInfo layout");
static_assert(offsetof(EntryInfo, path) == 24, "EntryInfo layout");
static_assert(offsetof(EntryInfo, fileName) == 224, "EntryInfo layout");
static_assert(offsetof(EntryInfo, crc) == 424, "EntryInfo layout");

namespace plakt {

// Writes method, position (the facts' index), sizes, time stamp, an empty
// path and the canonical name "N.bmp". Each string gets its NUL and nothing
// after it; `crc` and the bytes after each NUL keep what `entry` held.
void fillEntryInfo(EntryInfo& entry, const MemberFacts& facts, int32_t timestamp);

}  // namespace plakt
