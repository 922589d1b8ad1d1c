// Real MBM files written by other tools, when the shared corpus is present:
// every intact file lists and loads completely, the damaged ones fail with a
// status, and nothing crashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "image/bmp_writer.h"
#include "mbm/container.h"
#include "mbm/mbm_file.h"
#include "mbm/run_length.h"
#include "mbm_writer/whole_bitmaps.h"

namespace plakt {
namespace {

namespace fs = std::filesystem;

// The corpus names each coding in its own words; the compression value
// each stands for.
struct CorpusCoding {
    const char* corpusName;
    int32_t compression;
};
constexpr CorpusCoding kCorpusCodings[] = {{"none", 0},     {"byteRLE", 1},   {"12bitRLE", 2}, {"16bitRLE", 3},
                                           {"24bitRLE", 4}, {"32UbitRLE", 5}, {"32AbitRLE", 6}};

// A depth and a compression value as this suite shows them, "16/rle-16bit",
// in the project's names for the codings.
std::string depthAndCodingOf(int32_t bitsPerPixel, int32_t compression) {
    const char* name = codingName(compression);
    return std::to_string(bitsPerPixel) + "/" + (name != nullptr ? name : "compression " + std::to_string(compression));
}

// "16/colour/16bitRLE" from the combinations column, as depthAndCodingOf
// shows it; a coding the table does not know stays in the corpus's words.
std::string depthAndCodingOfCombination(const std::string& depth, const std::string& corpusCoding) {
    for (const CorpusCoding& coding : kCorpusCodings)
        if (corpusCoding == coding.corpusName) return depthAndCodingOf(std::stoi(depth), coding.compression);
    return depth + "/unknown corpus coding " + corpusCoding;
}

std::vector<std::string> splitOn(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator)) parts.push_back(part);
    return parts;
}

// One row of the corpus's SOURCES.tsv.
struct CorpusEntry {
    std::string pathInRepo;
    std::string layout;  // "filestore" or "rom"
    int32_t count = 0;
    std::set<std::string> depthAndCoding;  // from the combinations column
};

std::map<std::string, CorpusEntry> readSources(const fs::path& file) {
    std::map<std::string, CorpusEntry> entries;
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        const std::vector<std::string> columns = splitOn(line, '\t');
        if (columns.size() < 9) continue;
        CorpusEntry entry;
        entry.pathInRepo = columns[2];
        entry.layout = columns[6];
        entry.count = std::stoi(columns[7]);
        for (const std::string& combo : splitOn(columns[8], ' ')) {
            const std::vector<std::string> parts = splitOn(combo, '/');
            if (parts.size() == 3) entry.depthAndCoding.insert(depthAndCodingOfCombination(parts[0], parts[2]));
        }
        entries[columns[0]] = entry;
    }
    return entries;
}

// The sources name the deliberately corrupted files by their folder.
bool damagedOnPurpose(const CorpusEntry& entry) {
    return entry.pathInRepo.find("Corrupt") != std::string::npos;
}

struct FileOutcome {
    ReaderStatus openStatus = kStatusOk;
    MbmLayout layout = MbmLayout::FileStore;
    int32_t count = 0;
    std::vector<ReaderStatus> bitmapStatus;
    std::vector<bool> exactSize;  // plain data of exactly stride x height bytes
    std::vector<ReaderStatus> imageStatus;
    std::set<std::string> depthAndCoding;
};

