// plakt-cli on many files at once: folders searched for *.mbm, a folder of
// outputs per file, the summary, -q and -n, and -j giving the same result as
// one thread.
#include <gtest/gtest.h>

#include <filesystem>

#include "samples/sample_recipe.h"
#include "tests/cli/cli_fixtures.h"

namespace {

using namespace plakt::cli_test;
using plakt::testing::Bytes;
using Files = std::vector<std::string>;

// in/a.mbm, in/B.MBM, in/notes.txt, in/a.mbm.bak, in/sub/c.Mbm (bitmap 1
// damaged), in/sub/deeper/d.mbm.
void placeTree(const TempDir& dir) {
    // Only names ending in .mbm, in any case, are picked up: notes.txt and a.mbm.bak sit beside
    // them so that a folder search is seen to pass them over.
    placeFixture(dir, "in/a.mbm", plakt::samples::fileStoreSample());
    placeFixture(dir, "in/B.MBM", plakt::samples::romSample());
    placeFixture(dir, "in/notes.txt", Bytes{'x'});
    placeFixture(dir, "in/a.mbm.bak", plakt::samples::romSample());
    // Its bitmap 1 is damaged while 0 and 2 stay readable, so one failure and two written members
    // come from this file.
    placeFixture(dir, "in/sub/c.Mbm", fileWithDamagedBitmapOne());
    placeFixture(dir, "in/sub/deeper/d.mbm",
                 plakt::testing::writeRomImage({plakt::testing::makeBitmap(3, 3, 16, 0, 3)}));
}

Files bmpNames(int count) {
    Files names;
    for (int i = 0; i < count; ++i) names.push_back(std::to_string(i) + ".bmp");
    // Sorted as strings to match how filesIn orders names: for 12 members "10.bmp" and "11.bmp"
    // come before "2.bmp"; for 6 the order is unchanged.
    std::sort(names.begin(), names.end());
    return names;
}

// Without -r only the top folder is searched: a.mbm and B.MBM, 6 members each, give 12; sub/ is
// not entered.
TEST(CliBatch, AFolderGivesAnOutputFolderPerFile) {
    TempDir dir;
    placeTree(dir);
    const auto run = runCli({"extract", "in", "-o", "out"}, dir.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "2 files: 12 members written, 0 skipped, 0 failed\n");
    // "B" sorts before "a" because upper-case letters come first in byte order.
    EXPECT_EQ(filesIn(dir.file("out")), (Files{"B", "a"}));
    EXPECT_EQ(filesIn(dir.file("out/a")), bmpNames(6));
    EXPECT_TRUE(plakt::testing::readFileBytes(dir.file("out/B/3.bmp")) == moduleImage(dir.file("in/B.MBM"), 3));
}

// With -r the two files under sub/ are added: 12 + 2 from c.Mbm + 1 from d.mbm = 15 written, and
// c's bitmap 1 counts as the one failure that makes the status 1.
TEST(CliBatch, SubfoldersWithR) {
    TempDir dir;
    placeTree(dir);
    const auto run = runCli({"extract", "-r", "in", "-o", "out"}, dir.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "plakt-cli: in/sub/c.Mbm: bitmap 1 damaged\n");
    EXPECT_EQ(run.out, "4 files: 15 members written, 0 skipped, 1 failed\n");
    EXPECT_EQ(filesIn(dir.file("out")), (Files{"B", "a", "sub"}));
    // Output folders mirror the input's subfolders, each file's folder named after the file
    // without its extension.
    EXPECT_EQ(filesIn(dir.file("out/sub")), (Files{"c", "deeper"}));
    EXPECT_EQ(filesIn(dir.file("out/sub/c")), (Files{"0.bmp", "2.bmp"}));
    EXPECT_EQ(filesIn(dir.file("out/sub/deeper/d")), (Files{"0.bmp"}));

    const auto list = runCli({"list", "-r", "in"}, dir.path);
    EXPECT_EQ(list.status, 1);
    // Tables come in the order B.MBM, a.mbm, sub/c.Mbm, sub/deeper/d.mbm, each after a blank line
    // and its path.
    EXPECT_EQ(list.out.rfind("in/B.MBM:\nname ", 0), 0u) << "each table headed by its file";
    EXPECT_NE(list.out.find("\n\nin/a.mbm:\nname "), std::string::npos);
    EXPECT_NE(list.out.find("\n\nin/sub/c.Mbm:\nname "), std::string::npos);
    EXPECT_NE(list.out.find("\n\nin/sub/deeper/d.mbm:\nname "), std::string::npos);
}

TEST(CliBatch, LayoutOfOutputFolders) {
    const struct {
        std::vector<std::string> inputs;
        std::vector<std::string> extra;
        Files top;  // what out/ holds
    } cases[] = {
        {{"in/a.mbm"}, {}, bmpNames(6)},                         // one file: flat
        {{"in/a.mbm"}, {"--subfolders"}, {"a"}},                 // unless asked
        {{"in/a.mbm", "in/B.MBM"}, {}, {"B", "a"}},              // two files
        {{"in/a.mbm", "other/A.mbm"}, {}, {"A~2", "a"}},         // names that meet, ignoring case
        {{"in/a.mbm", "./in/a.mbm"}, {}, bmpNames(6)},              // one file named twice: read once
        {{"in", "in/a.mbm"}, {}, {"B", "a"}},                     // named and in a folder named: once
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.inputs) joined += a + " ";
        SCOPED_TRACE(joined);
        TempDir dir;
        placeTree(dir);
        // other/A.mbm lies outside in/, so only the case that names it sees it.
        placeFixture(dir, "other/A.mbm", plakt::samples::romSample());
        std::vector<std::string> args = {"extract", "-o", "out"};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto run = runCli(args, dir.path);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(filesIn(dir.file("out")), c.top);
    }
}

