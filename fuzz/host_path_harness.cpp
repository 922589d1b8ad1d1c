// The whole host path on one input read as an MBM file: listed, described
// and extracted by the code behind the exports, from memory; and every
// member extracted also pulled through the library's rows in bands of a few
// rows, in each row format, the BMP rows equal to the module's image.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "fuzz/harness_check.h"
#include "mbm_writer/whole_bitmaps.h"
#include "plakt/plakt.h"
#include "plugin/archive_listing.h"
#include "plugin/extraction.h"
#include "plugin/plakt_api.h"

namespace plakt::fuzz {

namespace {

// Extraction hands the host an image as large as the header's dimensions,
// whatever the file's size: that is the host's block and not a bound of the
// reader. So that each input stays fast, one input extracts at most this many
// image bytes in all (a directory may name one wide record many times).
constexpr uint64_t kImageBytesPerInput = 2u << 20;

// Names the host may pass: canonical, bare, padded, signed, clamped, junk.
const char* const kProbeNames[] = {"0.bmp", "1", " \t+2.bmp", "-1.bmp", "99999999999.bmp", "x.bmp"};

struct ProgressLog {
    int32_t calls = 0;
    int32_t lastNumerator = -1;
    int32_t cancelAt = -1;
    bool inOrder = true;
};

// The progress function cannot carry a pointer in its 32-bit user value, so
// the log of the one extraction in flight lives here.
thread_local ProgressLog* progressLog = nullptr;
constexpr int32_t kUserData = 0x5EED;

int32_t PLAKT_STDCALL recordProgress(int32_t num, int32_t denom, int32_t userData) {
    ProgressLog& log = *progressLog;
    if (denom != 2 || userData != kUserData || num != log.lastNumerator + 1) log.inOrder = false;
    log.lastNumerator = num;
    ++log.calls;
    return num == log.cancelAt ? 1 : 0;
}

bool isCanonicalName(const EntryInfo& entry) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "%u.bmp", entry.position);
    return std::strcmp(entry.fileName, expected) == 0 && entry.path[0] == '\0';
}

bool isKnownMethod(const EntryInfo& entry) {
    return std::strcmp(entry.method, "no") == 0 || std::strcmp(entry.method, "-RLE-") == 0;
}

std::vector<EntryInfo> listListed(const ArchiveSource& input) {
    PlaktHandle block = nullptr;
    const int32_t result = listArchive(input, &block);
    HARNESS_CHECK(result == kHostOk || result == kHostReadError || result == kHostOutOfMemory);
    std::vector<EntryInfo> members;
    if (result != kHostOk) return members;
    HARNESS_CHECK(block != nullptr);
    // The list ends at the first record whose first byte is 0.
    for (const EntryInfo* entry = static_cast<const EntryInfo*>(block); entry->method[0] != 0; ++entry) {
        HARNESS_CHECK(isKnownMethod(*entry));
        HARNESS_CHECK(isCanonicalName(*entry));
        members.push_back(*entry);
    }
    std::free(block);
    return members;
}

void describe(const ArchiveSource& input, const char* name) {
    EntryInfo info;
    std::memset(&info, 0xA5, sizeof info);
    const int32_t result = describeArchiveMember(input, name, &info);
    HARNESS_CHECK(result == kHostOk || result == kHostReadError);
    if (result == kHostOk) {
        HARNESS_CHECK(isKnownMethod(info));
        HARNESS_CHECK(isCanonicalName(info));
    }
}

// A listed member must describe itself as the list did.
void describeListed(const ArchiveSource& input, const EntryInfo& listed) {
    EntryInfo info = {};
    const int32_t result = describeArchiveMember(input, listed.fileName, &info);
    HARNESS_CHECK(result == kHostOk);
    HARNESS_CHECK(std::memcmp(&info, &listed, sizeof info) == 0);
}

// A member left out of the list must not describe itself either: the list
// holds exactly the members that load (the first indices, at most 64).
void describeUnlisted(const ArchiveSource& input, const std::vector<EntryInfo>& members) {
    for (uint32_t index = 0; index < 64; ++index) {
        bool listed = false;
        for (const EntryInfo& member : members) listed = listed || member.position == index;
        if (listed) continue;
        char name[16];
        std::snprintf(name, sizeof name, "%u", index);
        EntryInfo info = {};
        HARNESS_CHECK(describeArchiveMember(input, name, &info) == kHostReadError);
    }
}

