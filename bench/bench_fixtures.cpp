/*
 * Builds the benchmark inputs: lists of image cases, bitmap recipes, expected output sizes and
 * temporary file paths. Case lists come from nativeCase and a fixed table of depths. bitmapFor
 * turns a case into a recipe, either through testing::makeBitmap with a fixed seed for photo-like
 * content, or through worstCasePlain followed by testing::encodeRunLength. The size helpers give
 * the bounds the peak-memory driver compares against. tempPath hands out paths in one
 * function-local directory, which is created on first use and emptied and removed at program exit.
 */
#include "bench/bench_fixtures.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "image/bmp_writer.h"
#include "plugin/plakt_api.h"

namespace plakt::bench {

namespace {

// The depth each coding is made for, where its worst cases are measured.
ImageCase nativeCase(int32_t coding, Content content) {
    // Codings 1 to 4 map to the 8-bit colour, 12-, 16- and 24-bit depths. Any other coding (5 and
    // 6 in the lists here) is placed at 32 bits and kept as given.
    switch (coding) {
        case 1: return {"8c", 8, 1, 1, content};
        case 2: return {"12", 12, 0, 2, content};
        case 3: return {"16", 16, 0, 3, content};
        case 4: return {"24", 24, 0, 4, content};
        default: return {"32", 32, 0, coding, content};
    }
}

const char* contentName(Content content) {
    switch (content) {
        case Content::Photo: return "photo";
        case Content::AllLiterals: return "literals";
        case Content::ShortestRuns: return "short-runs";
        case Content::ShortMixed: return "short-mixed";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

// Bytes one unit of a coding occupies in the plain data, and how many of
// them the coding keeps (coding 2 keeps 12 bits of each word, coding 5 three
// bytes of each four).
struct UnitShape {
    size_t plainBytes;
    size_t keptBytes;
};

UnitShape unitOf(int32_t coding) {
    switch (coding) {
        case 2: case 3: return {2, 2};
        case 4: return {3, 3};
        case 5: return {4, 3};
        case 6: return {4, 4};
        // Coding 0, coding 1 and any coding not listed treat each byte as one unit.
        default: return {1, 1};
    }
}

// Plain data whose units count up (all literals), count up in pairs (all
// runs of two), or count up after one to four units drawn at random (runs
// and literals of the shortest lengths mixed), so the encoder can make
// nothing else of them.
Bytes worstCasePlain(int32_t coding, Content content, size_t length) {
    const UnitShape unit = unitOf(coding);
    // Bytes no unit covers stay 0xFF: the fourth byte of each coding-5 unit, and any tail shorter
    // than one unit.
    Bytes plain(length, 0xFF);
    // The seed is fixed, so every run yields the same bytes. The random draw and mixedValue
    // advance on every unit whatever the content, but only ShortMixed reads them.
    uint32_t random = 12345;
    uint32_t mixedValue = 0;
    uint32_t mixedLeft = 0;
    // The whole buffer is treated as one sequence of units, with no regard to row boundaries; the
    // bound stops before a partial unit.
    for (size_t k = 0; k * unit.plainBytes + unit.plainBytes <= length; ++k) {
        if (mixedLeft == 0) {
            random = random * 1103515245u + 12345u;
            // Gives a group length of 1 to 4 units. For example, if (random >> 16) % 4 is 2, the
            // next three units share one mixedValue, which then rises by one, so neighbouring
            // groups always differ.
            mixedLeft = 1 + (random >> 16) % 4;
            ++mixedValue;
        }
        --mixedLeft;
        // ShortestRuns halves the unit index: k = 0 and 1 give 0, k = 2 and 3 give 1, so each
        // value appears exactly twice in a row.
        uint32_t value = static_cast<uint32_t>(content == Content::ShortestRuns ? k / 2 : k);
        if (content == Content::ShortMixed) value = mixedValue;
        // Coding 2 keeps 12 bits, so values wrap every 4096 units.
        if (coding == 2) value &= 0x0FFF;
        for (size_t b = 0; b < unit.keptBytes; ++b)
            plain[k * unit.plainBytes + b] = static_cast<uint8_t>(value >> (8 * b));
    }
    return plain;
}

// Owns the directory tempPath hands out. If mkdtemp fails, path stays empty and rmdir is skipped
// at destruction.
struct TempDirectory {
    std::string path;
    std::vector<std::string> files;
    TempDirectory() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/plakt-bench-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~TempDirectory() {
        // Files go first because rmdir only removes an empty directory.
        for (const std::string& f : files) std::remove(f.c_str());
        if (!path.empty()) rmdir(path.c_str());
    }
};

}  // namespace

std::string caseName(const ImageCase& c) {
    // Coding 0 is named "plain". For example, {"24", 24, 0, 4, AllLiterals} gives
    // "24/coding4/literals".
    return std::string(c.depthName) + "/" + (c.coding == 0 ? std::string("plain") : "coding" + std::to_string(c.coding)) +
           "/" + contentName(c.content);
}

std::vector<ImageCase> extractionCases() {
    const ImageCase depths[] = {
        {"1", 1, 0, 0, Content::Photo},   {"2", 2, 0, 0, Content::Photo},
        {"4g", 4, 0, 0, Content::Photo},  {"4c", 4, 1, 0, Content::Photo},
        {"8g", 8, 0, 0, Content::Photo},  {"8c", 8, 1, 0, Content::Photo},
        {"12", 12, 0, 0, Content::Photo}, {"16", 16, 0, 0, Content::Photo},
        {"24", 24, 0, 0, Content::Photo}, {"32", 32, 0, 0, Content::Photo},
    };
    std::vector<ImageCase> cases;
    // Each depth yields its plain case and one coded case. 32 bits also yields a second coded case
    // with coding 6, so the ten depths give 21 photo-like cases.
    for (const ImageCase& plain : depths) {
        cases.push_back(plain);
        ImageCase coded = plain;
        switch (plain.bitsPerPixel) {
            case 12: coded.coding = 2; break;
            case 16: coded.coding = 3; break;
            case 24: coded.coding = 4; break;
            case 32: coded.coding = 5; break;
            // Depths 1, 2, 4 and 8 all use coding 1.
            default: coded.coding = 1; break;
        }
        cases.push_back(coded);
        if (plain.bitsPerPixel == 32) {
            coded.coding = 6;
            cases.push_back(coded);
        }
    }
    // Then 17 worst cases follow: three per coding, but only two for coding 2.
    for (int32_t coding = 1; coding <= 6; ++coding) {
        cases.push_back(nativeCase(coding, Content::AllLiterals));
        // Coding 2 has no literals: its worst case is every word a run of one,
        // which the literal pattern already gives.
        if (coding != 2) cases.push_back(nativeCase(coding, Content::ShortestRuns));
        cases.push_back(nativeCase(coding, Content::ShortMixed));
    }
    return cases;
}

bool findPhotoCase(const std::string& name, ImageCase& found) {
    // The list is rebuilt on every call and searched by name. `found` is left untouched when no
    // case matches.
    for (const ImageCase& c : extractionCases())
        if (c.content == Content::Photo && caseName(c) == name) {
            found = c;
            return true;
        }
    return false;
}

std::vector<ImageCase> decoderCases() {
    std::vector<ImageCase> cases;
    // Gives 23 cases: four per coding, but only three for coding 2, which again skips
    // ShortestRuns.
    for (int32_t coding = 1; coding <= 6; ++coding) {
        cases.push_back(nativeCase(coding, Content::Photo));
        cases.push_back(nativeCase(coding, Content::AllLiterals));
        if (coding != 2) cases.push_back(nativeCase(coding, Content::ShortestRuns));
        cases.push_back(nativeCase(coding, Content::ShortMixed));
    }
    return cases;
}

uint64_t plainBytesOf(const ImageCase& c, int32_t width, int32_t height) {
    // Stride times height, multiplied in 64 bits.
    return static_cast<uint64_t>(testing::strideOf(width, c.bitsPerPixel)) * static_cast<uint64_t>(height);
}

testing::BitmapSpec bitmapFor(const ImageCase& c, int32_t width, int32_t height) {
    // Photo-like data comes from the writer's own generator with fixed seed 7. The other contents
    // are assembled here from worstCasePlain.
    if (c.content == Content::Photo)
        return testing::makeBitmap(width, height, c.bitsPerPixel, c.colourFlag, c.coding, 7);
    testing::BitmapSpec recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.bitsPerPixel = c.bitsPerPixel;
    recipe.colourFlag = c.colourFlag;
    recipe.compression = c.coding;
    const Bytes plain = worstCasePlain(c.coding, c.content, plainBytesOf(c, width, height));
    // The recipe's data is what the file stores: the plain bytes for coding 0, otherwise their
    // run-length coding.
    recipe.data = c.coding == 0 ? plain : testing::encodeRunLength(c.coding, plain);
    return recipe;
}

std::vector<testing::BitmapSpec> iconSpecs() {
    struct Kind {
        int32_t bitsPerPixel, colourFlag, coding;
    };
    // Mostly coded, as icons in ROM images are; a few plain.
    const Kind kinds[] = {{1, 0, 1},  {2, 0, 1},  {4, 1, 1},  {8, 1, 1}, {8, 0, 0},
                          {12, 0, 2}, {16, 0, 3}, {24, 0, 4}, {32, 0, 5}, {32, 0, 6},
                          {16, 0, 0}, {24, 0, 0}};
    const size_t kindCount = sizeof kinds / sizeof kinds[0];
    std::vector<testing::BitmapSpec> icons;
    // The twelve kinds repeat in order, and seed i + 1 gives each icon its own pixels.
    for (uint32_t i = 0; i < static_cast<uint32_t>(kIconCount); ++i) {
        const Kind& k = kinds[i % kindCount];
        icons.push_back(testing::makeBitmap(32, 32, k.bitsPerPixel, k.colourFlag, k.coding, i + 1));
    }
    return icons;
}

std::vector<testing::BitmapSpec> largeSpecs() {
    const ImageCase kinds[] = {{"8c", 8, 1, 1, Content::Photo}, {"12", 12, 0, 2, Content::Photo},
                               {"16", 16, 0, 3, Content::Photo}, {"24", 24, 0, 4, Content::Photo},
                               {"32", 32, 0, 5, Content::Photo}, {"32", 32, 0, 6, Content::Photo},
                               {"24", 24, 0, 0, Content::Photo}, {"4c", 4, 1, 1, Content::Photo},
                               {"1", 1, 0, 1, Content::Photo},   {"16", 16, 0, 0, Content::Photo}};
    std::vector<testing::BitmapSpec> large;
    // Each of the ten kinds appears twice, each time with a distinct seed.
    for (uint32_t i = 0; i < 20; ++i) {
        const ImageCase& k = kinds[i % (sizeof kinds / sizeof kinds[0])];
        large.push_back(testing::makeBitmap(2048, 2048, k.bitsPerPixel, k.colourFlag, k.coding, i + 1));
    }
    return large;
}

uint64_t bmpBytesFor(int32_t width, int32_t height) {
    // Adding 3 and then clearing the low two bits rounds up to a multiple of 4. Width 5 gives 15
    // bytes, and (15 + 3) & ~3 = 16; width 2048 gives 6144.
    const uint64_t row = (3 * static_cast<uint64_t>(width) + 3) & ~uint64_t{3};
    return kBmpHeaderBytes + row * static_cast<uint64_t>(height);
}

// One record more than there are members, for the zero record that ends the list: one member gives
// two records.
uint64_t listBlockBytesFor(int32_t members) { return (static_cast<uint64_t>(members) + 1) * sizeof(EntryInfo); }

std::string tempPath(const std::string& fileName) {
    // Created on the first call and destroyed at program exit, which removes every path handed
    // out.
    static TempDirectory directory;
    const std::string path = directory.path + "/" + fileName;
    // Recorded for removal at exit, whether or not a file is ever written there.
    directory.files.push_back(path);
    return path;
}

}  // namespace plakt::bench
