// End-to-end tests of plakt-cli on one file at a time: the built program is
// run on fixtures made by the project's MBM writer, and its files are
// compared with what the module itself hands a host.
#include <gtest/gtest.h>

#include <filesystem>

#include "samples/sample_recipe.h"
#include "tests/cli/cli_fixtures.h"

namespace {

using namespace plakt::cli_test;
using plakt::testing::Bytes;

// Expected text listing of sample.mbm in UTC, header line first. Every member shows the same time,
// which is timestamp 1700000000 read in UTC, the same instant the JSON form carries.
const char kSampleListing[] =
    "name       method   bmp size     stored time                 width height depth palette coding          alpha\n"
    "0.bmp      no           2358       2344 2023-11-14 22:13:20     32     24    24 colour  none            none\n"
    "1.bmp      -RLE-        2358        431 2023-11-14 22:13:20     32     24     8 colour  rle-byte        none\n"
    "2.bmp      no           2358        424 2023-11-14 22:13:20     32     24     4 colour  none            none\n"
    "3.bmp      no           3126        168 2023-11-14 22:13:20     32     32     1 grey    none            none\n"
    "4.bmp      no           2358        808 2023-11-14 22:13:20     32     24     8 grey    none            none\n"
    "5.bmp      -RLE-        2358        616 2023-11-14 22:13:20     32     24    16 colour  rle-16bit       none\n";

// One object per member, then one for the file; the time with its offset.
std::string romSampleJson(const std::string& path, const std::string& time) {
    // The path is pasted in unescaped, so this only matches for names that JSON leaves as they
    // are, such as sample-rom.mbm.
    const std::string member = "{\"kind\":\"member\",\"file\":\"" + path + "\",";
    // Only the time text changes with the zone. The numeric timestamp stays 1700000000 in every
    // zone.
    const std::string when = "\"time\":\"" + time + "\",\"timestamp\":1700000000,";
    // Six member lines in position order, then the file line with count 6 and an empty error list.
    // Every object ends in a newline, one per line.
    return member + "\"name\":\"0.bmp\",\"position\":0,\"method\":\"no\",\"bmpSize\":2358,\"storedSize\":232," + when +
           "\"width\":32,\"height\":24,\"depth\":2,\"palette\":\"grey\",\"coding\":\"none\",\"alpha\":\"none\"}\n" +
           member + "\"name\":\"1.bmp\",\"position\":1,\"method\":\"-RLE-\",\"bmpSize\":2358,\"storedSize\":228," +
           when + "\"width\":32,\"height\":24,\"depth\":12,\"palette\":\"colour\",\"coding\":\"rle-12bit\",\"alpha\":\"none\"}\n" +
           member + "\"name\":\"2.bmp\",\"position\":2,\"method\":\"-RLE-\",\"bmpSize\":2358,\"storedSize\":72," + when +
           "\"width\":32,\"height\":24,\"depth\":32,\"palette\":\"colour\",\"coding\":\"rle-32bit\",\"alpha\":\"none\"}\n" +
           member + "\"name\":\"3.bmp\",\"position\":3,\"method\":\"-RLE-\",\"bmpSize\":2358,\"storedSize\":405," +
           when + "\"width\":32,\"height\":24,\"depth\":32,\"palette\":\"colour\",\"coding\":\"rle-32bit-alpha\",\"alpha\":\"alpha\"}\n" +
           member + "\"name\":\"4.bmp\",\"position\":4,\"method\":\"no\",\"bmpSize\":3126,\"storedSize\":552," + when +
           "\"width\":32,\"height\":32,\"depth\":4,\"palette\":\"grey\",\"coding\":\"none\",\"alpha\":\"none\"}\n" +
           member + "\"name\":\"5.bmp\",\"position\":5,\"method\":\"no\",\"bmpSize\":1590,\"storedSize\":552," + when +
           "\"width\":32,\"height\":16,\"depth\":8,\"palette\":\"colour\",\"coding\":\"none\",\"alpha\":\"none\"}\n" +
           "{\"kind\":\"file\",\"path\":\"" + path + "\",\"layout\":\"rom-image\",\"count\":6,\"errors\":[]}\n";
}

TEST(CliList, SampleListingsInTextAndJson) {
    TempDir dir;
    placeFixture(dir, "sample.mbm", plakt::samples::fileStoreSample());
    placeFixture(dir, "sample-rom.mbm", plakt::samples::romSample());

    // Default zone is UTC. A clean listing writes nothing to standard error.
    const auto text = runCli({"list", "sample.mbm"}, dir.path);
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, kSampleListing);
    EXPECT_EQ(text.err, "");

