// Prints Google Benchmark's usual report, then one table of the medians:
// each case as MB/s of its output and as the ratio of its time to memcpy of
// the same number of bytes, timed beside it in the same iterations (the
// counter "memcpy_s").
#pragma once

#include <benchmark/benchmark.h>

#include <map>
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
        double seconds;   // per iteration
        double bytes;     // output bytes per iteration
        double bitmaps;   // bitmaps per iteration (listings), else 0
        double memcpySeconds;  // memcpy of `bytes`, per iteration
    };
    std::vector<Median> medians_;
};

}  // namespace plakt::bench
