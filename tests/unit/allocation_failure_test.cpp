// Each allocation the exports make, failed in turn: every export gives the
// result the host expects for it, hands over nothing half-made and leaks
// nothing. This program stands in for the module's allocation functions
// (weak symbols in the native build); outside these tests they pass through,
// but for images, which come back filled with 0xCD: every test of this
// program that checks an extracted image also shows that extraction writes
// each of its bytes (natively the module does not clear images).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "image/bmp_writer.h"
#include "mbm/byte_buffer.h"
#include "mbm_writer/mbm_writer.h"
#include "plugin/platform.h"
#include "plugin/plakt_api.h"
#include "tests/unit/overlapping_records.h"
#include "tests/unit/temp_file.h"

#if defined(__SANITIZE_ADDRESS__)
#define PLAKT_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLAKT_LEAK_CHECK 1
#endif
#endif
#ifdef PLAKT_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Allocations counted from the start of one export call; the one numbered
// `failAt` fails. -1: none fails.
int allocationsSeen = 0;
int failAt = -1;

bool failThisOne() { return failAt >= 0 && allocationsSeen++ == failAt; }

// What an image block holds before the module writes it.
unsigned char imageFill = 0xCD;

}  // namespace

namespace plakt {

void* allocateBytes(size_t size) { return failThisOne() ? nullptr : std::malloc(size); }
void* allocateHostBlock(size_t size) { return failThisOne() ? nullptr : std::calloc(size == 0 ? 1 : size, 1); }
void* allocateHostImage(size_t size) {
    void* image = failThisOne() ? nullptr : std::malloc(size == 0 ? 1 : size);
    if (image != nullptr) std::memset(image, imageFill, size == 0 ? 1 : size);
    return image;
}

namespace {

using testing::TempFile;

// How an export call went with one allocation failed.
struct Outcome {
    int32_t result;
    void* handed;  // what the caller's handle holds afterwards
};

// Runs `call` with allocation `n` failed; returns false once the call made
// fewer than n + 1 allocations (every one has been failed).
bool callFailing(int n, const std::function<Outcome()>& call, Outcome& outcome) {
    allocationsSeen = 0;
    failAt = n;
    outcome = call();
    failAt = -1;
    std::free(outcome.handed);
    return allocationsSeen > n;
}

void expectNoLeak() {
#ifdef PLAKT_LEAK_CHECK
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

TEST(AllocationFailure, EveryAllocationOfEveryExportFailsCleanly) {
    const std::vector<testing::BitmapSpec> bitmaps = {testing::makeBitmap(40, 30, 8, 1, 1),
                                                      testing::makeBitmap(7, 5, 24, 0, 0)};
    TempFile file(testing::writeFileStore(bitmaps));
    const char* path = file.path();
    // Records inside one another's coded data, which the listing walks together.
    TempFile overlapping(testing::recordsInsideOneStream(3).file);
    struct Export {
        const char* name;
        std::function<Outcome()> call;
        std::vector<int32_t> allowed;  // results an allocation failure may give
    };
    const std::vector<Export> exports = {
        {"GetArchiveInfo",
         [&] {
             void* list = reinterpret_cast<void*>(1);
             const int32_t r = GetArchiveInfo(path, 0, 0, &list);
             // 8 leaves the caller's handle as it was.
             return Outcome{r, list == reinterpret_cast<void*>(1) ? nullptr : list};
         },
         {kHostOutOfMemory, kHostReadError}},
        {"GetArchiveInfo of overlapping records",
         [&] {
             void* list = reinterpret_cast<void*>(1);
             const int32_t r = GetArchiveInfo(overlapping.path(), 0, 0, &list);
             return Outcome{r, list == reinterpret_cast<void*>(1) ? nullptr : list};
         },
         {kHostOutOfMemory, kHostReadError}},
        {"GetFileInfo",
         [&] {
             EntryInfo info;
             return Outcome{GetFileInfo(path, 0, "0.bmp", 0, &info), nullptr};
         },
         {kHostReadError}},
        {"GetFile",
         [&] {
             void* image = reinterpret_cast<void*>(1);
             const int32_t r = GetFile(path, 0, &image, 0x100, nullptr, 0);
             // 8 leaves the caller's handle as it was.
             return Outcome{r, image == reinterpret_cast<void*>(1) ? nullptr : image};
         },
         {kHostOutOfMemory, kHostReadError}},
    };
    for (const Export& e : exports) {
        SCOPED_TRACE(e.name);
        int failures = 0;
        Outcome outcome{};
        for (int n = 0; callFailing(n, e.call, outcome); ++n) {
            SCOPED_TRACE(::testing::Message() << "allocation " << n << " failed");
            ++failures;
            EXPECT_NE(std::find(e.allowed.begin(), e.allowed.end(), outcome.result), e.allowed.end())
                << "result " << outcome.result;
            // A host block is handed over only on success.
            if (outcome.result == kHostOutOfMemory) {
                EXPECT_EQ(outcome.handed, nullptr);
            }
            expectNoLeak();
        }
        EXPECT_GT(failures, 0) << "the export allocated nothing";
        // And with nothing failed, the export succeeds.
        callFailing(-1, e.call, outcome);
        EXPECT_EQ(outcome.result, kHostOk);
    }
}

// The bytes GetFile gives for bitmap `index`, the block filled with `fill`
// before the module writes it.
std::vector<unsigned char> extractOver(const char* path, int32_t index, unsigned char fill, size_t size) {
    imageFill = fill;
    void* image = nullptr;
    const int32_t result = GetFile(path, index, &image, 0x100, nullptr, 0);
    imageFill = 0xCD;
    EXPECT_EQ(result, kHostOk);
    if (result != kHostOk) return {};
    const unsigned char* bytes = static_cast<const unsigned char*>(image);
    std::vector<unsigned char> copy(bytes, bytes + size);
    std::free(image);
    return copy;
}

// Natively an image block is not cleared first, so extraction must write
// every byte of it: header, pixels and row padding, for every depth and
// coding and for plain data shorter than its rows.
TEST(UnclearedImages, ExtractionWritesEveryByte) {
    struct Pairing {
        int32_t bits;
        int32_t coding;
    };
    const Pairing pairings[] = {{1, 0},  {1, 1},  {2, 0},  {4, 1},  {8, 0},  {8, 1},  {12, 0}, {12, 2},
                                {16, 0}, {16, 3}, {24, 0}, {24, 4}, {24, 1}, {32, 0}, {32, 5}, {32, 6}};
    std::vector<testing::BitmapSpec> bitmaps;
    for (const Pairing& p : pairings)
        for (int32_t width : {1, 2, 3, 5, 7})
            bitmaps.push_back(testing::makeBitmap(width, 3, p.bits, 0, p.coding, static_cast<uint32_t>(width)));
    testing::BitmapSpec shortData = testing::makeBitmap(5, 3, 24, 0);
    shortData.data.resize(10);
    bitmaps.push_back(shortData);
    TempFile file(testing::writeFileStore(bitmaps));

    for (size_t i = 0; i < bitmaps.size(); ++i) {
        const testing::BitmapSpec& b = bitmaps[i];
        SCOPED_TRACE(::testing::Message() << "bitmap " << i << ": " << b.width << " wide, " << b.bitsPerPixel
                                          << " bits, coding " << b.compression);
        const size_t size = bmpImageSize(b.width, b.height);
        const int32_t index = static_cast<int32_t>(i);
        EXPECT_EQ(extractOver(file.path(), index, 0x00, size), extractOver(file.path(), index, 0xCD, size));
    }
}

}  // namespace
}  // namespace plakt