    const auto json = runCli({"list", "sample-rom.mbm", "--json"}, dir.path);
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out, romSampleJson("sample-rom.mbm", "2023-11-14T22:13:20+00:00"));

    // Local time, with the zone's offset: EST5 is five hours behind UTC.
    const auto eastern = runCli({"list", "sample-rom.mbm", "--json"}, dir.path, "EST5");
    EXPECT_EQ(eastern.out, romSampleJson("sample-rom.mbm", "2023-11-14T17:13:20-05:00"));
    // In POSIX TZ syntax IST-5:30 is five and a half hours ahead. So 22:13:20 becomes 03:43:20 and
    // the date rolls over to the 15th.
    const auto india = runCli({"list", "sample-rom.mbm", "--json"}, dir.path, "IST-5:30");
    EXPECT_EQ(india.out, romSampleJson("sample-rom.mbm", "2023-11-15T03:43:20+05:30"));
}

TEST(CliList, JsonNamesEachFileWithItsErrors) {
    TempDir dir;
    placeFixture(dir, "damaged.mbm", fileWithDamagedBitmapOne());
    plakt::testing::writeFileBytes(dir.file("notes.mbm"), Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    // A listing goes on past bad files but still exits 1 when any file reported an error.
    const auto run = runCli({"list", "--json", "damaged.mbm", "notes.mbm"}, dir.path);
    EXPECT_EQ(run.status, 1);
    const std::string lines = run.out;
    // Searched for rather than compared whole, because the member lines of damaged.mbm come first.
    EXPECT_NE(lines.find("{\"kind\":\"file\",\"path\":\"damaged.mbm\",\"layout\":\"file-store\",\"count\":3,"
                         "\"errors\":[\"bitmap 1 damaged\"]}\n"),
              std::string::npos)
        << lines;
    // A file that is not MBM gets a null layout and count 0. Its error quotes the first six bytes
    // in hex.
    EXPECT_NE(lines.find("{\"kind\":\"file\",\"path\":\"notes.mbm\",\"layout\":null,\"count\":0,"
                         "\"errors\":[\"not an MBM file (it starts with 68 65 6c 6c 6f 0a)\"]}\n"),
              std::string::npos)
        << lines;
    // damaged.mbm has three bitmaps with bitmap 1 unreadable, so it gives two member lines.
    // notes.mbm gives none. Each file adds one file line.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4) << "two members and two files";
    // Standard error repeats each file's errors, prefixed with the program name and the path, in
    // argument order.
    EXPECT_EQ(run.err, "plakt-cli: damaged.mbm: bitmap 1 damaged\n"
                       "plakt-cli: notes.mbm: not an MBM file (it starts with 68 65 6c 6c 6f 0a)\n");
}

TEST(CliList, JsonPathsAreUtf8WithEverythingElseEscaped) {
    const struct {
        const char* file;
        const char* json;
    } cases[] = {
        {"quote\"back\\slash.mbm", "quote\\\"back\\\\slash.mbm"},
        {"\xc5\x9ch\xc3\xabll \xe6\x97\xa5\xe6\x9c\xac.mbm", "\xc5\x9ch\xc3\xabll \xe6\x97\xa5\xe6\x9c\xac.mbm"},
        {"not-utf8-\xff\xc3.mbm", "not-utf8-\\u00ff\\u00c3.mbm"},
        {"tab\there.mbm", "tab\\u0009here.mbm"},
        {"del\x7f.mbm", "del\\u007f.mbm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        TempDir dir;
        placeFixture(dir, c.file, plakt::samples::romSample());
        const auto run = runCli({"list", "--json", c.file}, dir.path);
        EXPECT_EQ(run.status, 0) << run.err;
        // The file line is the last object, found by the last '{'. This works because none of
        // these names contain '{'.
        const std::string fileLine = run.out.substr(run.out.rfind('{'));
        EXPECT_EQ(fileLine, std::string("{\"kind\":\"file\",\"path\":\"") + c.json +
                                "\",\"layout\":\"rom-image\",\"count\":6,\"errors\":[]}\n");
    }
}

// Each extracted member must match, byte for byte, the image the module itself produces for that
// position.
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
        // With -o, members are written into out/ and named by position, as 0.bmp, 1.bmp and so on.
        const auto run = runCli({"extract", mbm, "-o", "out"}, dir.path);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "") << "no progress bar when standard error is not a terminal";
        // The summary goes to standard output, with the member count taken from the fixture table.
        EXPECT_EQ(run.out, "1 file: " + std::to_string(f.members) + " members written, 0 skipped, 0 failed\n");
        // Exactly one file per member and nothing else in the output folder.
        EXPECT_EQ(filesIn(dir.file("out")).size(), static_cast<size_t>(f.members));
        for (int32_t i = 0; i < f.members; ++i) {
            const Bytes written = plakt::testing::readFileBytes(dir.file("out/" + std::to_string(i) + ".bmp"));
            EXPECT_FALSE(written.empty());
            EXPECT_TRUE(written == moduleImage(mbm, i)) << "member " << i;
        }
    }
}

