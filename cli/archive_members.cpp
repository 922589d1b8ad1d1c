/*
 * Builds the member list of an archive through the loaded module. listMembers takes the block
 * GetArchiveInfo returns and fills its gaps one bitmap at a time through GetFileInfo. It records
 * the indexes that fail and the range the directory cannot reach. reportUnlisted turns those
 * records into failure lines.
 */
#include "cli/archive_members.h"

#include <algorithm>

#include "cli/reading_side.h"
#include "cli/report.h"
#include "plugin/host_strings.h"

namespace plakt::cli {

namespace {

// Copies the records up to the one whose first byte is 0. The module's block
// holds at most one record per directory entry plus that end record, so the
// walk never reads more than `limit` records.
void takeListedEntries(const EntryInfo* list, int32_t limit, std::vector<EntryInfo>& entries) {
    for (int32_t i = 0; i < limit && list[i].method[0] != '\0'; ++i) entries.push_back(list[i]);
}

// A linear search, called once per directory index, so the work grows with the square of the entry
// count.
bool listed(const std::vector<EntryInfo>& entries, int32_t index) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const EntryInfo& e) { return e.position == static_cast<uint32_t>(index); });
}

}  // namespace

bool listMembers(const host::LoadedModule& module, const std::string& path, ArchiveMembers& members,
                 std::string& error) {
    members = ArchiveMembers{};
    PlaktHandle block = nullptr;
    const int32_t result = module.getArchiveInfo(path.c_str(), 0, 0, &block);
    // A module may hand back a block even on failure, and that block is released before returning.
    if (result != kHostOk) {
        if (block != nullptr) host::releaseBlock(block);
        error = result == kHostOutOfMemory ? "out of memory" : describeUnlistableFile(path.c_str());
        return false;
    }

    DirectorySize size;
    readDirectorySize(path.c_str(), size);
    // Only indexes that have both a directory entry and a record in the file are asked about; the
    // excess of count becomes the missing range below.
    const int32_t listable = std::min(size.count, size.entriesInFile);
    if (block != nullptr) takeListedEntries(static_cast<const EntryInfo*>(block), listable, members.entries);
    host::releaseBlock(block);

    for (int32_t index = 0; index < listable; ++index) {
        if (listed(members.entries, index)) continue;
        char name[16];
        formatMemberName(index, name);
        EntryInfo entry = {};
        if (module.getFileInfo(path.c_str(), 0, name, 0, &entry) == kHostOk)
            members.entries.push_back(entry);
        else
            members.damaged.push_back(index);
    }
    // Entries from the block and those added one by one are merged into position order.
    std::sort(members.entries.begin(), members.entries.end(),
              [](const EntryInfo& a, const EntryInfo& b) { return a.position < b.position; });
    // For example, a directory counting 10 bitmaps with 7 entries in the file gives the range [7,
    // 10), reported as "bitmaps 7 to 9 missing". A negative entriesInFile is clamped to 0.
    if (size.count > size.entriesInFile) {
        members.missingFrom = std::max(size.entriesInFile, 0);
        members.missingTo = size.count;
    }
    return true;
}

namespace {

std::string bitmapRange(int32_t first, int32_t last) {
    return first == last ? "bitmap " + std::to_string(first)
                         : "bitmaps " + std::to_string(first) + " to " + std::to_string(last);
}

}  // namespace

void reportUnlisted(const ArchiveMembers& members, const std::string& path, FailureReport& report) {
    // Runs of neighbouring bitmaps share one line: a damaged directory can
    // spoil thousands of entries at once.
    const std::vector<int32_t>& damaged = members.damaged;
    // For example, damaged indexes 3, 4, 5, 9 give "bitmaps 3 to 5 damaged" and "bitmap 9
    // damaged". This relies on `damaged` being ascending, which the index loop in listMembers
    // produces.
    for (size_t i = 0; i < damaged.size();) {
        size_t end = i + 1;
        while (end < damaged.size() && damaged[end] == damaged[end - 1] + 1) ++end;
        report.fail(path, bitmapRange(damaged[i], damaged[end - 1]) + " damaged");
        i = end;
    }
    if (members.missingTo > members.missingFrom)
        report.fail(path, bitmapRange(members.missingFrom, members.missingTo - 1) +
                              " missing (the directory is cut short)");
}

}  // namespace plakt::cli
