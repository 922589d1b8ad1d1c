// The recipe of the seed corpus in fuzz/seeds/: small MBM files of every
// depth, both layouts and every coding, a few damaged forms, and matching
// inputs for the decoder and writer harnesses. Run it to regenerate:
//   plakt_make_seeds fuzz/seeds
// Its output is deterministic; the committed seeds are exactly what it writes.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "mbm_writer/epoc_writer.h"
#include "mbm_writer/mbm_writer.h"

namespace {

using plakt::testing::BitmapSpec;
using plakt::testing::Bytes;
namespace fs = std::filesystem;

struct Depth {
    const char* name;
    int32_t bitsPerPixel;
    int32_t colourFlag;
};

const Depth kDepths[] = {
    {"1bit", 1, 0},   {"2bit", 2, 0},   {"4bit_grey", 4, 0}, {"4bit_colour", 4, 1}, {"8bit_grey", 8, 0},
    {"8bit_colour", 8, 1}, {"12bit", 12, 0}, {"16bit", 16, 0}, {"24bit", 24, 0},      {"32bit", 32, 0},
};

// Each coding with the depth it is written for.
struct Coding {
    int32_t compression;
    int32_t bitsPerPixel;
};
const Coding kCodings[] = {{1, 8}, {2, 12}, {3, 16}, {4, 24}, {5, 32}, {6, 32}};

// Small, with an odd width so that every row has padding.
constexpr int32_t kWidth = 7;
constexpr int32_t kHeight = 3;

void put32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void save(const fs::path& folder, const std::string& name, const Bytes& bytes) {
    fs::create_directories(folder);
    plakt::testing::writeFileBytes((folder / name).string(), bytes);
}

Bytes layout(bool rom, const std::vector<BitmapSpec>& bitmaps) {
    return rom ? plakt::testing::writeRomImage(bitmaps) : plakt::testing::writeFileStore(bitmaps);
}

void hostPathSeeds(const fs::path& folder) {
    using plakt::testing::makeBitmap;
    for (bool rom : {false, true}) {
        const std::string prefix = rom ? "rom_" : "filestore_";
        for (const Depth& d : kDepths)
            save(folder, prefix + d.name + ".mbm", layout(rom, {makeBitmap(kWidth, kHeight, d.bitsPerPixel, d.colourFlag)}));
        for (const Coding& c : kCodings)
            save(folder, prefix + "coding" + std::to_string(c.compression) + ".mbm",
                 layout(rom, {makeBitmap(kWidth, kHeight, c.bitsPerPixel, 0, c.compression)}));
        save(folder, prefix + "three_bitmaps.mbm",
             layout(rom, {makeBitmap(5, 2, 1, 0), makeBitmap(3, 4, 8, 1, 1, 2), makeBitmap(2, 2, 24, 0, 4, 3)}));
    }

    // Damaged forms: each keeps the rest of the file valid.
    BitmapSpec cut = makeBitmap(kWidth, kHeight, 8, 0);
    cut.bitmapSize = 40 + static_cast<int32_t>(cut.data.size()) + 1;
    save(folder, "damaged_data_one_byte_short.mbm", plakt::testing::writeFileStore({cut}));

    BitmapSpec shortCoded = makeBitmap(kWidth, kHeight, 8, 0, 1);
    shortCoded.data.pop_back();
    save(folder, "damaged_coded_data_short.mbm", plakt::testing::writeFileStore({shortCoded}));

    BitmapSpec badCoding = makeBitmap(kWidth, kHeight, 8, 0);
    badCoding.compression = 7;
    save(folder, "damaged_compression_7.mbm", plakt::testing::writeFileStore({badCoding}));

    BitmapSpec headerLonger = makeBitmap(kWidth, kHeight, 8, 0);
    headerLonger.headerLength = 44;
    headerLonger.bitmapSize = 44 + static_cast<int32_t>(headerLonger.data.size());
    save(folder, "header_length_44.mbm", plakt::testing::writeFileStore({headerLonger}));

    BitmapSpec sizeBelowHeader = makeBitmap(kWidth, kHeight, 8, 0);
    sizeBelowHeader.bitmapSize = 20;
    save(folder, "damaged_size_below_header.mbm",
         plakt::testing::writeFileStore({makeBitmap(2, 2, 8, 0), sizeBelowHeader, makeBitmap(3, 1, 16, 0)}));

    Bytes badChecksum = plakt::testing::writeFileStore({makeBitmap(kWidth, kHeight, 8, 0)});
    put32(badChecksum, 12, 0x47396438);
    save(folder, "damaged_checksum.mbm", badChecksum);

    Bytes directoryPastEnd = plakt::testing::writeFileStore({makeBitmap(kWidth, kHeight, 8, 0)});
    put32(directoryPastEnd, 16, 0x7FFFFFF0);
    save(folder, "damaged_directory_past_end.mbm", directoryPastEnd);

    Bytes hugeCount = plakt::testing::writeRomImage({makeBitmap(kWidth, kHeight, 8, 0)});
    put32(hugeCount, 4, 500000000);
    save(folder, "rom_count_500_million.mbm", hugeCount);

    save(folder, "filestore_no_bitmaps.mbm", plakt::testing::writeFileStore({}));
}

void runLengthSeeds(const fs::path& folder) {
    for (const Coding& c : kCodings) {
        const Bytes plain = plakt::testing::makePlainPixels(kWidth, kHeight, c.bitsPerPixel, 5);
        const Bytes coded = plakt::testing::encodeRunLength(c.compression, plain);
        // A bare decoder: coding, then the decoded size in three bytes.
        Bytes bare = {static_cast<uint8_t>(c.compression), static_cast<uint8_t>(plain.size()),
                      static_cast<uint8_t>(plain.size() >> 8), 0};
        bare.insert(bare.end(), coded.begin(), coded.end());
        save(folder, "decoder_coding" + std::to_string(c.compression), bare);

        // The decompression step: width 9 (3 x 3), height 4, the coding's depth.
        const Bytes image = plakt::testing::makePlainPixels(9, 4, c.bitsPerPixel, 6);
        const Bytes imageCoded = plakt::testing::encodeRunLength(c.compression, image);
        const uint8_t depthIndex = c.bitsPerPixel == 8 ? 3 : c.bitsPerPixel == 12 ? 4 : c.bitsPerPixel == 16 ? 5
                                 : c.bitsPerPixel == 24 ? 6 : 7;
        Bytes step = {static_cast<uint8_t>(0x80 | c.compression), 3, 4, depthIndex};
        step.insert(step.end(), imageCoded.begin(), imageCoded.end());
        save(folder, "decompress_coding" + std::to_string(c.compression), step);

        // The encoders: plain pixels, each unit repeated as its first byte
        // says, coded whole and in windows of the least size plus 37 bytes.
        Bytes encode = {static_cast<uint8_t>(0x20 | c.compression), 1, 0, 1};
        encode.insert(encode.end(), plain.begin(), plain.end());
        save(folder, "encoder_coding" + std::to_string(c.compression), encode);
    }
}

void imageWriterSeeds(const fs::path& folder) {
    // Depth indices of the harness's table: 1, 2, 4, 8, 12, 16, 24, 32, then undefined depths.
    const int32_t depthByIndex[] = {1, 2, 4, 8, 12, 16, 24, 32, 3};
    for (uint8_t index = 0; index < 9; ++index) {
        const int32_t depth = depthByIndex[index];
        for (uint8_t colour : {uint8_t{0}, uint8_t{1}}) {
            const int32_t width = 5 + index % 3;  // odd and even widths
            Bytes input = {static_cast<uint8_t>(width), 0, kHeight, 0, static_cast<uint8_t>(index == 8 ? 9u : index),
                           colour, 3, 1};
            const Bytes pixels = plakt::testing::makePlainPixels(width, kHeight, depth == 3 ? 8 : depth, 7 + index);
            input.insert(input.end(), pixels.begin(), pixels.end());
            save(folder, "depth" + std::to_string(depth) + "_colour" + std::to_string(colour), input);
            // The same header with its plain data cut in half.
            input.resize(8 + pixels.size() / 2);
            save(folder, "depth" + std::to_string(depth) + "_colour" + std::to_string(colour) + "_short", input);
        }
    }
    // Dimensions near the 32-bit limits with a few pixel bytes.
    save(folder, "claimed_huge", {0xFF, 0x7F, 0xFF, 0x7F, 3, 0x80, 0, 0, 1, 2, 3, 4});
    save(folder, "claimed_negative", {0x00, 0x80, 0x10, 0x00, 6, 0x81, 0, 0, 1, 2, 3, 4});
}

// EPOC files beside MBM: AIF files of both forms, a Sketch, a document with
// two sketches and one with none, and a file whose UID checksum fails.
void epocStoreSeeds(const fs::path& folder) {
    using namespace plakt::testing;
    AifIcon icon;
    icon.image = makeBitmap(8, 8, 8, 1, 1, 3);
    icon.mask = makeBitmap(8, 8, 2, 0, 0, 4);
    AifIcon small;
    small.image = makeBitmap(6, 5, 4, 1, 0, 5);
    small.mask = makeBitmap(3, 2, 1, 0, 0, 6);
    save(folder, "aif", writeAif(0x10001000, {{1, "Icon", false}, {2, "Ic\xF4ne", false}}, {icon, small}));
    save(folder, "aif_unicode", writeAif(0x10001000, {{1, "Icon", true}}, {icon}, true));
    save(folder, "aif_version2", writeAifVersion2({0x6B, 0x4A, 0x1F, 0x10, 0, 0}, {icon, small}));
    SketchSpec sketch;
    sketch.canvasWidth = 12;
    sketch.canvasHeight = 9;
    sketch.left = 2;
    sketch.top = 1;
    sketch.bitmap = makeBitmap(7, 5, 2, 0, 1, 7);
    save(folder, "sketch", writeSketch(sketch));
    save(folder, "document_with_sketches", writeDocument(0x1000007F, "Word.app", {sketch, sketch}));
    save(folder, "document", writeDocument(0x10001234, "Other.app", {}));
    Bytes damaged = writeDocument(0x1000007F, "Word.app", {});
    damaged[12] ^= 0x10;
    save(folder, "damaged", damaged);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SEED_FOLDER (normally fuzz/seeds)\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    hostPathSeeds(root / "host_path");
    runLengthSeeds(root / "run_length");
    imageWriterSeeds(root / "image_writer");
    epocStoreSeeds(root / "epoc_store");
    return 0;
}
