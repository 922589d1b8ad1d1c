#include "bench/ratio_reporter.h"

#include <cstdio>
#include <ostream>

namespace plakt::bench {

namespace {

double counterOr(const benchmark::BenchmarkReporter::Run& run, const char* name, double fallback) {
    const auto found = run.counters.find(name);
    return found == run.counters.end() ? fallback : static_cast<double>(found->second);
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string format(const char* pattern, double a, double b = 0, double c = 0) {
    char line[200];
    std::snprintf(line, sizeof line, pattern, a, b, c);
    return line;
}

}  // namespace

void RatioReporter::ReportRuns(const std::vector<Run>& reports) {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
        if (run.error_occurred) continue;
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        // Without repetitions there is no median: the single run stands in.
        const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
        if (!median && !single) continue;
        const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        medians_.push_back({run.run_name.function_name, seconds, counterOr(run, "bytes", 0),
                            counterOr(run, "bitmaps", 0), counterOr(run, "memcpy_s", 0)});
    }
}

void RatioReporter::Finalize() {
    std::map<std::string, const Median*> byName;
    for (const Median& m : medians_) byName[m.name] = &m;

    std::ostream& out = GetOutputStream();
    char line[300];
    out << "\nMedians; MB = 10^6 bytes of output (BMP image, or decoded scanlines for decode/);\n"
           "x memcpy = time / time of memcpy of as many bytes, timed beside it.\n\n";
    std::snprintf(line, sizeof line, "%-34s %10s %9s %11s %9s  %s\n", "case", "ms", "MB/s", "memcpy MB/s",
                  "x memcpy", "target");
    out << line;
    for (const Median& m : medians_) {
        const double ratio = m.memcpySeconds > 0 ? m.seconds / m.memcpySeconds : 0;
        const double copyMegabytesPerSecond = m.memcpySeconds > 0 ? m.bytes / m.memcpySeconds / 1e6 : 0;
        const double megabytesPerSecond = m.bytes / m.seconds / 1e6;
        std::string target;
        if (startsWith(m.name, "extract") && ratio > 0) target = ratio <= 3.0 ? "<= 3x: met" : "<= 3x: MISSED";
        if (startsWith(m.name, "decode/") && m.name.find("/photo") != std::string::npos)
            target = megabytesPerSecond >= 1000 ? ">= 1 GB/s: met" : ">= 1 GB/s: MISSED";
        if (m.bitmaps > 0) target = format("%.2f us/bitmap", m.seconds / m.bitmaps * 1e6);
        std::snprintf(line, sizeof line, "%-34s %10.3f %9.0f %11.0f %9.2f  %s\n", m.name.c_str(), m.seconds * 1e3,
                      megabytesPerSecond, copyMegabytesPerSecond, ratio, target.c_str());
        out << line;
    }

    for (const char* set : {"icons", "large"}) {
        const auto listing = byName.find(std::string("list/") + set);
        const auto decoding = byName.find(std::string("decode-only/") + set);
        if (listing == byName.end() || decoding == byName.end() || listing->second->bitmaps <= 0) continue;
        const double beyond = (listing->second->seconds - decoding->second->seconds) / listing->second->bitmaps * 1e6;
        std::snprintf(line, sizeof line, "listing %s: %.2f us per bitmap beyond its decode time%s\n", set, beyond,
                      std::string(set) == "icons" ? (beyond < 20 ? " (< 20 us: met)" : " (< 20 us: MISSED)") : "");
        out << line;
    }
    ConsoleReporter::Finalize();
}

}  // namespace plakt::bench
