// End-to-end tests of plakt-cli: the built program is run on fixtures made by
// the test-only MBM writer, and its files are compared with what the module
// itself hands a host.
#include <gtest/gtest.h>

#include <filesystem>

#ifdef PLAKT_HAVE_PNG
#include <png.h>
#endif

#include "tests/cli/cli_run.h"
#include "loader/loaded_module.h"
#include "samples/sample_recipe.h"
#include "mbm_writer/mbm_writer.h"

namespace {

using plakt::cli_test::runCli;
using plakt::cli_test::TempDir;
using plakt::testing::BitmapSpec;
using plakt::testing::Bytes;

constexpr long long kFixtureTime = 1700000000;  // 2023-11-14 22:13:20 UTC

// Copies a fixture into `dir` with a fixed modification time.
std::string placeFixture(const TempDir& dir, const std::string& name, const Bytes& bytes) {
    const std::string path = dir.file(name);
    plakt::testing::writeFileBytes(path, bytes);
    plakt::cli_test::setModificationTime(path, kFixtureTime);
    return path;
}

// Three bitmaps; bitmap 1's run-length data is cut short, so it cannot decode.
Bytes fileWithDamagedBitmapOne() {
    BitmapSpec damaged = plakt::testing::makeBitmap(8, 4, 8, 0, 1, 2);
    damaged.data.resize(damaged.data.size() / 2);
    return plakt::testing::writeFileStore({plakt::testing::makeBitmap(6, 5, 24, 0, 0, 1), damaged,
                                           plakt::testing::makeBitmap(7, 3, 4, 1, 0, 3)});
}

// What the module returns from GetFile for bitmap `index` of `path`.
Bytes moduleImage(const std::string& path, int32_t index) {
    plakt::host::LoadedModule module;
    std::string error;
    if (!plakt::host::loadModule(PLAKT_MODULE_PATH, module, error)) {
        ADD_FAILURE() << error;
        return {};
    }
    EntryInfo info = {};
    PlaktHandle block = nullptr;
    Bytes image;
    if (module.getFileInfo(path.c_str(), 0, std::to_string(index).c_str(), 0, &info) == kHostOk &&
        module.getFile(path.c_str(), index, &block, 0x100, nullptr, 0) == kHostOk) {
        const uint8_t* bytes = static_cast<const uint8_t*>(block);
        image.assign(bytes, bytes + info.fileSize);
    }
    if (block != nullptr) plakt::host::releaseBlock(block);
    plakt::host::unloadModule(module);
    return image;
}

const char kSampleListing[] =
    "name       method   bmp size     stored time                 width height depth palette coding\n"
    "0.bmp      no           2358       2344 2023-11-14 22:13:20     32     24    24 colour  none\n"
    "1.bmp      -RLE-        2358        424 2023-11-14 22:13:20     32     24     8 colour  rle-byte\n"
    "2.bmp      no           2358        424 2023-11-14 22:13:20     32     24     4 colour  none\n"
    "3.bmp      no           3126        168 2023-11-14 22:13:20     32     32     1 grey    none\n"
    "4.bmp      no           2358        808 2023-11-14 22:13:20     32     24     8 grey    none\n"
    "5.bmp      -RLE-        2358        616 2023-11-14 22:13:20     32     24    16 colour  rle-16bit\n";

const char kRomSampleJson[] =
    "{\"name\":\"0.bmp\",\"position\":0,\"method\":\"no\",\"bmpSize\":2358,\"storedSize\":232,"
    "\"time\":\"2023-11-14 22:13:20\",\"timestamp\":1700000000,\"width\":32,\"height\":24,\"depth\":2,"
    "\"palette\":\"grey\",\"coding\":\"none\"}\n"
    "{\"name\":\"1.bmp\",\"position\":1,\"method\":\"-RLE-\",\"bmpSize\":2358,\"storedSize\":228,"
    "\"time\":\"2023-11-14 22:13:20\",\"timestamp\":1700000000,\"width\":32,\"height\":24,\"depth\":12,"
    "\"palette\":\"colour\",\"coding\":\"rle-12bit\"}\n"
    "{\"name\":\"2.bmp\",\"position\":2,\"method\":\"-RLE-\",\"bmpSize\":2358,\"storedSize\":72,"
    "\"time\":\"2023-11-14 22:13:20\",\"timestamp\":1700000000,\"width\":32,\"height\":24,\"depth\":32,"
    "\"palette\":\"colour\",\"coding\":\"rle-32bit\"}\n"
    "{\"name\":\"3.bmp\",\"position\":3,\"method\":\"-RLE-\",\"bmpSize\":2358,\"storedSize\":405,"
    "\"time\":\"2023-11-14 22:13:20\",\"timestamp\":1700000000,\"width\":32,\"height\":24,\"depth\":32,"
    "\"palette\":\"colour\",\"coding\":\"rle-32bit-alpha\"}\n"
    "{\"name\":\"4.bmp\",\"position\":4,\"method\":\"no\",\"bmpSize\":3126,\"storedSize\":552,"
    "\"time\":\"2023-11-14 22:13:20\",\"timestamp\":1700000000,\"width\":32,\"height\":32,\"depth\":4,"
    "\"palette\":\"grey\",\"coding\":\"none\"}\n"
    "{\"name\":\"5.bmp\",\"position\":5,\"method\":\"no\",\"bmpSize\":1590,\"storedSize\":552,"
    "\"time\":\"2023-11-14 22:13:20\",\"timestamp\":1700000000,\"width\":32,\"height\":16,\"depth\":8,"
    "\"palette\":\"colour\",\"coding\":\"none\"}\n";

TEST(CliList, SampleListingsInTextAndJson) {
    TempDir dir;
    const std::string store = placeFixture(dir, "sample.mbm", plakt::samples::fileStoreSample());
    const std::string rom = placeFixture(dir, "sample-rom.mbm", plakt::samples::romSample());

    const auto text = runCli({"list", store}, dir.path);
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, kSampleListing);
    EXPECT_EQ(text.err, "");

