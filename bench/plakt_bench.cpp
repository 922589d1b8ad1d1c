// Extraction, listing and the decoders, each beside its floor measured in
// the same iterations. The table at the end (ratio_reporter) gives the
// medians as MB/s and as ratios to the floors:
//
//   extract/SIDE/...       GetFile end to end, every big block new memory,
//                          beside the fresh-block floor (a zero-filled block
//                          of new memory, one copy of the image into it,
//                          released) and a warm memcpy of the image.
//   list/..., validate/... GetArchiveInfo, and validating the same bitmaps
//                          in memory, so that the listing's cost beyond
//                          validation shows.
//   decode/...             each decoder alone beside a warm memcpy.
//   encode/...             each encoder alone (coding kept whatever its
//                          size) beside a warm memcpy of the plain scanlines;
//                          encode/64k/... the same in 64 KiB windows.
//   extract-warm/SIDE/...  GetFile once the heap keeps and reuses big
//                          blocks: the module's own work, beside a warm
//                          memcpy of the image.
//
// The heap's behaviour is process-wide and cannot be undone, so the warm
// cases are registered last.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "bench/bench_fixtures.h"
#include "bench/core_decoding.h"
#include "bench/ratio_reporter.h"
#include "mbm/run_length_encode.h"
#include "plugin/plakt_api.h"

