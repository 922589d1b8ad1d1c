// Listing an MBM file as an archive of BMP members, and describing one
// member, over the library's listing.
//
// The archive (a file, or bytes the host holds in memory) is opened once per
// call. A member is listed only if it would extract: the library checks its
// record and walks its coded data without producing pixels.
#include <cstdlib>
#include <cstring>

#include "plugin/archive_listing.h"
#include "plugin/entry_info.h"
#include "plugin/host_strings.h"
#include "plugin/platform.h"
#include "plugin/plakt_api.h"
#include "plakt/plakt.h"

namespace {

using namespace plakt;

// The host's list being filled: entry i of the list is bitmap i until the
// gaps are closed.
struct HostList {
    EntryInfo* list;
    uint64_t* filled;  // a bit for each entry filled: the list's untouched pages stay untouched
    int32_t timestamp;
};

void takeMember(void* context, const MemberFacts& facts, Status status) {
    if (status != kStatusOk) return;
    HostList& host = *static_cast<HostList*>(context);
    fillEntryInfo(host.list[facts.index], facts, host.timestamp);
    host.filled[facts.index / 64] |= uint64_t{1} << (facts.index % 64);
}

// Moves the filled entries together, in directory order: a bitmap that
// fails to load is left out rather than left as a zero record, which would
// end the list for the host and hide the bitmaps after it.
void closeGaps(EntryInfo* list, const uint64_t* filled, int32_t listable) {
    int32_t next = 0;
    for (int32_t word = 0; word < (listable + 63) / 64; ++word) {
        for (uint64_t bits = filled[word]; bits != 0; bits &= bits - 1) {
            const int32_t i = 64 * word + __builtin_ctzll(bits);
            if (next != i) {
                list[next] = list[i];
                std::memset(&list[i], 0, sizeof list[i]);
            }
            ++next;
        }
    }
}

// Bits for `listable` entries, all clear, from the C runtime (the module's
// own working memory, not the host's); null when it cannot be had.
uint64_t* allocateFilledBits(int32_t listable) {
    const size_t words = (static_cast<size_t>(listable) + 63) / 64;
    return static_cast<uint64_t*>(std::calloc(words == 0 ? 1 : words, 8));
}

}  // namespace

namespace plakt {

HostResult listArchiveMembers(Archive& archive, int32_t timestamp, PlaktHandle* infoHandle) {
    const ArchiveFacts facts = archiveFacts(archive);
    if (facts.count < 1) return kHostReadError;
    // Bitmaps whose directory entry lies past the end of the file cannot
    // load; leaving them out keeps a tiny file from claiming a huge list.
    const int32_t listable = facts.listable;
    const uint64_t blockSize = (static_cast<uint64_t>(listable) + 1) * sizeof(EntryInfo);
    EntryInfo* list = blockSize > kLargestImage
                          ? nullptr
                          : static_cast<EntryInfo*>(allocateHostBlock(static_cast<size_t>(blockSize)));
    HostList host{list, list != nullptr ? allocateFilledBits(listable) : nullptr, timestamp};
    if (host.filled == nullptr || listMembers(archive, takeMember, &host) != kStatusOk) {
        std::free(host.filled);
        releaseHostBlock(list);
        *infoHandle = nullptr;
        return kHostOutOfMemory;
    }
    closeGaps(list, host.filled, listable);
    std::free(host.filled);
    *infoHandle = list;
    return kHostOk;
}

HostResult listArchive(const ArchiveSource& source, PlaktHandle* infoHandle) {
    const int32_t timestamp = archiveTimestamp(source);
    Archive* archive = nullptr;
    if (openSource(source, archive) != kStatusOk) return kHostReadError;
    const HostResult result = listArchiveMembers(*archive, timestamp, infoHandle);
    closeArchive(archive);
    return result;
}

HostResult describeArchiveMember(const ArchiveSource& source, const char* fileName, EntryInfo* info) {
    const int32_t timestamp = archiveTimestamp(source);
    const int32_t index = parseMemberIndex(fileName);
    Archive* archive = nullptr;
    if (openSource(source, archive) != kStatusOk) return kHostReadError;
    MemberFacts facts;
    const Status status = checkMember(*archive, index, &facts);
    closeArchive(archive);
    if (status != kStatusOk) return kHostReadError;
    fillEntryInfo(*info, facts, timestamp);
    return kHostOk;
}

}  // namespace plakt

namespace {

// Where the listing exports read the archive: the file `buf` names when the
// low bits of `flag` are 0, otherwise `len` bytes at `buf` (hosts that have
// mapped or read the file offer it this way). The memory is read like a file
// of that size, never past `len`. False when no such archive can be read.
bool archiveFromHost(const char* buf, int32_t len, uint32_t flag, ArchiveSource& source) {
    if ((flag & kFlagSourceMask) == 0) {
        source.path = buf;
        return true;
    }
    if (len < 0 || (buf == nullptr && len != 0)) return false;
    source.bytes = reinterpret_cast<const uint8_t*>(buf);
    source.size = static_cast<size_t>(len);
    source.inMemory = true;
    return true;
}

}  // namespace

extern "C" int32_t PLAKT_STDCALL GetArchiveInfo(const char* buf, int32_t len, uint32_t flag,
                                                PlaktHandle* infoHandle) {
    // Every export checks in one order: what the flags ask for, then the
    // caller's output pointer, then the archive. Both sources are served here.
    if (infoHandle == nullptr) return kHostReadError;
    ArchiveSource source;
    if (!archiveFromHost(buf, len, flag, source)) return kHostReadError;
    return listArchive(source, infoHandle);
}

extern "C" int32_t PLAKT_STDCALL GetFileInfo(const char* buf, int32_t len, const char* fileName,
                                             uint32_t flag, EntryInfo* info) {
    if (info == nullptr) return kHostReadError;
    ArchiveSource source;
    if (!archiveFromHost(buf, len, flag, source)) return kHostReadError;
    return describeArchiveMember(source, fileName, info);
}
