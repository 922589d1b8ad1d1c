// Real MBM files from ../shared/corpus, through the exports: every member the
// list offers is described the same way by name and extracts to an image of
// the announced size. Skipped when the corpus is not there.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/host/entry_checks.h"
#include "tests/host/module_under_test.h"
#include "tests/host/test_files.h"

namespace plakt::hosttest {
namespace {

std::vector<std::string> corpusFiles() {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(PLAKT_CORPUS_DIR, error)) {
        const std::string path = entry.path().string();
        if (entry.is_regular_file() && path.size() > 4 && isSupported(path.c_str(), 0) == 1)
            files.push_back(path);
    }
    std::sort(files.begin(), files.end());
    return files;
}

using CorpusTest = HostTest;

TEST_F(CorpusTest, EveryListedMemberExtractsAsAnnounced) {
    const std::vector<std::string> files = corpusFiles();
    if (files.empty()) GTEST_SKIP() << "no MBM files in " << PLAKT_CORPUS_DIR << " (the shared corpus is absent)";
    size_t members = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        PlaktHandle list = nullptr;
        const int32_t listed = getArchiveInfo(path.c_str(), 0, 0, &list);
        ASSERT_TRUE(listed == kHostOk || listed == kHostReadError) << listed;
        if (listed != kHostOk) continue;
        size_t count = 0;
        for (; entryAt(list, count).method[0] != '\0'; ++count) {
            const EntryInfo entry = entryAt(list, count);
            EntryInfo described = {};
            ASSERT_EQ(getFileInfo(path.c_str(), 0, entry.fileName, 0, &described), kHostOk) << entry.fileName;
            EXPECT_EQ(std::memcmp(&described, &entry, sizeof(EntryInfo)), 0) << entry.fileName;

            PlaktHandle image = nullptr;
            ASSERT_EQ(getFile(path.c_str(), static_cast<int32_t>(entry.position), &image, 0x100, nullptr, 0),
                      kHostOk)
                << entry.fileName;
            const Bytes header = blockBytes(image, 6);
            EXPECT_EQ(header[0], 'B');
            EXPECT_EQ(header[1], 'M');
            EXPECT_EQ(static_cast<uint32_t>(header[2] | header[3] << 8 | header[4] << 16 | header[5] << 24),
                      entry.fileSize);
            releaseHandedBlock(image, entry.fileSize);
            ++members;
        }
        releaseHandedBlock(list, (count + 1) * sizeof(EntryInfo));
    }
    EXPECT_GT(members, 0u);
}

// The records of a list up to its first zero method byte, as bytes, with
// the time stamps left out; the list is released.
std::vector<Bytes> recordsWithoutTime(PlaktHandle list) {
    std::vector<Bytes> records;
    for (; entryAt(list, records.size()).method[0] != '\0';) {
        EntryInfo entry = entryAt(list, records.size());
        entry.timestamp = 0;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&entry);
        records.emplace_back(bytes, bytes + sizeof entry);
    }
    releaseHandedBlock(list, (records.size() + 1) * sizeof(EntryInfo));
    return records;
}

// Hosts that list the file they have read or mapped get what the path gives.
TEST_F(CorpusTest, EveryFileListsFromMemoryAsFromItsPath) {
    const std::vector<std::string> files = corpusFiles();
    if (files.empty()) GTEST_SKIP() << "no MBM files in " << PLAKT_CORPUS_DIR << " (the shared corpus is absent)";
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        std::ifstream in(path, std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        PlaktHandle fromPath = nullptr;
        PlaktHandle fromMemory = nullptr;
        const int32_t pathResult = getArchiveInfo(path.c_str(), 0, 0, &fromPath);
        const int32_t memoryResult = getArchiveInfo(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<int32_t>(bytes.size()), 1, &fromMemory);
        ASSERT_EQ(memoryResult, pathResult);
        if (pathResult != kHostOk) continue;
        EXPECT_EQ(recordsWithoutTime(fromMemory), recordsWithoutTime(fromPath));
    }
}

}  // namespace
}  // namespace plakt::hosttest
