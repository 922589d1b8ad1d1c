/*
 * Extends Google Benchmark's console reporter. ReportRuns prints each batch as usual, then keeps
 * one row per case: its median, or its only run when there are no repetitions, with the
 * per-iteration time and the counters the case set. Finalize prints a table of the kept rows with
 * their ratios to the floors and verdicts against the targets. It then adds the worst photo-like
 * cold extraction, the worst warm one and each listing's cost beyond validation, before the base
 * class finishes. medians_ only grows in ReportRuns, so every run must be reported before Finalize
 * reads it.
 */
#include "bench/ratio_reporter.h"

#include <cstdio>
#include <map>
#include <ostream>

namespace plakt::bench {

namespace {

// The targets: GetFile into new memory within 1.5x the fresh-block floor;
// GetFile with a warm heap within 3x a warm memcpy; a listing of icons within
// 3 us per bitmap beyond validating them.
constexpr double kFreshBlockTarget = 1.5;
constexpr double kWarmMemcpyTarget = 3.0;
constexpr double kListingBeyondTargetMicroseconds = 3.0;
// Each run-length encoder within 4x a warm memcpy of the plain scanlines.
constexpr double kEncoderMemcpyTarget = 4.0;

// Reads a user counter by name. A case that never set it yields `fallback` (every caller passes
// 0), which later columns treat as not timed.
double counterOr(const benchmark::BenchmarkReporter::Run& run, const char* name, double fallback) {
    const auto found = run.counters.find(name);
    return found == run.counters.end() ? fallback : static_cast<double>(found->second);
}

// A text shorter than the prefix compares unequal, so it never matches.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Photo-like cases are found by "/photo" anywhere in the name, and only they are held to the
// fresh-block target.
bool isPhoto(const std::string& name) { return name.find("/photo") != std::string::npos; }

// Formats the target column. For example, ratio 1.62 against target 1.5 with floor "block" gives
// "<= 1.5x block: MISSED"; a ratio exactly at the target counts as met.
std::string verdict(double ratio, double target, const char* floor) {
    char text[80];
    std::snprintf(text, sizeof text, "<= %.1fx %s: %s", target, floor, ratio <= target ? "met" : "MISSED");
    return text;
}

// Gives "-" when the floor was not timed (counter 0 or absent), which also keeps the division away
// from zero. For example, 0.003 s over a 0.002 s floor prints "1.50".
std::string ratioText(double seconds, double floorSeconds) {
    if (floorSeconds <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds / floorSeconds);
    return text;
}

}  // namespace

void RatioReporter::ReportRuns(const std::vector<Run>& reports) {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
        // Failed runs carry no usable time and are dropped before they can make a row.
        if (run.error_occurred) continue;
        // With repetitions only the median aggregate is kept; the mean, the deviation and each
        // single repetition are skipped.
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        // Without repetitions there is no median: the single run stands in.
        const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
        if (!median && !single) continue;
        // Adjusted real time is per iteration in the run's time unit, and dividing by the unit's
        // multiplier gives seconds: 2500 in microseconds becomes 0.0025 s.
        const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        // Fields follow Median's declared order: name, seconds, bytes, bitmaps, block_s, memcpy_s,
        // faults_per_page, read_s, write_s, check_s. Any counter the case did not set is stored as
        // 0.
        medians_.push_back({run.run_name.function_name, seconds, counterOr(run, "bytes", 0),
                            counterOr(run, "bitmaps", 0), counterOr(run, "block_s", 0),
                            counterOr(run, "memcpy_s", 0), counterOr(run, "faults_per_page", 0),
                            counterOr(run, "read_s", 0), counterOr(run, "write_s", 0),
                            counterOr(run, "check_s", 0)});
    }
}

