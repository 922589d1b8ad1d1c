// Prints Google Benchmark's usual report, then one table of the medians:
// each case as MB/s of its output and as the ratio of its time to each floor
// timed beside it in the same iterations (counters "block_s", the fresh-block
// floor, and "memcpy_s", a warm memcpy of as many bytes), with the targets;
// then the listing's time per bitmap and beyond validation. For coded
// bitmaps it adds the check that extraction makes before it allocates
// ("check_s") and that check plus extracting the same picture stored plain:
// the least a design that checks first can cost.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace plakt::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}
    void ReportRuns(const std::vector<Run>& reports) override;
    void Finalize() override;

private:
    struct Median {
        std::string name;
        double seconds;        // per iteration
        double bytes;          // output bytes per iteration
        double bitmaps;        // bitmaps per iteration (listings), else 0
        double blockSeconds;   // fresh-block floor of `bytes`, per iteration, or 0
        double memcpySeconds;  // warm memcpy of `bytes`, per iteration, or 0
        double faultsPerPage;  // minor page faults of the work per 4 KiB of `bytes`
        double readSeconds;    // the stored data read once through 64 KiB, per iteration, or 0
        double writeSeconds;   // the warm image written once (memset), per iteration, or 0
        double checkSeconds;   // the module's check of the coded data, per iteration, or 0
    };
    std::vector<Median> medians_;
};

}  // namespace plakt::bench