// Lists the file and loads and converts every bitmap whose directory entry
// lies inside it (a damaged count may claim billions); the first index past
// those must fail.
FileOutcome readWholeFile(const std::string& path) {
    FileOutcome outcome;
    int32_t entriesInFile = 0;
    outcome.openStatus = countBitmaps(path.c_str(), outcome.count, &entriesInFile);
    if (outcome.openStatus != kStatusOk) return outcome;
    MbmFile opened;
    if (opened.open(path.c_str()) == kStatusOk) outcome.layout = opened.container().layout;
    const int32_t reachable = std::min(outcome.count, entriesInFile);
    for (int32_t index = 0; index < reachable; ++index) {
        LoadedBitmap bitmap;
        const ReaderStatus status = readBitmap(path.c_str(), index, bitmap);
        outcome.bitmapStatus.push_back(status);
        outcome.exactSize.push_back(status == kStatusOk &&
                                    static_cast<int64_t>(bitmap.pixels.size()) == plainImageBytes(bitmap.working));
        outcome.depthAndCoding.insert(depthAndCodingOf(bitmap.stored.bitsPerPixel, bitmap.stored.compression));
        ReaderStatus imageStatus = kStatusTooLarge;
        uint32_t size = 0;
        if (status == kStatusOk && bmpImageSizeFits(bitmap.working.width, bitmap.working.height, size)) {
            std::vector<uint8_t> image(size);
            imageStatus = writeBmpImage(bitmap, image.data(), image.size());
        }
        outcome.imageStatus.push_back(imageStatus);
    }
    if (reachable < outcome.count) {
        LoadedBitmap bitmap;
        outcome.bitmapStatus.push_back(readBitmap(path.c_str(), reachable, bitmap));
        outcome.exactSize.push_back(false);
        outcome.imageStatus.push_back(kStatusCutShort);
    }
    return outcome;
}

bool anyFailure(const FileOutcome& outcome) {
    if (outcome.openStatus != kStatusOk || outcome.count < 1) return true;
    for (ReaderStatus status : outcome.bitmapStatus)
        if (status != kStatusOk) return true;
    return false;
}

fs::path corpusDirectory() { return fs::path(PLAKT_CORPUS_DIR); }

TEST(Corpus, EveryFileReadsAsItsSourcesDescribe) {
    const fs::path root = corpusDirectory();
    std::error_code error;
    if (!fs::is_directory(root, error))
        GTEST_SKIP() << "no MBM corpus at " << root.string() << ": real-file checks skipped";
    const std::map<std::string, CorpusEntry> sources = readSources(root / "SOURCES.tsv");
    ASSERT_FALSE(sources.empty()) << "SOURCES.tsv lists no files";

    int intact = 0;
    int damaged = 0;
    std::set<std::string> seen;
    for (const fs::directory_entry& file : fs::recursive_directory_iterator(root)) {
        if (!file.is_regular_file()) continue;
        const std::string relative = fs::relative(file.path(), root).generic_string();
        SCOPED_TRACE(relative);
        const FileOutcome outcome = readWholeFile(file.path().string());
        const auto listed = sources.find(relative);
        if (listed == sources.end()) {
            // The corpus's own notes, and anything unlisted: not crashing is all.
            if (file.path().extension() != ".mbm") {
                EXPECT_TRUE(anyFailure(outcome));
            }
            continue;
        }
        seen.insert(relative);
        const CorpusEntry& entry = listed->second;
        if (damagedOnPurpose(entry)) {
            ++damaged;
            EXPECT_TRUE(anyFailure(outcome)) << "a deliberately damaged file read without a failure";
            continue;
        }
        ++intact;
        ASSERT_EQ(outcome.openStatus, kStatusOk);
        EXPECT_EQ(outcome.count, entry.count);
        EXPECT_EQ(outcome.layout == MbmLayout::RomImage ? "rom" : "filestore", entry.layout);
        ASSERT_EQ(outcome.bitmapStatus.size(), static_cast<size_t>(entry.count));
        for (size_t i = 0; i < outcome.bitmapStatus.size(); ++i) {
            EXPECT_EQ(outcome.bitmapStatus[i], kStatusOk) << "bitmap " << i;
            EXPECT_TRUE(outcome.exactSize[i]) << "bitmap " << i << " is not stride x height bytes";
            EXPECT_EQ(outcome.imageStatus[i], kStatusOk) << "bitmap " << i << " did not convert";
        }
        EXPECT_EQ(outcome.depthAndCoding, entry.depthAndCoding);
    }
    EXPECT_EQ(seen.size(), sources.size()) << "files listed in SOURCES.tsv are missing";
    EXPECT_GT(intact, 0);
    std::cout << "corpus: " << intact << " intact files, " << damaged << " damaged on purpose\n";
}

}  // namespace
}  // namespace plakt
