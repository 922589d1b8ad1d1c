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
                            counterOr(run, "bitmaps", 0)});
    }
}

void RatioReporter::Finalize() {
    std::map<double, double> memcpySeconds;  // by bytes
    std::map<std::string, const Median*> byName;
    for (const Median& m : medians_) {
        byName[m.name] = &m;
        if (startsWith(m.name, "memcpy/")) memcpySeconds[m.bytes] = m.seconds;
    }

    std::ostream& out = GetOutputStream();
    char line[300];
    out << "\nMedians; MB = 10^6 bytes of output (BMP image, or decoded scanlines for decode/);\n"
           "x memcpy = time / time of memcpy of as many bytes in this run.\n\n";
    std::snprintf(line, sizeof line, "%-36s %12s %10s %10s  %s\n", "case", "ms", "MB/s", "x memcpy", "target");
    out << line;
    for (const Median& m : medians_) {
        const auto reference = memcpySeconds.find(m.bytes);
        const double ratio = reference == memcpySeconds.end() ? 0 : m.seconds / reference->second;
        const double megabytesPerSecond = m.bytes / m.seconds / 1e6;
        std::string target;
        if (startsWith(m.name, "extract/")) target = ratio <= 3.0 ? "<= 3x: met" : "<= 3x: MISSED";
        if (startsWith(m.name, "decode/") && m.name.find("/photo") != std::string::npos)
            target = megabytesPerSecond >= 1000 ? ">= 1 GB/s: met" : ">= 1 GB/s: MISSED";
        if (m.bitmaps > 0) target = format("%.2f us/bitmap", m.seconds / m.bitmaps * 1e6);
        std::snprintf(line, sizeof line, "%-36s %12.3f %10.0f %10.2f  %s\n", m.name.c_str(), m.seconds * 1e3,
                      megabytesPerSecond, ratio, target.c_str());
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
