// Each allocation the exports make, failed in turn: every export gives the
// result the host expects for it, hands over nothing half-made and leaks
// nothing. This program stands in for the module's two allocation functions
// (weak symbols in the native build); outside these tests they pass through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "mbm/byte_buffer.h"
#include "mbm_writer/mbm_writer.h"
#include "plugin/platform.h"
#include "plugin/plakt_api.h"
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

}  // namespace

namespace plakt {

void* allocateBytes(size_t size) { return failThisOne() ? nullptr : std::malloc(size); }
void* allocateHostBlock(size_t size) { return failThisOne() ? nullptr : std::calloc(size == 0 ? 1 : size, 1); }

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

}  // namespace
}  // namespace plakt