    const auto json = runCli({"list", rom, "--json"}, dir.path);
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out, kRomSampleJson);
}

TEST(CliExtract, EveryMemberEqualsTheModulesOwnImage) {
    const struct {
        const char* name;
        Bytes bytes;
        int32_t members;
    } fixtures[] = {
        {"sample.mbm", plakt::samples::fileStoreSample(), 6},
        {"sample-rom.mbm", plakt::samples::romSample(), 6},
        {"odd-sizes.mbm",
         plakt::testing::writeRomImage({plakt::testing::makeBitmap(1, 1, 1, 0), plakt::testing::makeBitmap(13, 7, 24, 0, 4),
                                        plakt::testing::makeBitmap(5, 9, 12, 0, 2)}),
         3},
    };
    for (const auto& f : fixtures) {
        SCOPED_TRACE(f.name);
        TempDir dir;
        const std::string mbm = placeFixture(dir, f.name, f.bytes);
        const auto run = runCli({"extract", mbm, "-o", "out"}, dir.path);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "") << "quiet when standard error is not a terminal";
        EXPECT_EQ(plakt::cli_test::filesIn(dir.file("out")).size(), static_cast<size_t>(f.members));
        for (int32_t i = 0; i < f.members; ++i) {
            const Bytes written = plakt::testing::readFileBytes(dir.file("out/" + std::to_string(i) + ".bmp"));
            EXPECT_FALSE(written.empty());
            EXPECT_TRUE(written == moduleImage(mbm, i)) << "member " << i;
        }
    }
}

TEST(CliExtract, ChosenMembersByNameOrNumber) {
    TempDir dir;
    const std::string mbm = placeFixture(dir, "sample.mbm", plakt::samples::fileStoreSample());
    const auto run = runCli({"extract", mbm, "4", "2.BMP", "4.bmp"}, dir.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(plakt::cli_test::filesIn(dir.path), (std::vector<std::string>{"2.bmp", "4.bmp", "sample.mbm"}));
}

TEST(CliExtract, NeverOverwritesWithoutForce) {
    TempDir dir;
    const std::string mbm = placeFixture(dir, "sample.mbm", plakt::samples::fileStoreSample());
    const Bytes mine = {'m', 'i', 'n', 'e'};
    plakt::testing::writeFileBytes(dir.file("1.bmp"), mine);

    const auto refused = runCli({"extract", mbm, "0", "1"}, dir.path);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("1.bmp: exists (use --force)"), std::string::npos) << refused.err;
    EXPECT_TRUE(plakt::testing::readFileBytes(dir.file("1.bmp")) == mine);
    EXPECT_TRUE(plakt::testing::readFileBytes(dir.file("0.bmp")) == moduleImage(mbm, 0)) << "others still written";

    const auto forced = runCli({"extract", mbm, "0", "1", "--force"}, dir.path);
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_TRUE(plakt::testing::readFileBytes(dir.file("1.bmp")) == moduleImage(mbm, 1));
}

