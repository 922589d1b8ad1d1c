// plakt-cli list: one line (or JSON object) per member, for each input file,
// opened once. A member is listed when it would extract (the library's
// listing, the module's too, reads each record once and walks its coded
// data without pixels), with what its record
// says: the same name, method, sizes and time as the module's member list,
// and width, height, depth, palette, coding and alpha.
#include <atomic>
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
#include "cli/report.h"
#include "cli/table_text.h"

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

// A member as the library's listing handed it over. A member it did not
// reach (its directory entry could not be read) counts as damaged.
struct ListedMember {
    MemberFacts facts;
    Status status = kStatusFileChanged;
};

void takeListed(void* context, const MemberFacts& facts, Status status) {
    (*static_cast<std::vector<ListedMember>*>(context))[static_cast<size_t>(facts.index)] = {facts, status};
}

BitmapColumns columnsOf(const MemberFacts& f) { return {f.width, f.height, f.depth, paletteName(f.palette), f.coding}; }

std::string textHeader() {
    return format("%-10s %-6s %10s %10s %-19s ", "name", "method", "bmp size", "stored", "time") + bitmapHeadings() +
           "alpha\n";
}

std::string textRow(const MemberRow& row) {
    std::string line = format("%-10s %-6s %10u %10u %-19s ", row.name.c_str(), row.method.c_str(), row.bmpSize,
                              row.storedSize, localTimeText(row.timestamp).c_str());
    return line + bitmapColumns(columnsOf(row.facts)) + alphaName(row.facts.alpha) + "\n";
}

std::string jsonRow(const MemberRow& row, const std::string& path) {
    std::string line = "{\"kind\":\"member\",\"file\":" + jsonPath(path) + ",\"name\":" + jsonBytes(row.name) +
                       format(",\"position\":%u,\"method\":", row.position) + jsonBytes(row.method) +
                       format(",\"bmpSize\":%u,\"storedSize\":%u,\"time\":", row.bmpSize, row.storedSize) +
                       (row.timestamp < 0 ? std::string("null") : "\"" + isoLocalTimeText(row.timestamp) + "\"") + format(",\"timestamp\":%d", row.timestamp);
    line += "," + bitmapJson(columnsOf(row.facts)) + ",\"alpha\":\"" + alphaName(row.facts.alpha) + "\"";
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

FileOutcome listFile(const CommandLine& line, bool headed, const InputFile& input, size_t position) {
    FileOutcome outcome;
    MbmInput mbm;
    std::string reason;
    std::vector<std::string> problems;
    if (!mbm.open(input, reason)) {
        if (listEpocFile(line, headed, input, position, outcome)) return outcome;
        if (headed && !line.json) outcome.out = (position > 0 ? "\n" : "") + input.path + ":\n";
        outcome.failFile(input.path, reason);
        if (line.json) outcome.out += jsonFile(input.path, "", 0, {reason});
        return outcome;
    }
    if (headed && !line.json) outcome.out = (position > 0 ? "\n" : "") + input.path + ":\n";

    const int32_t timestamp = fileTimestamp(mbm.openPath().c_str());
    const int32_t listable = mbm.facts().listable;
    std::vector<ListedMember> listed(static_cast<size_t>(listable));
    const Status listing = listMembers(mbm.archive(), takeListed, &listed);
    if (listing != kStatusOk) {
        outcome.failFile(input.path, statusText(listing));
        if (line.json) outcome.out += jsonFile(input.path, mbm.layoutName(), mbm.facts().count, {statusText(listing)});
        return outcome;
    }
    std::vector<int32_t> damaged;
    std::string text = line.json ? "" : textHeader();
    for (int32_t index = 0; index < listable; ++index) {
        MemberRow row;
        row.facts = listed[static_cast<size_t>(index)].facts;
        if (listed[static_cast<size_t>(index)].status != kStatusOk) {
            damaged.push_back(index);
            continue;
        }
        const bool coded = row.facts.coding >= 1 && row.facts.coding <= 6;
        row.name = std::to_string(index) + ".bmp";
        row.method = coded ? "-RLE-" : "no";
        row.position = static_cast<uint32_t>(index);
        row.bmpSize = row.facts.imageSize;
        row.storedSize = row.facts.storedSize;
        row.timestamp = timestamp;
        text += line.json ? jsonRow(row, input.path) : textRow(row);
    }
    for (const std::string& run : bitmapRuns(damaged)) problems.push_back(run + " damaged");
    if (mbm.facts().count > listable) problems.push_back(cutShortDirectory(mbm));
    for (const std::string& problem : problems) outcome.fail(input.path, problem);
    outcome.out += text;
    if (line.json) outcome.out += jsonFile(input.path, mbm.layoutName(), mbm.facts().count, problems);
    return outcome;
}

}  // namespace

int runList(const CommandLine& line) {
    const std::vector<InputFile> inputs = findInputs(line);
    // With more than one file (or a folder) each table is headed by its path.
    const bool headed = inputs.size() > 1 || line.inputs.size() > 1 || inputs[0].path != line.inputs[0];
    const bool showProgress = !line.quiet && !line.json && standardErrorIsTerminal() && inputs.size() > 1;
    const std::atomic<size_t> membersDone{0};  // listing is quick: the bar counts files
    const BatchTotals totals =
        runBatch(inputs, line.threads > 0 ? line.threads : defaultThreads(), showProgress, membersDone,
                 [&](const InputFile& input, size_t position) { return listFile(line, headed, input, position); });
    return totals.anyFailure() ? kExitSomeFailed : kExitOk;
}

}  // namespace plakt::cli
