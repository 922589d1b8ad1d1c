// plakt-cli list: one line (or JSON object) per member. Name, method, sizes
// and time come from the module's listing; width, height, depth, palette and
// coding are read from the bitmap's stored header by the reading side.
#include <cstdio>
#include <ctime>
#include <string>

#include "cli/archive_members.h"
#include "cli/commands.h"
#include "cli/reading_side.h"
#include "cli/report.h"

namespace plakt::cli {

namespace {

// Local time as "YYYY-MM-DD HH:MM:SS"; "-" for the module's "no valid time" (-1).
std::string localTimeText(int32_t timestamp) {
    if (timestamp < 0) return "-";
    const std::time_t when = timestamp;
    const std::tm* local = std::localtime(&when);
    char text[32];
    if (local == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local) == 0) return "-";
    return text;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u >= 0x7F) {
            // Names are 8-bit strings in an unknown code page: keep the bytes, as code points.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

struct MemberRow {
    std::string name;
    std::string method;
    uint32_t position = 0;
    uint32_t bmpSize = 0;
    uint32_t storedSize = 0;
    int32_t timestamp = 0;
    bool headerRead = false;
    BitmapHeader header = {};
};

MemberRow rowOf(const EntryInfo& entry, const std::string& path) {
    MemberRow row;
    row.name = fieldText(entry.fileName, sizeof entry.fileName);
    row.method = fieldText(entry.method, sizeof entry.method);
    row.position = entry.position;
    row.bmpSize = entry.fileSize;
    row.storedSize = entry.compressedSize;
    row.timestamp = entry.timestamp;
    row.headerRead = readStoredHeader(path.c_str(), static_cast<int32_t>(entry.position), row.header);
    return row;
}

void printTextHeader() {
    std::printf("%-10s %-6s %10s %10s %-19s %6s %6s %5s %-7s %s\n", "name", "method", "bmp size", "stored",
                "time", "width", "height", "depth", "palette", "coding");
}

void printText(const MemberRow& row) {
    std::printf("%-10s %-6s %10u %10u %-19s ", row.name.c_str(), row.method.c_str(), row.bmpSize, row.storedSize,
                localTimeText(row.timestamp).c_str());
    if (!row.headerRead) {
        std::printf("%6s %6s %5s %-7s %s\n", "?", "?", "?", "?", "?");
        return;
    }
    const BitmapHeader& h = row.header;
    std::printf("%6d %6d %5d %-7s %s\n", h.width, h.height, h.bitsPerPixel, paletteKind(h.bitsPerPixel, h.colourFlag),
                codingName(h.compression).c_str());
}

void printJson(const MemberRow& row) {
    std::printf("{\"name\":%s,\"position\":%u,\"method\":%s,\"bmpSize\":%u,\"storedSize\":%u,\"time\":%s,"
                "\"timestamp\":%d",
                jsonString(row.name).c_str(), row.position, jsonString(row.method).c_str(), row.bmpSize,
                row.storedSize, jsonString(localTimeText(row.timestamp)).c_str(), row.timestamp);
    if (row.headerRead) {
        const BitmapHeader& h = row.header;
        std::printf(",\"width\":%d,\"height\":%d,\"depth\":%d,\"palette\":%s,\"coding\":%s", h.width, h.height,
                    h.bitsPerPixel, jsonString(paletteKind(h.bitsPerPixel, h.colourFlag)).c_str(),
                    jsonString(codingName(h.compression)).c_str());
    }
    std::printf("}\n");
}

}  // namespace

int runList(const host::LoadedModule& module, const CommandLine& line) {
    FailureReport report;
    ArchiveMembers members;
    std::string error;
    if (!listMembers(module, line.archive, members, error)) {
        report.fail(line.archive, error);
        return report.exitStatus();
    }
    if (!line.json) printTextHeader();
    for (const EntryInfo& entry : members.entries) {
        const MemberRow row = rowOf(entry, line.archive);
        line.json ? printJson(row) : printText(row);
    }
    std::fflush(stdout);
    reportUnlisted(members, line.archive, report);
    return report.exitStatus();
}

}  // namespace plakt::cli
