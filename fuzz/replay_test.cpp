// Every seed and every saved crash input, run through its harness in the
// normal build: an input that once broke the module stays a test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/harness.h"

namespace plakt::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputsIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::is_directory(folder)) return files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void replay(const Target& target, const char* kind, size_t minimumCount) {
    const std::vector<fs::path> files = inputsIn(fs::path(PLAKT_FUZZ_DIR) / kind / target.name);
    EXPECT_GE(files.size(), minimumCount) << kind << "/" << target.name;
    for (const fs::path& file : files) {
        // Printed first: a broken property aborts the whole process.
        std::fprintf(stderr, "replaying %s\n", file.c_str());
        const std::vector<uint8_t> bytes = contentsOf(file);
        target.run(bytes.data(), bytes.size());
    }
}

}  // namespace

void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

namespace {

class FuzzReplayTest : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzReplayTest, SeedsPass) { replay(GetParam(), "seeds", 1); }

TEST_P(FuzzReplayTest, SavedCrashesPass) { replay(GetParam(), "regressions", 0); }

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplayTest, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& target) { return std::string(target.param.name); });

}  // namespace
}  // namespace plakt::fuzz
