// plakt-cli list: one line (or JSON object) per member, for each input file.
// Name, method, sizes and time come from the module (GetFileInfo, one call per
// bitmap, so that each is decoded once); width, height, depth, palette,
// coding and alpha from the bitmap's stored header, read by the reading side.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/epoc_files.h"
#include "cli/json_text.h"
#include "cli/local_time.h"
#include "cli/mbm_input.h"
#include "cli/progress_bar.h"
#include "cli/reading_side.h"
#include "cli/report.h"

namespace plakt::cli {

namespace {

struct MemberRow {
    std::string name;
    std::string method;
    uint32_t position = 0;
    uint32_t bmpSize = 0;
    uint32_t storedSize = 0;
    int32_t timestamp = 0;
    MemberFacts facts;
};

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

std::string textHeader() {
    return format("%-10s %-6s %10s %10s %-19s %6s %6s %5s %-7s %-15s %s\n", "name", "method", "bmp size", "stored",
                  "time", "width", "height", "depth", "palette", "coding", "alpha");
}

std::string textRow(const MemberRow& row) {
    std::string line = format("%-10s %-6s %10u %10u %-19s ", row.name.c_str(), row.method.c_str(), row.bmpSize,
                              row.storedSize, localTimeText(row.timestamp).c_str());
    const MemberFacts& f = row.facts;
    if (!f.known) return line + format("%6s %6s %5s %-7s %-15s %s\n", "?", "?", "?", "?", "?", "?");
    return line + format("%6d %6d %5d %-7s %-15s %s\n", f.width, f.height, f.depth, f.palette, f.coding.c_str(),
                         alphaName(f.alpha));
}

std::string jsonRow(const MemberRow& row, const std::string& path) {
    std::string line = "{\"kind\":\"member\",\"file\":" + jsonPath(path) + ",\"name\":" + jsonBytes(row.name) +
                       format(",\"position\":%u,\"method\":", row.position) + jsonBytes(row.method) +
                       format(",\"bmpSize\":%u,\"storedSize\":%u,\"time\":", row.bmpSize, row.storedSize) +
                       (row.timestamp < 0 ? std::string("null") : "\"" + isoLocalTimeText(row.timestamp) + "\"") + format(",\"timestamp\":%d", row.timestamp);
    const MemberFacts& f = row.facts;
    if (f.known)
        line += format(",\"width\":%d,\"height\":%d,\"depth\":%d,\"palette\":\"%s\",\"coding\":", f.width, f.height,
                       f.depth, f.palette) +
                jsonBytes(f.coding) + ",\"alpha\":\"" + alphaName(f.alpha) + "\"";
    return line + "}\n";
}

std::string jsonFile(const std::string& path, const char* layout, int32_t count,
                     const std::vector<std::string>& errors) {
    std::string line = "{\"kind\":\"file\",\"path\":" + jsonPath(path) + ",\"layout\":" +
                       (layout[0] != '\0' ? "\"" + std::string(layout) + "\"" : std::string("null")) +
                       ",\"count\":" + std::to_string(count) + ",\"errors\":[";
    for (size_t i = 0; i < errors.size(); ++i) line += (i > 0 ? "," : "") + jsonPath(errors[i]);
    return line + "]}\n";
}

FileOutcome listFile(const host::LoadedModule& module, const CommandLine& line, bool headed, const InputFile& input,
                     size_t position) {
    FileOutcome outcome;
    MbmInput mbm;
    std::string reason;
    std::vector<std::string> problems;
    if (!openMbmInput(input, mbm, reason)) {
        if (listEpocFile(line, headed, input, position, outcome)) return outcome;
        if (headed && !line.json) outcome.out = (position > 0 ? "\n" : "") + input.path + ":\n";
        outcome.failFile(input.path, reason);
        if (line.json) outcome.out += jsonFile(input.path, "", 0, {reason});
        return outcome;
    }
    if (headed && !line.json) outcome.out = (position > 0 ? "\n" : "") + input.path + ":\n";

    std::vector<int32_t> damaged;
    std::vector<int32_t> listed;
    std::vector<MemberRow> rows;
    for (int32_t index = 0; index < mbm.listable; ++index) {
        EntryInfo entry = {};
        const int32_t result = module.getFileInfo(mbm.modulePath.c_str(), 0, std::to_string(index).c_str(), 0, &entry);
        if (result != kHostOk) {
            damaged.push_back(index);
            continue;
        }
        MemberRow row;
        row.name = fieldText(entry.fileName, sizeof entry.fileName);
        row.method = fieldText(entry.method, sizeof entry.method);
        row.position = entry.position;
        row.bmpSize = entry.fileSize;
        row.storedSize = entry.compressedSize;
        row.timestamp = entry.timestamp;
        rows.push_back(row);
        listed.push_back(index);
    }
    const std::vector<MemberFacts> facts = describeMembers(mbm.modulePath.c_str(), listed);
    std::string text = line.json ? "" : textHeader();
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].facts = facts[i];
        text += line.json ? jsonRow(rows[i], input.path) : textRow(rows[i]);
    }
    for (const std::string& run : bitmapRuns(damaged)) problems.push_back(run + " damaged");
    if (mbm.facts.count > mbm.listable)
        problems.push_back(cutShortDirectory(mbm));
    for (const std::string& problem : problems) outcome.fail(input.path, problem);
    outcome.out += text;
    if (line.json) outcome.out += jsonFile(input.path, mbm.facts.layout, mbm.facts.count, problems);
    return outcome;
}

}  // namespace

int runList(const host::LoadedModule& module, const CommandLine& line) {
    const std::vector<InputFile> inputs = findInputs(line);
    // With more than one file (or a folder) each table is headed by its path.
    const bool headed = inputs.size() > 1 || line.inputs.size() > 1 || inputs[0].path != line.inputs[0];
    const bool showProgress = !line.quiet && !line.json && standardErrorIsTerminal() && inputs.size() > 1;
    const std::atomic<size_t> membersDone{0};  // listing is quick: the bar counts files
    const BatchTotals totals =
        runBatch(inputs, line.threads > 0 ? line.threads : defaultThreads(), showProgress, membersDone,
                 [&](const InputFile& input, size_t position) { return listFile(module, line, headed, input, position); });
    return totals.anyFailure() ? kExitSomeFailed : kExitOk;
}

}  // namespace plakt::cli