TEST(CliBatch, QuietAndSkipExisting) {
    TempDir dir;
    placeTree(dir);
    // -q leaves standard output empty, the summary included.
    const auto first = runCli({"extract", "-q", "in", "-o", "out"}, dir.path);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, "");
    EXPECT_EQ(first.err, "");

    // -n keeps every member written by the first run: all 12 counted as skipped and the status
    // stays 0.
    const auto again = runCli({"extract", "in", "-o", "out", "-n"}, dir.path);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(again.out, "2 files: 0 members written, 12 skipped, 0 failed\n");

    // Without -n or --force an existing member is an error even under -q: one line per file, B's
    // before a's.
    const auto refused = runCli({"extract", "-q", "in", "-o", "out", "-m", "2"}, dir.path);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "plakt-cli: out/B/2.bmp: exists (use --force to replace it, -n to keep it)\n"
                           "plakt-cli: out/a/2.bmp: exists (use --force to replace it, -n to keep it)\n");

    // Neighbours that exist share a line: a second run does not give one per member.
    const auto repeated = runCli({"extract", "in", "-o", "out", "-m", "0,2-5"}, dir.path);
    // "0,2-5" asks 5 members of each of the 2 files, so 10 fail; 2 to 5 are neighbours and get one
    // line, 0 stands alone.
    EXPECT_EQ(repeated.status, 1);
    EXPECT_EQ(repeated.out, "2 files: 0 members written, 0 skipped, 10 failed\n");
    EXPECT_EQ(repeated.err, "plakt-cli: out/B/0.bmp: exists (use --force to replace it, -n to keep it)\n"
                            "plakt-cli: out/B: 2.bmp to 5.bmp exist (use --force to replace them, -n to keep them)\n"
                            "plakt-cli: out/a/0.bmp: exists (use --force to replace it, -n to keep it)\n"
                            "plakt-cli: out/a: 2.bmp to 5.bmp exist (use --force to replace them, -n to keep them)\n");
}

TEST(CliBatch, ThreadsGiveTheSameOutputAsOne) {
    TempDir dir;
    // Files of different sizes and faults, so that threads finish out of order.
    for (int i = 0; i < 12; ++i) {
        const std::string name = "in/f" + std::to_string(i) + ".mbm";
        // i = 2 and 7 are damaged files, i = 4 and 9 are not MBM at all, the other 8 are good.
        if (i % 5 == 2) {
            placeFixture(dir, name, fileWithDamagedBitmapOne());
        } else if (i % 5 == 4) {
            placeFixture(dir, name, Bytes{'n', 'o', 't', ' ', 'm', 'b', 'm'});
        } else {
            // Sides shrink from 448 (i = 0) to 8 (i = 11), so the files taking longest come first
            // and threads tend to finish out of order.
            const int32_t side = 8 + 40 * (11 - i);
            placeFixture(dir, name, plakt::testing::writeFileStore({plakt::testing::makeBitmap(side, side, 24, 0, 4, i),
                                                                    plakt::testing::makeBitmap(5, 4, 8, 1, 1, i)}));
        }
    }
    for (const char* command : {"list", "extract"}) {
        SCOPED_TRACE(command);
        const std::string name = command;
        const auto run = [&](const std::string& out, std::vector<std::string> threads) {
            std::vector<std::string> args = {name, "in"};
            // Each thread setting writes to its own folder so the trees can be compared
            // afterwards; list writes no files.
            if (name == "extract") args.insert(args.end(), {"-o", out});
            args.insert(args.end(), threads.begin(), threads.end());
            return runCli(args, dir.path);
        };
        const auto one = run("one", {"-j", "1"});
        const auto many = run("many", {"-j6"});
        // No -j at all runs on the default thread count, which must match one thread as well.
        const auto cores = run("cores", {});
        EXPECT_EQ(one.status, 1);
        EXPECT_FALSE(one.err.empty());
        // Identical output, errors and status mean results are reported in input order, not in the
        // order threads finish.
        for (const RunResult* other : {&many, &cores}) {
            EXPECT_EQ(other->status, one.status);
            EXPECT_EQ(other->out, one.out);
            EXPECT_EQ(other->err, one.err);
        }
        if (name == "extract") {
            EXPECT_EQ(treeOf(dir.file("many")), treeOf(dir.file("one")));
            EXPECT_EQ(treeOf(dir.file("cores")), treeOf(dir.file("one")));
            // 8 good files × 2 members plus 2 damaged files × their 2 readable members = 20; the
            // two non-MBM files add nothing.
            EXPECT_EQ(treeOf(dir.file("one")).size(), 8u * 2 + 2 * 2) << "two members of each good file, two of each damaged one";
        }
    }
}

}  // namespace
