// Peak memory of one extraction and of one listing, each measured in a
// process of its own, so that nothing else has raised the peak before.
//
//   extract_once plan                   the fixtures, one "CASE SIDE" a line:
//                                       each photo-like extraction case as a
//                                       single bitmap at each side, then the
//                                       icons
//   extract_once write CASE SIDE FILE   writes that fixture as FILE
//   extract_once getfile CASE SIDE FILE GetFile of bitmap 0: growth of the
//                                       peak resident set (what /usr/bin/time
//                                       -v reports as maximum resident set
//                                       size) against image + 2 MiB
//   extract_once list CASE SIDE FILE    GetArchiveInfo: growth against the
//                                       list block + 2 MiB
//
// The bounds come from the recipe the fixture was written with, not from the
// file, so that measuring reads nothing but what the module reads.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_fixtures.h"
#include "plugin/plakt_api.h"

namespace {

using namespace plakt;

constexpr char kIcons[] = "icons";
constexpr double kMebibyte = 1024.0 * 1024.0;
constexpr double kAllowance = 2 * kMebibyte;

int plan() {
    for (const int32_t side : bench::kImageSides)
        for (const bench::ImageCase& c : bench::extractionCases())
            if (c.content == bench::Content::Photo) std::printf("%s %d\n", bench::caseName(c).c_str(), side);
    std::printf("%s 32\n", kIcons);
    return 0;
}

// What a fixture holds: one square bitmap of a photo-like case, or the icons.
struct Fixture {
    bool icons = false;
    bench::ImageCase image{};
    int32_t side = 0;
};

bool parseFixture(const char* name, const char* sideText, Fixture& fixture) {
    fixture.side = std::atoi(sideText);
    if (std::strcmp(name, kIcons) == 0) {
        fixture.icons = true;
        return true;
    }
    return fixture.side > 0 && bench::findPhotoCase(name, fixture.image);
}

int write(const Fixture& fixture, const char* path) {
    testing::writeFileBytes(path, fixture.icons ? testing::writeRomImage(bench::iconSpecs())
                                                : testing::writeFileStore({bench::bitmapFor(
                                                      fixture.image, fixture.side, fixture.side)}));
    return 0;
}

long peakKibibytes() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int report(const char* what, const char* path, double grownBytes, double allowedBytes, const char* allowedAs) {
    const char* name = std::strrchr(path, '/');
    const bool met = grownBytes <= allowedBytes + kAllowance;
    std::printf("%-14s %-26s peak +%8.2f MiB   bound %8.2f MiB (%s %.2f + 2)   %s\n", what,
                name != nullptr ? name + 1 : path, grownBytes / kMebibyte, (allowedBytes + kAllowance) / kMebibyte,
                allowedAs, allowedBytes / kMebibyte, met ? "met" : "MISSED");
    return met ? 0 : 1;
}

int measureGetFile(const Fixture& fixture, const char* path) {
    const long before = peakKibibytes();
    PlaktHandle block = nullptr;
    const int32_t result = GetFile(path, 0, &block, kFlagToMemory, nullptr, 0);
    const long after = peakKibibytes();
    std::free(block);
    if (result != kHostOk) {
        std::fprintf(stderr, "extract_once: GetFile gave %d for %s\n", result, path);
        return 2;
    }
    return report("GetFile", path, static_cast<double>(after - before) * 1024.0,
                  static_cast<double>(bench::bmpBytesFor(fixture.side, fixture.side)), "image");
}

int measureListing(const Fixture& fixture, const char* path) {
    const int32_t members = fixture.icons ? bench::kIconCount : 1;
    const long before = peakKibibytes();
    PlaktHandle block = nullptr;
    const int32_t result = GetArchiveInfo(path, 0, 0, &block);
    const long after = peakKibibytes();
    std::free(block);
    if (result != kHostOk) {
        std::fprintf(stderr, "extract_once: GetArchiveInfo gave %d for %s\n", result, path);
        return 2;
    }
    return report("GetArchiveInfo", path, static_cast<double>(after - before) * 1024.0,
                  static_cast<double>(bench::listBlockBytesFor(members)), "list");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "plan") == 0) return plan();
    Fixture fixture;
    if (argc == 5 && parseFixture(argv[2], argv[3], fixture)) {
        if (std::strcmp(argv[1], "write") == 0) return write(fixture, argv[4]);
        if (std::strcmp(argv[1], "getfile") == 0) return measureGetFile(fixture, argv[4]);
        if (std::strcmp(argv[1], "list") == 0) return measureListing(fixture, argv[4]);
    }
    std::fprintf(stderr,
                 "usage: extract_once plan\n"
                 "       extract_once write|getfile|list CASE SIDE FILE.mbm\n");
    return 2;
}