void RatioReporter::Finalize() {
    std::ostream& out = GetOutputStream();
    // One buffer serves the header, scratch text and every row; snprintf cuts a longer line at 300
    // bytes instead of overrunning it.
    char line[300];
    out << "\nMedians. MB = 10^6 bytes of output (BMP image; decoded scanlines for decode/; plain\n"
           "scanlines coded for encode/).\n"
           "x block = time / fresh-block floor (zero-filled new block, one copy of the image, freed);\n"
           "x memcpy = time / warm memcpy of as many bytes; both timed beside the case.\n"
           "faults/pg = minor page faults of the case per 4 KiB of output;\n"
           "read, write = with a warm heap: the stored data read once through 64 KiB, and the\n"
           "image written once (memset), each / the same warm memcpy: what any one-pass\n"
           "extraction pays in memory traffic;\n"
           "rest = with a warm heap: (time - read - write) / memcpy, what walking the units and\n"
           "converting the pixels cost beyond that traffic; ns/px the same per pixel;\n"
           "check = coded cases: the module's walk of the coded data without pixels (what a\n"
           "listing does, and extraction when the image cannot be allocated), in units of the\n"
           "case's target floor (block or memcpy).\n\n";
    std::snprintf(line, sizeof line, "%-40s %9s %8s %8s %8s %9s %6s %6s %6s %6s %6s  %s\n", "case", "ms", "MB/s",
                  "x block", "x memcpy", "faults/pg", "read", "write", "rest", "ns/px", "check", "target");
    out << line;
    // A repeated name overwrites its earlier entry, so lookups see the last median of that name.
    // The pointers stay valid because medians_ no longer grows here.
    std::map<std::string, const Median*> byName;
    for (const Median& m : medians_) byName[m.name] = &m;
    // The worst cases by ratio to their floor, kept for the summary lines after the table.
    const Median* worstFresh = nullptr;
    const Median* worstWarm = nullptr;
    for (const Median& m : medians_) {
        std::string target;
        // Cold extract cases: photo-like ones get a verdict against 1.5x the block floor and
        // compete for worst; the others are marked as worst cases without a target.
        if (startsWith(m.name, "extract/") && m.blockSeconds > 0) {
            const double ratio = m.seconds / m.blockSeconds;
            target = isPhoto(m.name) ? verdict(ratio, kFreshBlockTarget, "block") : "(worst case)";
            if (isPhoto(m.name) && (worstFresh == nullptr || ratio > worstFresh->seconds / worstFresh->blockSeconds))
                worstFresh = &m;
        }
        // Every warm extract case is judged against 3x memcpy. For example, 0.009 s over a 0.003 s
        // memcpy gives 3.0, which is met.
        if (startsWith(m.name, "extract-warm/") && m.memcpySeconds > 0) {
            const double ratio = m.seconds / m.memcpySeconds;
            target = verdict(ratio, kWarmMemcpyTarget, "memcpy");
            if (worstWarm == nullptr || ratio > worstWarm->seconds / worstWarm->memcpySeconds) worstWarm = &m;
        }
        if (startsWith(m.name, "encode/") && m.memcpySeconds > 0)
            target = verdict(m.seconds / m.memcpySeconds, kEncoderMemcpyTarget, "memcpy");
        // A case that reports bitmaps shows its time per bitmap in place of any verdict set above.
        // For example, 0.002 s for 1000 bitmaps gives "2.00 us/bitmap".
        if (m.bitmaps > 0) {
            std::snprintf(line, sizeof line, "%.2f us/bitmap", m.seconds / m.bitmaps * 1e6);
            target = line;
        }
        // MB/s is cut to whole units: 12e6 bytes in 0.004 s gives 3000.
        const std::string megabytesPerSecond = m.bytes > 0 ? std::to_string(static_cast<long>(m.bytes / m.seconds / 1e6)) : "-";
        std::string read = "-";
        std::string write = "-";
        std::string rest = "-";
        std::string restPerPixel = "-";
        // Without read_s, all four traffic columns stay "-".
        if (m.readSeconds > 0) {
            // The remainder is what the case costs beyond one read and one write of its data. It
            // comes out negative when those two floors together took longer than the case.
            const double restSeconds = m.seconds - m.readSeconds - m.writeSeconds;
            read = ratioText(m.readSeconds, m.memcpySeconds);
            write = ratioText(m.writeSeconds, m.memcpySeconds);
            rest = ratioText(restSeconds, m.memcpySeconds);
            // The BMP holds about three bytes a pixel.
            char text[32];
            // Pixels are estimated as bytes / 3. For example, 3,000,000 bytes and 0.0006 s of
            // remainder give 1e6 pixels and 0.60 ns per pixel.
            std::snprintf(text, sizeof text, "%.2f", restSeconds / (m.bytes / 3) * 1e9);
            restPerPixel = text;
        }
        // The check is shown in the same floor as the case's target: block for cold extract cases,
        // memcpy for all others.
        const double targetFloor = startsWith(m.name, "extract/") ? m.blockSeconds : m.memcpySeconds;
        const std::string check = m.checkSeconds > 0 ? ratioText(m.checkSeconds, targetFloor) : "-";
        // The widths match the header format so the columns line up. The x block and x memcpy
        // columns fall back to "-" through ratioText when their floor is 0.
        std::snprintf(line, sizeof line, "%-40s %9.3f %8s %8s %8s %9.2f %6s %6s %6s %6s %6s  %s\n", m.name.c_str(),
                      m.seconds * 1e3, megabytesPerSecond.c_str(), ratioText(m.seconds, m.blockSeconds).c_str(),
                      ratioText(m.seconds, m.memcpySeconds).c_str(), m.faultsPerPage, read.c_str(), write.c_str(),
                      rest.c_str(), restPerPixel.c_str(), check.c_str(), target.c_str());
        out << line;
    }

    out << "\n";
    if (worstFresh != nullptr) {
        std::snprintf(line, sizeof line, "GetFile into new memory, photo-like: worst %.2fx the fresh-block floor (%s)\n",
                      worstFresh->seconds / worstFresh->blockSeconds, worstFresh->name.c_str());
        out << line;
    }
    if (worstWarm != nullptr) {
        std::snprintf(line, sizeof line, "GetFile with a warm heap: worst %.2fx a warm memcpy (%s)\n",
                      worstWarm->seconds / worstWarm->memcpySeconds, worstWarm->name.c_str());
        out << line;
    }
    // Each set needs both list/SET and validate/SET rows, and only icons have a target.
    for (const char* set : {"icons", "large"}) {
        const auto listing = byName.find(std::string("list/") + set);
        const auto validation = byName.find(std::string("validate/") + set);
        if (listing == byName.end() || validation == byName.end() || listing->second->bitmaps <= 0) continue;
        const double bitmaps = listing->second->bitmaps;
        const double each = listing->second->seconds / bitmaps * 1e6;
        // For example, a listing of 0.010 s and a validation of 0.007 s over 1000 bitmaps give
        // 10.00 us each and 3.00 us beyond, which meets the 3 us target.
        const double beyond = (listing->second->seconds - validation->second->seconds) / bitmaps * 1e6;
        std::string target;
        if (std::string(set) == "icons")
            target = beyond <= kListingBeyondTargetMicroseconds ? " (<= 3 us: met)" : " (<= 3 us: MISSED)";
        std::snprintf(line, sizeof line, "listing %s: %.2f us per bitmap, %.2f us beyond validating it%s\n", set, each,
                      beyond, target.c_str());
        out << line;
    }
    // The base reporter's own finalization runs last, after the table and the summaries.
    ConsoleReporter::Finalize();
}

}  // namespace plakt::bench