void checkImage(const uint8_t* image, uint32_t expectedSize) {
    HARNESS_CHECK(image[0] == 'B' && image[1] == 'M');
    uint32_t sizeField;
    std::memcpy(&sizeField, image + 2, 4);
    HARNESS_CHECK(sizeField == expectedSize);
}

// The member's rows pulled `band` rows at a time in `format`: the status,
// and the BMP rows laid out as in the image.
Status pullInBands(Archive& archive, int32_t index, RowFormat format, uint32_t band, std::vector<uint8_t>& out) {
    Rows* rows = nullptr;
    Status status = startRows(archive, index, format, rows);
    if (status != kStatusOk) return status;
    status = pullRowsInBands(*rows, format, band, out);
    endRows(rows);
    HARNESS_CHECK(status != kStatusBadArgument);  // no pull gave more rows than asked for
    return status;
}

// The library's rows of a member the module extracted: in bands, the BMP
// rows are the image's pixel array; the other formats end as soundly.
void pullLikeTheModule(const uint8_t* data, size_t size, int32_t index, const uint8_t* image, uint32_t imageSize,
                       uint32_t band) {
    Archive* archive = nullptr;
    HARNESS_CHECK(openArchiveInMemory(data, size, archive) == kStatusOk);
    std::vector<uint8_t> rows;
    HARNESS_CHECK(pullInBands(*archive, index, RowFormat::BmpBgr, band, rows) == kStatusOk);
    HARNESS_CHECK(rows.size() + 54 == imageSize);
    HARNESS_CHECK(rows.empty() || std::memcmp(rows.data(), image + 54, rows.size()) == 0);
    for (const RowFormat format : {RowFormat::Rgb, RowFormat::Rgba, RowFormat::Grey})
        HARNESS_CHECK(pullInBands(*archive, index, format, band, rows) == kStatusOk);
    closeArchive(archive);
}

void extract(const ArchiveSource& input, const EntryInfo& listed, int32_t cancelAt) {
    ProgressLog log;
    log.cancelAt = cancelAt;
    progressLog = &log;
    PlaktHandle image = nullptr;
    const int32_t result = extractMember(input, static_cast<int32_t>(listed.position), &image, recordProgress,
                                         kUserData);
    progressLog = nullptr;
    HARNESS_CHECK(log.inOrder);
    if (cancelAt >= 0 && cancelAt < 2) {
        HARNESS_CHECK(result == kHostCancelled && log.calls == cancelAt + 1 && image == nullptr);
        return;
    }
    // A listed member loads; only an image whose true size does not fit in
    // 32 bits (its listed size having wrapped) has no block.
    HARNESS_CHECK(result == kHostOk || result == kHostCancelled || result == kHostOutOfMemory);
    if (result == kHostOutOfMemory) {
        HARNESS_CHECK(image == nullptr && log.calls == 2);
        return;
    }
    HARNESS_CHECK(log.calls == 3 && image != nullptr);
    HARNESS_CHECK((result == kHostCancelled) == (cancelAt == 2));
    checkImage(static_cast<const uint8_t*>(image), listed.fileSize);
    if (cancelAt < 0)
        pullLikeTheModule(input.bytes, input.size,
                          static_cast<int32_t>(listed.position), static_cast<const uint8_t*>(image), listed.fileSize,
                          1 + listed.position % 5);
    std::free(image);
}

void extractUnlisted(const ArchiveSource& input, int32_t index) {
    ProgressLog log;
    progressLog = &log;
    PlaktHandle image = nullptr;
    const int32_t result = extractMember(input, index, &image, recordProgress, kUserData);
    progressLog = nullptr;
    HARNESS_CHECK(result == kHostReadError && image == nullptr && log.calls == 2);
}

}  // namespace

void runHostPath(const uint8_t* data, size_t size) {
    // The exports' own code on the input in memory: no file to write.
    ArchiveSource input;
    input.bytes = data;
    input.size = size;
    input.inMemory = true;

    const std::vector<EntryInfo> members = listListed(input);
    for (const char* name : kProbeNames) describe(input, name);
    describeUnlisted(input, members);
    extractUnlisted(input, -1);

    int32_t cancelAt = 0;
    uint64_t imageBytesLeft = kImageBytesPerInput;
    for (const EntryInfo& member : members) {
        describeListed(input, member);
        if (2 * uint64_t{member.fileSize} > imageBytesLeft) continue;
        imageBytesLeft -= 2 * uint64_t{member.fileSize};
        extract(input, member, -1);
        // Every member also goes through one cancellation point in turn.
        extract(input, member, cancelAt);
        cancelAt = (cancelAt + 1) % 3;
    }
}

}  // namespace plakt::fuzz