namespace plakt::bench {
namespace {

constexpr uint32_t kToMemory = kFlagToMemory;
constexpr int kPinnedMmapThreshold = 128 * 1024;
constexpr double kPageBytes = 4096;

using Clock = std::chrono::steady_clock;

int32_t PLAKT_STDCALL keepGoing(int32_t, int32_t, int32_t) { return 0; }

// Every block of 128 KiB or more is mapped fresh from the system and
// unmapped when freed, as a 32-bit Windows host's big LocalAlloc blocks are
// new memory. Pinning the threshold stops glibc from raising it after the
// first big free, which would otherwise turn later big blocks into reused
// heap memory; freed heap tops go back to the system as well.
void useFreshBlocks() {
    mallopt(M_MMAP_THRESHOLD, kPinnedMmapThreshold);
    mallopt(M_MMAP_MAX, 1 << 16);
    mallopt(M_TRIM_THRESHOLD, kPinnedMmapThreshold);
    mallopt(M_TOP_PAD, 0);
}

// From here on, big blocks come from the process heap and go back to it.
void useWarmHeap() {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
}

long minorFaults() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// One MBM file on disk at a time: the benchmarks run in order, and the large
// fixtures would otherwise fill the temporary directory.
class FixtureFile {
public:
    const std::string& get(const std::string& key, const std::function<Bytes()>& make) {
        if (key != key_) {
            if (!path_.empty()) std::remove(path_.c_str());
            path_ = tempPath(fileNameOf(key));
            testing::writeFileBytes(path_, make());
            key_ = key;
        }
        return path_;
    }

private:
    static std::string fileNameOf(std::string key) {
        for (char& ch : key)
            if (ch == '/') ch = '_';
        return key + ".mbm";
    }
    std::string key_;
    std::string path_;
};

FixtureFile& currentFile() {
    static FixtureFile file;
    return file;
}

// The floor of handing the host a new image: a zero-filled block of new
// memory, the image copied into it once, the block released.
bool handOverFreshBlock(const std::vector<uint8_t>& image) {
    void* block = std::calloc(image.size(), 1);
    if (block == nullptr) return false;
    std::memcpy(block, image.data(), image.size());
    benchmark::DoNotOptimize(block);
    benchmark::ClobberMemory();
    std::free(block);
    return true;
}

// Reads a whole file once through a 64 KiB buffer, as extraction's one pass
// over the stored data does: what any design pays before a unit is walked.
bool readOnce(const std::string& path) {
    static std::vector<uint8_t> buffer(64 * 1024);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::setvbuf(file, nullptr, _IONBF, 0);
    while (std::fread(buffer.data(), 1, buffer.size(), file) == buffer.size()) {
    }
    benchmark::DoNotOptimize(buffer.data());
    std::fclose(file);
    return true;
}

// The module's own check of bitmap 0 without its pixels (GetFileInfo): for
// coded data, the whole first pass that extraction makes before it may
// allocate the image.
bool checkMember(const std::string& path) {
    EntryInfo info;
    return GetFileInfo(path.c_str(), 0, "0.bmp", 0, &info) == kHostOk;
}

// What each iteration times right after the work, over `bytes` bytes.
struct Floors {
    bool freshBlock;  // handOverFreshBlock: counter "block_s"
    bool memcpy;      // memcpy between two buffers touched beforehand: "memcpy_s"
    const std::string* readOnce = nullptr;   // this file read once: "read_s"; with it the
                                             // warm image written once (memset): "write_s"
    const std::string* check = nullptr;      // checkMember of this file: "check_s"
};

// Runs `work` once per iteration, then each floor. The iteration's time is
// the work's alone; the floors' mean times go into counters. Taking them side
// by side keeps the ratios steady while other load on the machine comes and
// goes. "faults_per_page" counts the minor page faults of the work per 4 KiB
// of `bytes`: about 1 when every page of the image is new memory.
// Adds the time of `floor` to `seconds`; false (the run skipped with
// `failure`) when it fails.
template <typename Floor>
bool timeFloor(benchmark::State& state, double& seconds, const char* failure, Floor floor) {
    const auto start = Clock::now();
    if (!floor()) {
        state.SkipWithError(failure);
        return false;
    }
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    return true;
}

template <typename Work>
void measureBeside(benchmark::State& state, uint64_t bytes, Floors floors, Work work) {
    const std::vector<uint8_t> from(bytes, 0x5A);
    std::vector<uint8_t> to(floors.memcpy ? bytes : 0, 0xA5);
    double blockSeconds = 0;
    double copySeconds = 0;
    double readSeconds = 0;
    double writeSeconds = 0;
    double checkSeconds = 0;
    double faults = 0;
    const auto copyImage = [&] {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        return true;
    };
    for (auto _ : state) {
        const long faultsBefore = minorFaults();
        const auto start = Clock::now();
        if (!work()) return;
        const auto end = Clock::now();
        faults += static_cast<double>(minorFaults() - faultsBefore);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (floors.freshBlock &&
            !timeFloor(state, blockSeconds, "calloc failed", [&] { return handOverFreshBlock(from); }))
            return;
        if (floors.memcpy && !timeFloor(state, copySeconds, "", copyImage)) return;
        if (floors.readOnce != nullptr) {
            if (!timeFloor(state, readSeconds, "reading the fixture failed", [&] { return readOnce(*floors.readOnce); }))
                return;
            timeFloor(state, writeSeconds, "", [&] {
                std::memset(to.data(), 0x3C, bytes);
                benchmark::DoNotOptimize(to.data());
                benchmark::ClobberMemory();
                return true;
            });
        }
        if (floors.check != nullptr &&
            !timeFloor(state, checkSeconds, "checking the fixture failed", [&] { return checkMember(*floors.check); }))
            return;
    }
    const auto perIteration = [](double seconds) { return benchmark::Counter(seconds, benchmark::Counter::kAvgIterations); };
    state.counters["bytes"] = static_cast<double>(bytes);
    if (floors.freshBlock) state.counters["block_s"] = perIteration(blockSeconds);
    if (floors.memcpy) state.counters["memcpy_s"] = perIteration(copySeconds);
    if (floors.readOnce != nullptr) {
        state.counters["read_s"] = perIteration(readSeconds);
        state.counters["write_s"] = perIteration(writeSeconds);
    }
    if (floors.check != nullptr) state.counters["check_s"] = perIteration(checkSeconds);
    if (bytes > 0) state.counters["faults_per_page"] = perIteration(faults / (static_cast<double>(bytes) / kPageBytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

const std::string& imageCaseFile(const ImageCase& c, int32_t side) {
    return currentFile().get(caseName(c) + "/" + std::to_string(side), [&] {
        return testing::writeFileStore({bitmapFor(c, side, side)});
    });
}

void extractOne(benchmark::State& state, const ImageCase& c, int32_t side, Floors floors) {
    const std::string& path = imageCaseFile(c, side);
    // Coded data: how much the walk without pixels costs. With a warm heap,
    // what reading the stored data once and writing the image once cost.
    if (c.coding != 0) floors.check = &path;
    if (!floors.freshBlock) floors.readOnce = &path;
    measureBeside(state, bmpBytesFor(side, side), floors, [&] {
        PlaktHandle image = nullptr;
        if (GetFile(path.c_str(), 0, &image, kToMemory, keepGoing, 0) != kHostOk) {
            state.SkipWithError("GetFile failed");
            return false;
        }
        benchmark::DoNotOptimize(image);
        std::free(image);  // the native build's host blocks come from calloc
        return true;
    });
}

void extractCase(benchmark::State& state, const ImageCase& c, int32_t side) {
    extractOne(state, c, side, {true, true});
}

void extractWarmCase(benchmark::State& state, const ImageCase& c, int32_t side) {
    static const bool warmHeap = [] {
        useWarmHeap();
        return true;
    }();
    benchmark::DoNotOptimize(warmHeap);
    extractOne(state, c, side, {false, true});
}

void decodeCase(benchmark::State& state, const ImageCase& c) {
    const testing::BitmapSpec recipe = bitmapFor(c, kDecoderSide, kDecoderSide);
    std::vector<uint8_t> output(plainBytesOf(c, kDecoderSide, kDecoderSide));
    measureBeside(state, output.size(), {false, true}, [&] {
        if (!decodeStoredData(recipe, output)) {
            state.SkipWithError("decoding failed");
            return false;
        }
        benchmark::ClobberMemory();
        return true;
    });
}

// The plain scanlines of a decoder case, to be coded again; empty (and the
// case skipped) when its fixture does not decode.
std::vector<uint8_t> plainScanlinesOf(benchmark::State& state, const ImageCase& c) {
    std::vector<uint8_t> plain(plainBytesOf(c, kDecoderSide, kDecoderSide));
    if (!decodeStoredData(bitmapFor(c, kDecoderSide, kDecoderSide), plain)) {
        state.SkipWithError("decoding the fixture failed");
        plain.clear();
    }
    return plain;
}

// The plain scanlines of a decoder case, coded again. The work is the
// encoder alone, into a block written before.
void encodeCase(benchmark::State& state, const ImageCase& c) {
    const std::vector<uint8_t> plain = plainScanlinesOf(state, c);
    if (plain.empty()) return;
    std::vector<uint8_t> coded(static_cast<size_t>(encodedCapacity(plain.size())), 0xA5);
    measureBeside(state, plain.size(), {false, true}, [&] {
        const EncodeResult result = encodeRunLength(c.coding, plain.data(), plain.size(), false, coded.data(), coded.size());
        if (result.status != kStatusOk) {
            state.SkipWithError("encoding failed");
            return false;
        }
        benchmark::DoNotOptimize(result.written);
        benchmark::ClobberMemory();
        return true;
    });
}

// The same, in 64 KiB windows as the writer streams them: each window what
// the last left untaken plus 64 KiB more, coded into one reused block.
void encodeInPiecesCase(benchmark::State& state, const ImageCase& c) {
    const std::vector<uint8_t> plain = plainScanlinesOf(state, c);
    if (plain.empty()) return;
    constexpr size_t kWindow = 64 * 1024;
    std::vector<uint8_t> coded(static_cast<size_t>(encodedCapacity(kWindow + kEncodeWindowMinimum)), 0xA5);
    measureBeside(state, plain.size(), {false, true}, [&] {
        RunLengthEncoder encoder;
        if (startRunLength(encoder, c.coding, plain.size(), false) != kStatusOk) {
            state.SkipWithError("encoding failed");
            return false;
        }
        size_t front = 0;
        size_t arrived = 0;
        size_t total = 0;
        while (front < plain.size()) {
            arrived = std::min(plain.size(), arrived + kWindow);
            size_t written = 0;
            front += encodeRunLengthPiece(encoder, plain.data() + front, arrived - front, coded.data(), written);
            total += written;
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(total);
        return true;
    });
}

// The listing inputs, made at their first use only.
using Recipes = const std::vector<testing::BitmapSpec>& (*)();
const std::vector<testing::BitmapSpec>& icons() {
    static const std::vector<testing::BitmapSpec> made = iconSpecs();
    return made;
}
const std::vector<testing::BitmapSpec>& largeBitmaps() {
    static const std::vector<testing::BitmapSpec> made = largeSpecs();
    return made;
}

void listCase(benchmark::State& state, const std::string& name, Recipes recipesOf) {
    const std::vector<testing::BitmapSpec>& recipes = recipesOf();
    const std::string& path = currentFile().get(name, [&] {
        return name == "list/icons" ? testing::writeRomImage(recipes) : testing::writeFileStore(recipes);
    });
    measureBeside(state, 0, {false, false}, [&] {
        PlaktHandle list = nullptr;
        if (GetArchiveInfo(path.c_str(), 0, 0, &list) != kHostOk) {
            state.SkipWithError("GetArchiveInfo failed");
            return false;
        }
        benchmark::DoNotOptimize(list);
        std::free(list);
        return true;
    });
    state.counters["bitmaps"] = static_cast<double>(recipes.size());
}

// Validating the bitmaps a listing must check, in memory: what the listing
// costs beyond this is opening, reading, allocating and filling records.
void validateCase(benchmark::State& state, Recipes recipesOf) {
    const std::vector<testing::BitmapSpec>& recipes = recipesOf();
    std::vector<uint8_t> scratch;
    measureBeside(state, 0, {false, false}, [&] {
        for (const testing::BitmapSpec& s : recipes)
            if (!validateStoredData(s, scratch)) {
                state.SkipWithError("validation failed");
                return false;
            }
        benchmark::ClobberMemory();
        return true;
    });
    state.counters["bitmaps"] = static_cast<double>(recipes.size());
}

}  // namespace

void registerAll() {
    const auto image = [](const char* group, int32_t side, const ImageCase& c) {
        return std::string(group) + "/" + std::to_string(side) + "/" + caseName(c);
    };

    for (int32_t side : kImageSides)
        for (const ImageCase& c : extractionCases())
            // The worst cases of each coding only at the largest side.
            if (c.content == Content::Photo || side == kDecoderSide)
                benchmark::RegisterBenchmark(image("extract", side, c).c_str(), extractCase, c, side)->UseManualTime();
    benchmark::RegisterBenchmark("list/icons", listCase, std::string("list/icons"), icons)->UseManualTime();
    benchmark::RegisterBenchmark("validate/icons", validateCase, icons)->UseManualTime();
    benchmark::RegisterBenchmark("list/large", listCase, std::string("list/large"), largeBitmaps)->UseManualTime();
    benchmark::RegisterBenchmark("validate/large", validateCase, largeBitmaps)->UseManualTime();
    for (const ImageCase& c : decoderCases())
        benchmark::RegisterBenchmark(("decode/" + caseName(c)).c_str(), decodeCase, c)->UseManualTime();
    for (const ImageCase& c : decoderCases())
        benchmark::RegisterBenchmark(("encode/" + caseName(c)).c_str(), encodeCase, c)->UseManualTime();
    for (const ImageCase& c : decoderCases())
        benchmark::RegisterBenchmark(("encode/64k/" + caseName(c)).c_str(), encodeInPiecesCase, c)->UseManualTime();
    for (int32_t side : kImageSides)
        for (const ImageCase& c : extractionCases())
            if (c.content == Content::Photo)
                benchmark::RegisterBenchmark(image("extract-warm", side, c).c_str(), extractWarmCase, c, side)
                    ->UseManualTime();
}

}  // namespace plakt::bench

int main(int argc, char** argv) {
    plakt::bench::useFreshBlocks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    plakt::bench::registerAll();
    // Colours only on a terminal, so that logs stay readable.
    plakt::bench::RatioReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                               : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