TEST(CliExtract, RefusesMemberNamesThatLeaveTheFolder) {
    const char* names[] = {"../0.bmp", "..", "/tmp/0.bmp", "sub/0.bmp", "..\\0.bmp", "C:0.bmp", "0.bmp/"};
    TempDir dir;
    const std::string mbm = placeFixture(dir, "sample.mbm", plakt::samples::fileStoreSample());
    std::filesystem::create_directory(dir.file("out"));
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const auto run = runCli({"extract", mbm, name, "-o", "out"}, dir.path);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("refused"), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line per failure";
    }
    EXPECT_TRUE(plakt::cli_test::filesIn(dir.file("out")).empty());
    EXPECT_EQ(plakt::cli_test::filesIn(dir.path), (std::vector<std::string>{"out", "sample.mbm"}));
}

TEST(CliExitStatus, UsageFailuresAndSuccess) {
    TempDir dir;
    placeFixture(dir, "sample.mbm", plakt::samples::fileStoreSample());
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;  // expected in standard error
    } cases[] = {
        {{}, 2, "usage:"},
        {{"unpack", "sample.mbm"}, 2, "unknown command unpack"},
        {{"list"}, 2, "no MBM file given"},
        {{"list", "sample.mbm", "other.mbm"}, 2, "list takes one MBM file"},
        {{"list", "sample.mbm", "--force"}, 2, "unknown option --force"},
        {{"extract", "sample.mbm", "-o"}, 2, "-o needs a value"},
        {{"extract", "sample.mbm", "--bogus"}, 2, "unknown option --bogus"},
        {{"--help"}, 0, ""},
        {{"list", "sample.mbm"}, 0, ""},
        {{"extract", "sample.mbm", "0", "-o", "a"}, 0, ""},
        {{"extract", "sample.mbm", "9", "-o", "b"}, 1, "sample.mbm: no member '9' (the file holds 6 bitmaps)"},
        {{"extract", "sample.mbm", "first", "-o", "c"}, 1, "no member 'first'"},
        {{"list", "sample.mbm", "--module", "no-such-module.so"}, 1, "cannot load ./no-such-module.so"},
        {{"list", "sample.mbm", "--module", PLAKT_MODULE_PATH}, 0, ""},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const auto run = runCli(c.args, dir.path);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

TEST(CliDamagedFile, NamesTheBitmapAndExtractsTheOthers) {
    TempDir dir;
    const std::string mbm = placeFixture(dir, "damaged.mbm", fileWithDamagedBitmapOne());

    const auto extract = runCli({"extract", mbm, "-o", "out"}, dir.path);
    EXPECT_EQ(extract.status, 1);
    EXPECT_EQ(extract.err, "plakt-cli: " + mbm + ": bitmap 1 damaged\n");
    EXPECT_EQ(plakt::cli_test::filesIn(dir.file("out")), (std::vector<std::string>{"0.bmp", "2.bmp"}));
    EXPECT_TRUE(plakt::testing::readFileBytes(dir.file("out/2.bmp")) == moduleImage(mbm, 2));

    const auto named = runCli({"extract", mbm, "1", "-o", "named"}, dir.path);
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.err, "plakt-cli: " + mbm + ": bitmap 1 damaged\n");

    const auto list = runCli({"list", mbm}, dir.path);
    EXPECT_EQ(list.status, 1);
    EXPECT_EQ(list.err, "plakt-cli: " + mbm + ": bitmap 1 damaged\n");
    EXPECT_NE(list.out.find("\n0.bmp "), std::string::npos);
    EXPECT_EQ(list.out.find("\n1.bmp "), std::string::npos);
    EXPECT_NE(list.out.find("\n2.bmp "), std::string::npos);
}

