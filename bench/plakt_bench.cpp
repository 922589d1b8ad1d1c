// Extraction, the decoders and listing, each beside memcpy of the same
// number of bytes measured in the same run. The table at the end
// (ratio_reporter) gives the medians as MB/s and as the ratio to memcpy.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <string>

#include "bench/bench_fixtures.h"
#include "bench/ratio_reporter.h"
#include "mbm/run_length.h"
#include "plugin/plakt_api.h"

namespace plakt::bench {
namespace {

constexpr uint32_t kToMemory = 0x100;

using Clock = std::chrono::steady_clock;

int32_t PLAKT_STDCALL keepGoing(int32_t, int32_t, int32_t) { return 0; }

uint64_t bmpImageBytesOfSide() {
    testing::BitmapSpec square;
    square.width = kImageSide;
    square.height = kImageSide;
    return bmpBytesOf(square);
}

// One MBM file on disk at a time: the benchmarks run in order, and the large
// fixtures would otherwise fill the temporary directory.
class FixtureFile {
public:
    const std::string& get(const std::string& name, const Bytes& (*make)(const std::string&)) {
        if (name != name_) {
            if (!path_.empty()) std::remove(path_.c_str());
            path_ = tempPath(name_from(name));
            testing::writeFileBytes(path_, make(name));
            name_ = name;
        }
        return path_;
    }

private:
    static std::string name_from(std::string name) {
        for (char& ch : name)
            if (ch == '/') ch = '_';
        return name + ".mbm";
    }
    std::string name_;
    std::string path_;
};

FixtureFile& currentFile() {
    static FixtureFile file;
    return file;
}

// Runs `work` once per iteration and, right after it, memcpy of `bytes`
// bytes between two buffers touched beforehand. The iteration's time is the
// work's alone; the copy's mean time goes into the counter "memcpy_s". Taking
// both side by side keeps their ratio steady while other load on the machine
// comes and goes.
template <typename Work>
void measureBesideMemcpy(benchmark::State& state, uint64_t bytes, Work work) {
    std::vector<uint8_t> from(bytes, 0x5A);
    std::vector<uint8_t> to(bytes, 0xA5);
    double copySeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!work()) return;
        const auto middle = Clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
        copySeconds += std::chrono::duration<double>(end - middle).count();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["memcpy_s"] = benchmark::Counter(copySeconds, benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void extractOne(benchmark::State& state, const std::string& path, int32_t index, uint64_t imageBytes) {
    measureBesideMemcpy(state, imageBytes, [&] {
        PlaktHandle image = nullptr;
        if (GetFile(path.c_str(), index, &image, kToMemory, keepGoing, 0) != kHostOk) {
            state.SkipWithError("GetFile failed");
            return false;
        }
        benchmark::DoNotOptimize(image);
        std::free(image);  // the native build's host blocks come from calloc
        return true;
    });
}

const Bytes& imageCaseFile(const std::string& name) {
    static Bytes bytes;
    for (const ImageCase& c : extractionCases())
        if ("extract/" + caseName(c) == name) bytes = testing::writeFileStore({bitmapFor(c, kImageSide, kImageSide)});
    return bytes;
}

void extractCase(benchmark::State& state, const ImageCase& c) {
    const std::string name = "extract/" + caseName(c);
    const std::string& path = currentFile().get(name, imageCaseFile);
    extractOne(state, path, 0, bmpImageBytesOfSide());
}

// Extraction in a process whose heap is warm: big blocks come from the
// process heap and go back to it instead of to the system, so the time is
// the module's work and not the first touch of fresh pages. Switched on at
// the first such case; the cases registered before it are not affected.
void extractWarmCase(benchmark::State& state, const ImageCase& c) {
    static const bool warmHeap = [] {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, INT32_MAX);
        return true;
    }();
    benchmark::DoNotOptimize(warmHeap);
    extractCase(state, c);
}

void decodeCase(benchmark::State& state, const ImageCase& c) {
    const testing::BitmapSpec recipe = bitmapFor(c, kImageSide, kImageSide);
    const uint64_t outputBytes = plainBytesOf(c, kImageSide, kImageSide);
    std::vector<uint8_t> output(outputBytes);
    const RunLengthDecoder decode = decoderFor(c.coding);
    measureBesideMemcpy(state, outputBytes, [&] {
        if (decode(recipe.data.data(), recipe.data.size(), output.data(), output.size()) != kStatusOk) {
            state.SkipWithError("decoding failed");
            return false;
        }
        benchmark::ClobberMemory();
        return true;
    });
}

const Bytes& listingFile(const std::string& name) {
    static Bytes bytes;
    bytes = name == "list/icons" ? testing::writeRomImage(iconSpecs()) : testing::writeFileStore(largeSpecs());
    return bytes;
}

uint64_t bmpBytesOfAll(const std::vector<testing::BitmapSpec>& recipes) {
    uint64_t total = 0;
    for (const testing::BitmapSpec& s : recipes) total += bmpBytesOf(s);
    return total;
}

void listCase(benchmark::State& state, const std::string& name, const std::vector<testing::BitmapSpec>& recipes) {
    const std::string& path = currentFile().get(name, listingFile);
    measureBesideMemcpy(state, bmpBytesOfAll(recipes), [&] {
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

// Decoding alone of the bitmaps a listing decodes, into one reused buffer:
// what the listing costs beyond this is opening, reading and allocating.
void decodeAllCase(benchmark::State& state, const std::vector<testing::BitmapSpec>& recipes) {
    std::vector<uint8_t> output;
    measureBesideMemcpy(state, bmpBytesOfAll(recipes), [&] {
        for (const testing::BitmapSpec& s : recipes) {
            if (s.compression == 0) continue;
            output.resize(static_cast<size_t>(testing::strideOf(s.width, s.bitsPerPixel) * s.height));
            benchmark::DoNotOptimize(decoderFor(s.compression)(s.data.data(), s.data.size(), output.data(), output.size()));
        }
        benchmark::ClobberMemory();
        return true;
    });
    state.counters["bitmaps"] = static_cast<double>(recipes.size());
}

}  // namespace

void registerAll() {
    static const std::vector<testing::BitmapSpec> icons = iconSpecs();
    static const std::vector<testing::BitmapSpec> large = largeSpecs();

    for (const ImageCase& c : extractionCases())
        benchmark::RegisterBenchmark(("extract/" + caseName(c)).c_str(), extractCase, c)->UseManualTime();
    for (const ImageCase& c : decoderCases())
        benchmark::RegisterBenchmark(("decode/" + caseName(c)).c_str(), decodeCase, c)->UseManualTime();
    for (const ImageCase& c : extractionCases())
        if (c.content == Content::Photo)
            benchmark::RegisterBenchmark(("extract-warm/" + caseName(c)).c_str(), extractWarmCase, c)->UseManualTime();
    benchmark::RegisterBenchmark("list/icons", listCase, std::string("list/icons"), icons)->UseManualTime();
    benchmark::RegisterBenchmark("decode-only/icons", decodeAllCase, icons)->UseManualTime();
    benchmark::RegisterBenchmark("list/large", listCase, std::string("list/large"), large)->UseManualTime();
    benchmark::RegisterBenchmark("decode-only/large", decodeAllCase, large)->UseManualTime();
}

}  // namespace plakt::bench

int main(int argc, char** argv) {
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
