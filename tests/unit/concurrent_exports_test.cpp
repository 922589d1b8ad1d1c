// Eight threads listing and extracting at once, the same file and different
// files, get exactly what one thread gets alone. The module keeps no state
// between calls, so nothing may differ; the ThreadSanitizer build of this
// test (the hardening stage) also shows that nothing races.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plugin/plakt_api.h"
#include "mbm_writer/mbm_writer.h"
#include "tests/unit/temp_file.h"

namespace plakt {
namespace {

using testing::BitmapSpec;
using testing::Bytes;
using testing::TempFile;

constexpr int kThreads = 8;
constexpr int kRounds = 6;
constexpr uint32_t kToMemory = 0x100;

// What the host sees of one file: the list, each member's description and
// each member's image, with every result.
struct Outcome {
    int32_t listResult = 0;
    std::vector<EntryInfo> members;
    std::vector<int32_t> infoResults;
    std::vector<int32_t> extractResults;
    std::vector<Bytes> images;
};

bool operator==(const Outcome& a, const Outcome& b) {
    return a.listResult == b.listResult && a.members.size() == b.members.size() &&
           std::memcmp(a.members.data(), b.members.data(), a.members.size() * sizeof(EntryInfo)) == 0 &&
           a.infoResults == b.infoResults && a.extractResults == b.extractResults && a.images == b.images;
}

int32_t PLAKT_STDCALL countProgress(int32_t, int32_t, int32_t) { return 0; }

// Indices 0 to 3: more than any fixture lists, so failures are compared too.
constexpr int32_t kIndices = 4;

Outcome outcomeOf(const char* path) {
    Outcome outcome;
    PlaktHandle list = nullptr;
    outcome.listResult = GetArchiveInfo(path, 0, 0, &list);
    if (outcome.listResult == kHostOk) {
        for (const EntryInfo* e = static_cast<const EntryInfo*>(list); e->method[0] != 0; ++e)
            outcome.members.push_back(*e);
        std::free(list);
    }
    for (int32_t index = 0; index < kIndices; ++index) {
        EntryInfo info = {};
        const std::string name = std::to_string(index) + ".bmp";
        outcome.infoResults.push_back(GetFileInfo(path, 0, name.c_str(), 0, &info));
        PlaktHandle image = nullptr;
        outcome.extractResults.push_back(GetFile(path, index, &image, kToMemory, countProgress, index));
        Bytes bytes;
        if (image != nullptr) {
            const uint8_t* data = static_cast<const uint8_t*>(image);
            uint32_t size;
            std::memcpy(&size, data + 2, 4);
            bytes.assign(data, data + size);
            std::free(image);
        }
        outcome.images.push_back(bytes);
    }
    return outcome;
}

std::vector<Bytes> fixtures() {
    BitmapSpec damaged = testing::makeBitmap(9, 5, 8, 0, 1);
    damaged.data.pop_back();
    return {
        testing::writeFileStore({testing::makeBitmap(37, 21, 24, 0), testing::makeBitmap(16, 9, 4, 1, 1, 2),
                                 testing::makeBitmap(13, 7, 12, 0, 2, 3)}),
        testing::writeRomImage({testing::makeBitmap(24, 18, 32, 0, 6), testing::makeBitmap(7, 30, 1, 0)}),
        testing::writeFileStore({testing::makeBitmap(40, 12, 16, 0, 3), damaged, testing::makeBitmap(19, 19, 8, 1, 0)}),
        testing::writeRomImage({testing::makeBitmap(33, 17, 24, 0, 4, 5), testing::makeBitmap(20, 10, 32, 0, 5, 6)}),
    };
}

TEST(ConcurrentExports, EightThreadsGetWhatOneThreadGets) {
    std::vector<std::unique_ptr<TempFile>> files;
    std::vector<Outcome> expected;
    for (const Bytes& bytes : fixtures()) {
        files.push_back(std::make_unique<TempFile>(bytes));
        expected.push_back(outcomeOf(files.back()->path()));
        ASSERT_FALSE(expected.back().members.empty());
    }

    std::atomic<int> mismatches{0};
    std::atomic<int> comparisons{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Every thread reads file 0 every round (the same file at once);
                // each also reads a file that differs between threads.
                for (size_t f : {size_t{0}, static_cast<size_t>(t + round) % files.size()}) {
                    if (!(outcomeOf(files[f]->path()) == expected[f])) ++mismatches;
                    ++comparisons;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(comparisons.load(), kThreads * kRounds * 2);
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace plakt