TEST(CliDamagedFile, DirectoryClaimingMoreBitmapsThanTheFileHolds) {
    Bytes bytes = plakt::testing::writeRomImage({plakt::testing::makeBitmap(4, 4, 8, 0)});
    bytes[4] = 0x00;  // the count: 0x7FFFFF00 bitmaps
    bytes[5] = 0xFF;
    bytes[6] = 0xFF;
    bytes[7] = 0x7F;
    TempDir dir;
    const std::string mbm = placeFixture(dir, "claims-many.mbm", bytes);
    const auto run = runCli({"extract", mbm}, dir.path);
    EXPECT_EQ(run.status, 1);
    // The count's own bytes onward read as directory entries that lead nowhere.
    EXPECT_EQ(run.err, "plakt-cli: " + mbm + ": bitmaps 1 to 21 damaged\n" +
                           "plakt-cli: " + mbm + ": bitmaps 22 to 2147483391 missing (the directory is cut short)\n");
    EXPECT_EQ(plakt::cli_test::filesIn(dir.path), (std::vector<std::string>{"0.bmp", "claims-many.mbm"}));
}

TEST(CliUnreadableFile, SaysWhatIsWrongInWords) {
    TempDir dir;
    plakt::testing::writeFileBytes(dir.file("notes.mbm"), Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    plakt::testing::writeFileBytes(dir.file("empty.mbm"), Bytes{});
    plakt::testing::writeFileBytes(dir.file("no-bitmaps.mbm"), plakt::testing::writeFileStore({}));
    std::filesystem::create_directory(dir.file("folder.mbm"));
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"missing.mbm", "missing.mbm: not found"},
        {"notes.mbm", "notes.mbm: not an MBM file"},
        {"empty.mbm", "empty.mbm: not an MBM file"},
        {"no-bitmaps.mbm", "no-bitmaps.mbm: holds no bitmaps"},
        {"folder.mbm", "folder.mbm: is a folder, not an MBM file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto list = runCli({"list", c.file}, dir.path);
        EXPECT_EQ(list.status, 1);
        EXPECT_EQ(list.err, std::string("plakt-cli: ") + c.message + "\n");
        EXPECT_EQ(list.out, "");
        const auto extract = runCli({"extract", c.file, "-o", "out"}, dir.path);
        EXPECT_EQ(extract.status, 1);
        EXPECT_EQ(extract.err, std::string("plakt-cli: ") + c.message + "\n");
    }
}

#ifdef PLAKT_HAVE_PNG
// Decodes a PNG into top-down RGB rows.
bool readPng(const std::string& path, std::vector<uint8_t>& rgb, uint32_t& width, uint32_t& height) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    width = image.width;
    height = image.height;
    return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

TEST(CliExtractPng, PixelsEqualTheModulesBmp) {
    TempDir dir;
    const std::string mbm = placeFixture(dir, "sample-rom.mbm", plakt::samples::romSample());
    const auto run = runCli({"extract", mbm, "--png", "-o", "png"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    for (int32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const Bytes bmp = moduleImage(mbm, i);
        ASSERT_GE(bmp.size(), 54u);
        std::vector<uint8_t> rgb;
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(readPng(dir.file("png/" + std::to_string(i) + ".png"), rgb, width, height));
        const uint32_t bmpWidth = bmp[18] | (bmp[19] << 8), bmpHeight = bmp[22] | (bmp[23] << 8);
        ASSERT_EQ(width, bmpWidth);
        ASSERT_EQ(height, bmpHeight);
        const uint32_t stride = (3 * width + 3) & ~3u;
        size_t mismatches = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* bgr = &bmp[54 + (height - 1 - y) * stride + 3 * x];
                const uint8_t* png = &rgb[(y * width + x) * 3];
                mismatches += (png[0] != bgr[2] || png[1] != bgr[1] || png[2] != bgr[0]) ? 1 : 0;
            }
        EXPECT_EQ(mismatches, 0u);
    }
}
#endif

}  // namespace
