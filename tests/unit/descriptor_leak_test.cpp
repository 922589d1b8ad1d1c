// Every call closes the file it opened, on every path: the process's count of
// open descriptors is the same before and after many calls that succeed,
// fail at each stage, or are cancelled.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "plugin/plakt_api.h"
#include "mbm_writer/mbm_writer.h"
#include "tests/unit/temp_file.h"

namespace plakt {
namespace {

using testing::BitmapSpec;
using testing::Bytes;
using testing::TempFile;

constexpr int kRounds = 100;
constexpr uint32_t kToMemory = 0x100;

size_t openDescriptors() {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

int32_t PLAKT_STDCALL cancelAtStep(int32_t num, int32_t, int32_t cancelAt) { return num == cancelAt ? 1 : 0; }

// Files that fail at each stage of a load, and sound ones.
std::vector<Bytes> fixtures() {
    BitmapSpec cut = testing::makeBitmap(6, 4, 8, 0);
    cut.bitmapSize = 40 + static_cast<int32_t>(cut.data.size()) + 10;
    BitmapSpec badCoding = testing::makeBitmap(6, 4, 8, 0);
    badCoding.compression = 9;
    BitmapSpec shortCoded = testing::makeBitmap(6, 4, 8, 0, 1);
    shortCoded.data.pop_back();
    Bytes badChecksum = testing::writeFileStore({testing::makeBitmap(2, 2, 8, 0)});
    badChecksum[12] ^= 1;
    Bytes truncated = testing::writeRomImage({testing::makeBitmap(2, 2, 8, 0)});
    truncated.resize(30);
    return {
        testing::writeFileStore({testing::makeBitmap(6, 4, 24, 0), testing::makeBitmap(3, 3, 4, 1, 1)}),
        testing::writeRomImage({testing::makeBitmap(5, 2, 32, 0, 6), cut}),
        testing::writeFileStore({badCoding, shortCoded}),
        badChecksum,
        truncated,
        Bytes{0x37, 0x00},
    };
}

void exerciseEveryPath(const char* path) {
    PlaktHandle block = nullptr;
    if (GetArchiveInfo(path, 0, 0, &block) == kHostOk) std::free(block);
    block = nullptr;
    if (GetArchiveInfo(path, 0, 1, &block) == kHostOk) std::free(block);
    EntryInfo info;
    for (const char* name : {"0.bmp", "1.bmp", "2.bmp", "-1.bmp"}) GetFileInfo(path, 0, name, 0, &info);
    for (int32_t index : {0, 1, 2, -1}) {
        for (int32_t cancelAt : {-1, 0, 1, 2}) {
            PlaktHandle image = nullptr;
            GetFile(path, index, &image, kToMemory, cancelAtStep, cancelAt);
            std::free(image);
        }
    }
}

TEST(DescriptorLeaks, NoCallLeavesAFileOpen) {
    if (!std::filesystem::is_directory("/proc/self/fd")) GTEST_SKIP() << "/proc/self/fd is not available";
    std::vector<std::unique_ptr<TempFile>> files;
    for (const Bytes& bytes : fixtures()) files.push_back(std::make_unique<TempFile>(bytes));
    const std::string missing = std::string(files[0]->path()) + ".missing";

    exerciseEveryPath(files[0]->path());  // anything opened once and kept is not a leak per call
    const size_t before = openDescriptors();
    for (int round = 0; round < kRounds; ++round) {
        for (const auto& file : files) exerciseEveryPath(file->path());
        exerciseEveryPath(missing.c_str());
    }
    EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
}  // namespace plakt
