// Peak memory of one extraction, measured in a process of its own.
//
//   extract_once write DIR   writes the extraction benchmark's photo-like
//                            bitmaps as DIR/<case>.mbm and lists them
//   extract_once FILE        extracts bitmap 0 of FILE through GetFile and
//                            prints the growth of the peak resident set
//                            (what /usr/bin/time -v reports as maximum
//                            resident set size) beside the bound
//                            stored data + decoded data + image + 1 MiB
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_fixtures.h"
#include "mbm/bitmap.h"
#include "mbm/container.h"
#include "plugin/plakt_api.h"

namespace {

using namespace plakt;

int writeFixtures(const std::string& directory) {
    for (const bench::ImageCase& c : bench::extractionCases()) {
        if (c.content != bench::Content::Photo) continue;
        std::string name = bench::caseName(c);
        for (char& ch : name)
            if (ch == '/') ch = '_';
        const std::string path = directory + "/" + name + ".mbm";
        testing::writeFileBytes(path, testing::writeFileStore({bench::bitmapFor(c, bench::kImageSide, bench::kImageSide)}));
        std::printf("%s\n", path.c_str());
    }
    return 0;
}

long peakKibibytes() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The header of bitmap 0, read through the module's own small reads so that
// nothing large is touched before the measurement.
bool readHeader(const char* path, BitmapHeader& header, bool& rom) {
    Container container;
    if (openContainer(path, container) != kStatusOk || locateRecord(container, 0) != kStatusOk) return false;
    rom = container.layout == MbmLayout::RomImage;
    uint8_t record[kRomRecordBytes];
    if (!container.stream.readExact(record, rom ? kRomRecordBytes : kBitmapHeaderBytes)) return false;
    header = parseBitmapHeader(rom ? record + kRomRecordPrefixBytes : record);
    return true;
}

int measure(const char* path) {
    BitmapHeader header;
    bool rom = false;
    if (!readHeader(path, header, rom)) {
        std::fprintf(stderr, "extract_once: cannot read the header of %s\n", path);
        return 2;
    }
    const double mib = 1024.0 * 1024.0;
    const double stored = header.bitmapSize - (rom ? 40.0 : header.headerLength);
    const double decoded = header.compression == 0 ? 0.0 : static_cast<double>(plainImageBytes(header));
    const double image = (static_cast<double>((3 * header.width + 3) & ~3) * header.height + 54);
    const double bound = stored + decoded + image + mib;

    const long before = peakKibibytes();
    PlaktHandle block = nullptr;
    const int32_t result = GetFile(path, 0, &block, 0x100, nullptr, 0);
    const long after = peakKibibytes();
    std::free(block);
    if (result != kHostOk) {
        std::fprintf(stderr, "extract_once: GetFile gave %d for %s\n", result, path);
        return 2;
    }
    const double grown = static_cast<double>(after - before) * 1024.0;
    const char* name = std::strrchr(path, '/');
    std::printf("%-28s peak +%8.2f MiB   bound %8.2f MiB (stored %.2f + decoded %.2f + image %.2f + 1)   %s\n",
                name != nullptr ? name + 1 : path, grown / mib, bound / mib, stored / mib, decoded / mib, image / mib,
                grown <= bound ? "met" : "MISSED");
    return grown <= bound ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "write") == 0) return writeFixtures(argv[2]);
    if (argc == 2) return measure(argv[1]);
    std::fprintf(stderr, "usage: extract_once write DIR | extract_once FILE.mbm\n");
    return 2;
}