// -m takes positions, member names with .bmp (case ignored) or .png, closed ranges and open
// ranges. Duplicates and overlaps write each member once. For example, "4,2.BMP,4.bmp" writes only
// 2.bmp and 4.bmp, and "4-" in this six-member file means 4 and 5.
TEST(CliExtract, MembersChosenByListsAndRanges) {
    const struct {
        const char* members;
        std::vector<std::string> files;
    } cases[] = {
        {"4,2.BMP,4.bmp", {"2.bmp", "4.bmp"}},
        {"0,3-5", {"0.bmp", "3.bmp", "4.bmp", "5.bmp"}},
        {"4-", {"4.bmp", "5.bmp"}},
        {"1-2,2-3", {"1.bmp", "2.bmp", "3.bmp"}},
        {"3.png", {"3.bmp"}},
        {"0-0", {"0.bmp"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        TempDir dir;
        placeFixture(dir, "sample.mbm", plakt::samples::fileStoreSample());
        const auto run = runCli({"extract", "sample.mbm", "-m", c.members, "-o", "out"}, dir.path);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // filesIn sorts, so the order in which members were asked for does not matter.
        EXPECT_EQ(filesIn(dir.file("out")), c.files);
    }
}

// With no -o, members go into the current folder, which is why the error names ./1.bmp.
TEST(CliExtract, NeverOverwritesWithoutForceAndSkipsWithN) {
    TempDir dir;
    const std::string mbm = placeFixture(dir, "sample.mbm", plakt::samples::fileStoreSample());
    const Bytes mine = {'m', 'i', 'n', 'e'};
    plakt::testing::writeFileBytes(dir.file("1.bmp"), mine);

    const auto refused = runCli({"extract", "sample.mbm", "-m", "0,1"}, dir.path);
    // One refused member is enough for exit status 1, even though member 0 was still written.
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "plakt-cli: ./1.bmp: exists (use --force to replace it, -n to keep it)\n");
    EXPECT_EQ(refused.out, "1 file: 1 member written, 0 skipped, 1 failed\n");
    EXPECT_TRUE(plakt::testing::readFileBytes(dir.file("1.bmp")) == mine);
    EXPECT_TRUE(plakt::testing::readFileBytes(dir.file("0.bmp")) == moduleImage(mbm, 0)) << "others still written";

    // By now 0.bmp and 1.bmp both exist, so of 0-2 only 2.bmp is written and the other two count
    // as skipped. With nothing failed, the status is 0.
    const auto kept = runCli({"extract", "sample.mbm", "-m", "0-2", "-n"}, dir.path);
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(kept.err, "");
    EXPECT_EQ(kept.out, "1 file: 1 member written, 2 skipped, 0 failed\n");
    EXPECT_TRUE(plakt::testing::readFileBytes(dir.file("1.bmp")) == mine);

    // --force replaces both the user's 1.bmp and the 0.bmp written earlier.
    const auto forced = runCli({"extract", "sample.mbm", "-m", "0,1", "--force"}, dir.path);
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_TRUE(plakt::testing::readFileBytes(dir.file("1.bmp")) == moduleImage(mbm, 1));
}

// Every usage mistake exits 2 with one line on standard error, and that line points to the
// matching help. The last case shows that -fn is read as -f plus -n, which contradict each other.
// The ../0.bmp case shows that a member name containing a folder part is rejected.
TEST(CliUsage, MistakesGiveOneLineAndAHint) {
    TempDir dir;
    placeFixture(dir, "sample.mbm", plakt::samples::fileStoreSample());
    const struct {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{}, "no command given (see 'plakt-cli --help')"},
        {{"unpack", "sample.mbm"}, "unknown command unpack (see 'plakt-cli --help')"},
        {{"help", "unpack"}, "help takes one command name, list or extract (see 'plakt-cli --help')"},
        {{"list"}, "no MBM file or folder given (see 'plakt-cli list --help')"},
        {{"list", "sample.mbm", "--force"}, "--force is not an option of list (see 'plakt-cli list --help')"},
        {{"list", "-x", "sample.mbm"}, "unknown option -x (see 'plakt-cli list --help')"},
        {{"extract", "sample.mbm", "-o"}, "-o needs a value (see 'plakt-cli extract --help')"},
        {{"extract", "sample.mbm", "--bogus"}, "unknown option --bogus (see 'plakt-cli extract --help')"},
        {{"extract", "sample.mbm", "--png=yes"}, "--png takes no value (see 'plakt-cli extract --help')"},
        {{"extract", "sample.mbm", "-m", "5-3"}, "the range '5-3' runs backwards (see 'plakt-cli extract --help')"},
        {{"extract", "sample.mbm", "-m", "first"},
         "'first' is not a member number (members are 0, 1, ... or 0.bmp, 1.bmp, ...) "
         "(see 'plakt-cli extract --help')"},
        {{"extract", "sample.mbm", "-m", "../0.bmp"},
         "'../0.bmp' is not a member number (members are 0, 1, ... or 0.bmp, 1.bmp, ...) "
         "(see 'plakt-cli extract --help')"},
        {{"extract", "sample.mbm", "-m", "2-x"},
         "'2-x' is not a range of members (such as 3-5, or 3- for 3 to the last) (see 'plakt-cli extract --help')"},
        {{"extract", "sample.mbm", "-j", "0"},
         "-j takes a number of threads from 1 to 256 (see 'plakt-cli extract --help')"},
        {{"extract", "-fn", "sample.mbm"},
         "--force and --skip-existing contradict each other (see 'plakt-cli extract --help')"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        // All cases run in the same folder, so the check after the loop covers every one of them.
        const auto run = runCli(c.args, dir.path);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, std::string("plakt-cli: ") + c.err + "\n");
        EXPECT_EQ(run.out, "");
    }
    // Only the fixture is left, so no case created an output folder or file.
    EXPECT_EQ(filesIn(dir.path), (std::vector<std::string>{"sample.mbm"})) << "nothing written on bad usage";
}

TEST(CliUsage, VersionAndHelpForEachCommand) {
    TempDir dir;
    const auto version = runCli({"--version"}, dir.path);
    EXPECT_EQ(version.status, 0);
    // The version text comes from the PLAKT_VERSION macro, so it changes with the build.
    EXPECT_EQ(version.out, std::string("plakt-cli ") + PLAKT_VERSION + "\n");
    EXPECT_EQ(version.err, "");

    const struct {
        std::vector<std::string> args;
        const char* firstLine;
    } cases[] = {
        {{"--help"}, "usage: plakt-cli list [OPTIONS] FILE|FOLDER..."},
        {{"help"}, "usage: plakt-cli list [OPTIONS] FILE|FOLDER..."},
        {{"-h"}, "usage: plakt-cli list [OPTIONS] FILE|FOLDER..."},
        {{"list", "--help"}, "usage: plakt-cli list [OPTIONS] FILE|FOLDER..."},
        {{"help", "list"}, "usage: plakt-cli list [OPTIONS] FILE|FOLDER..."},
        {{"extract", "-h"}, "usage: plakt-cli extract [OPTIONS] FILE|FOLDER..."},
        {{"extract", "missing.mbm", "--help"}, "usage: plakt-cli extract [OPTIONS] FILE|FOLDER..."},
        {{"help", "extract"}, "usage: plakt-cli extract [OPTIONS] FILE|FOLDER..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : std::string()));
        const auto run = runCli(c.args, dir.path);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        // Only the first line is compared, up to the first newline.
        EXPECT_EQ(run.out.substr(0, run.out.find('\n')), c.firstLine);
    }
    // Each command's help names its own options only.
    const auto list = runCli({"list", "--help"}, dir.path);
    EXPECT_NE(list.out.find("--json"), std::string::npos);
    EXPECT_EQ(list.out.find("--masks"), std::string::npos);
    const auto extract = runCli({"extract", "--help"}, dir.path);
    EXPECT_NE(extract.out.find("--masks"), std::string::npos);
    EXPECT_EQ(extract.out.find("--json"), std::string::npos);
}

// plakt-cli reads through the library it is built with: there is no module
// to load or to point at.
TEST(CliExitStatus, FailuresOfMembersAndUsage) {
    TempDir dir;
    // Member failures exit 1, while an unknown option is still a usage error and exits 2.
    placeFixture(dir, "sample.mbm", plakt::samples::fileStoreSample());
    const struct {
        std::vector<std::string> args;
        int status;
        const char* err;
    } cases[] = {
        {{"extract", "sample.mbm", "-m", "9", "-o", "b"}, 1, "plakt-cli: sample.mbm: no member 9 (the file holds 6 bitmaps)\n"},
        {{"extract", "sample.mbm", "-m", "4-8", "-o", "c"}, 1,
         "plakt-cli: sample.mbm: no members 6 to 8 (the file holds 6 bitmaps)\n"},
        {{"extract", "sample.mbm", "4"}, 1,
         "plakt-cli: 4: No such file or directory (members are chosen with -m 4)\n"},
        {{"list", "sample.mbm", "--module", "libplakt.so"}, 2,
         "plakt-cli: unknown option --module (see 'plakt-cli list --help')\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const auto run = runCli(c.args, dir.path);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
    }
}

// bitmap 1 of three is damaged, so extraction writes 0 and 2, counts one failure and exits 1.
TEST(CliDamagedFile, NamesTheBitmapAndExtractsTheOthers) {
    TempDir dir;
    const std::string mbm = placeFixture(dir, "damaged.mbm", fileWithDamagedBitmapOne());

    const auto extract = runCli({"extract", mbm, "-o", "out"}, dir.path);
    EXPECT_EQ(extract.status, 1);
    EXPECT_EQ(extract.err, "plakt-cli: " + mbm + ": bitmap 1 damaged\n");
    EXPECT_EQ(extract.out, "1 file: 2 members written, 0 skipped, 1 failed\n");
    EXPECT_EQ(filesIn(dir.file("out")), (std::vector<std::string>{"0.bmp", "2.bmp"}));
    EXPECT_TRUE(plakt::testing::readFileBytes(dir.file("out/2.bmp")) == moduleImage(mbm, 2));

    // When only the damaged member is asked for, nothing succeeds and the output folder is never
    // made.
    const auto named = runCli({"extract", mbm, "-m", "1", "-o", "named"}, dir.path);
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.err, "plakt-cli: " + mbm + ": bitmap 1 damaged\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("named"))) << "no folder for nothing";

    const auto list = runCli({"list", mbm}, dir.path);
    EXPECT_EQ(list.status, 1);
    EXPECT_EQ(list.err, "plakt-cli: " + mbm + ": bitmap 1 damaged\n");
    // Searching with a leading newline skips the header line and matches only the start of a
    // member row.
    EXPECT_NE(list.out.find("\n0.bmp "), std::string::npos);
    EXPECT_EQ(list.out.find("\n1.bmp "), std::string::npos);
    EXPECT_NE(list.out.find("\n2.bmp "), std::string::npos);
}

TEST(CliDamagedFile, DirectoryClaimingMoreBitmapsThanTheFileHolds) {
    // Bytes 4 to 7 are overwritten with a little-endian count. 0x7FFFFF00 is 2147483392, the
    // number the message quotes.
    Bytes bytes = plakt::testing::writeRomImage({plakt::testing::makeBitmap(4, 4, 8, 0)});
    bytes[4] = 0x00;  // the count: 0x7FFFFF00 bitmaps
    bytes[5] = 0xFF;
    bytes[6] = 0xFF;
    bytes[7] = 0x7F;
    TempDir dir;
    const std::string mbm = placeFixture(dir, "claims-many.mbm", bytes);
    const std::string cutShort = "plakt-cli: " + mbm + ": the directory claims 2147483392 bitmaps, and the file " +
                                 "holds entries for 22 of them (it is cut short)\n";
    const std::string expected = cutShort +
                                 "plakt-cli: " + mbm + ": bitmaps 1 to 21 damaged\n";
    const auto run = runCli({"extract", mbm}, dir.path);
    EXPECT_EQ(run.status, 1);
    // The count's own bytes onward read as directory entries that lead nowhere.
    EXPECT_EQ(run.err, expected);
    // Only bitmap 0 is real. With no -o it lands in the current folder beside the input.
    EXPECT_EQ(filesIn(dir.path), (std::vector<std::string>{"0.bmp", "claims-many.mbm"}));

    // Ranges reaching past the entries: one line for the directory, however many.
    const auto open = runCli({"extract", mbm, "-m", "1-", "-o", "open"}, dir.path);
    EXPECT_EQ(open.err, expected);
    // 20-30 gives "bitmaps 20 to 21 damaged", and 22 to 30 fall under the cut-short line.
    // 2147483391 is the last claimed position, so only 2147483392 up to INT32_MAX (2147483647)
    // exceed the claimed count. The lines come in the order cut-short, missing members, then
    // damaged.
    const auto closed = runCli({"extract", mbm, "-m", "20-30,2147483391-2147483647", "-o", "closed"}, dir.path);
    EXPECT_EQ(closed.err, cutShort + "plakt-cli: " + mbm + ": no members 2147483392 to 2147483647 (the file holds " +
                              "2147483392 bitmaps)\n" +
                              "plakt-cli: " + mbm + ": bitmaps 20 to 21 damaged\n");
}

// Each unreadable input fails list and extract alike, exits 1 and gives one plain message.
// folder.mbm is an empty directory, so it is searched as a folder, not read as a file.
TEST(CliUnreadableFile, SaysWhatIsWrongInWords) {
    TempDir dir;
    plakt::testing::writeFileBytes(dir.file("notes.mbm"), Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    plakt::testing::writeFileBytes(dir.file("empty.mbm"), Bytes{});
    plakt::testing::writeFileBytes(dir.file("short.mbm"), Bytes{0x37, 0x00, 0x00, 0x10, 0x42, 0x00});
    plakt::testing::writeFileBytes(dir.file("no-bitmaps.mbm"), plakt::testing::writeFileStore({}));
    std::filesystem::create_directory(dir.file("folder.mbm"));
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"missing.mbm", "missing.mbm: No such file or directory"},
        {"notes.mbm", "notes.mbm: not an MBM file (it starts with 68 65 6c 6c 6f 0a)"},
        {"empty.mbm", "empty.mbm: empty file, not an MBM file"},
        {"short.mbm", "short.mbm: file too short (6 bytes)"},
        {"no-bitmaps.mbm", "no-bitmaps.mbm: holds no bitmaps"},
        {"folder.mbm", "folder.mbm: no .mbm or .aif files in this folder (-r searches subfolders)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto list = runCli({"list", c.file}, dir.path);
        EXPECT_EQ(list.status, 1);
        EXPECT_EQ(list.err, std::string("plakt-cli: ") + c.message + "\n");
        const auto extract = runCli({"extract", c.file, "-o", "out"}, dir.path);
        EXPECT_EQ(extract.status, 1);
        EXPECT_EQ(extract.err, std::string("plakt-cli: ") + c.message + "\n");
        // The folder is shared across cases, so this also confirms that no earlier case left out
        // behind.
        EXPECT_FALSE(std::filesystem::exists(dir.file("out"))) << "nothing created for an input that fails";
    }
}

#ifdef PLAKT_HAVE_PNG
TEST(CliExtractPng, PixelsEqualTheModulesBmp) {
    TempDir dir;
    // The ROM sample's bitmap 3 carries alpha and is read through the core;
    // every other member is converted from the module's own image. Its alpha
    // is opaque everywhere, so the smallest PNG that holds it has none.
    const std::string mbm = placeFixture(dir, "sample-rom.mbm", plakt::samples::romSample());
    const auto run = runCli({"extract", mbm, "--png", "-o", "png"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    for (int32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const Bytes bmp = moduleImage(mbm, i);
        // 54 bytes is the 14-byte BMP file header plus the 40-byte info header. Width sits at
        // offsets 18 and 19 and height at 22 and 23, and only their low two bytes are read here.
        ASSERT_GE(bmp.size(), 54u);
        PngPixels png;
        ASSERT_TRUE(readPng(dir.file("png/" + std::to_string(i) + ".png"), png));
        ASSERT_EQ(png.width, static_cast<uint32_t>(bmp[18] | (bmp[19] << 8)));
        ASSERT_EQ(png.height, static_cast<uint32_t>(bmp[22] | (bmp[23] << 8)));
        EXPECT_FALSE(png.hasAlpha);
        size_t mismatches = 0;
        for (uint32_t y = 0; y < png.height; ++y)
            for (uint32_t x = 0; x < png.width; ++x) {
                // The PNG rows hold four bytes per pixel, RGBA. Only the first three are compared
                // with the BMP pixel.
                const uint8_t* p = &png.rgba[(y * png.width + x) * 4];
                // Mismatches are counted instead of asserted one by one, so a bad image gives one
                // failure, not thousands.
                mismatches += std::vector<uint8_t>(p, p + 3) != bmpPixel(bmp, x, y) ? 1 : 0;
            }
        EXPECT_EQ(mismatches, 0u);
    }
}
#endif

}  // namespace
