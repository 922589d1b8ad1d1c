// Outputs that never tear: every file through a temporary one, stale
// temporaries of killed runs removed, a failing output folder stopping the
// run with one line in the system's words, nothing created for failed inputs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "samples/sample_recipe.h"
#include "tests/cli/cli_fixtures.h"

namespace {

using namespace plakt::cli_test;
using plakt::testing::Bytes;
using Files = std::vector<std::string>;

// The number of a process that has finished.
pid_t finishedProcess() {
    // The child exits at once and is reaped, so its pid belongs to a process that has finished.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

bool anyTemporary(const std::string& dir) {
    for (const std::string& name : filesIn(dir))
        if (name.find(".plakt-tmp") != std::string::npos) return true;
    return false;
}

TEST(CliOutput, StaleTemporariesOfFinishedRunsGo) {
    TempDir dir;
    placeFixture(dir, "sample.mbm", plakt::samples::fileStoreSample());
    // A temporary named with a finished process's pid must be removed as stale. One named with
    // this test's own running pid must be left alone.
    const std::string dead = ".0.bmp." + std::to_string(finishedProcess()) + ".plakt-tmp";
    const std::string live = ".1.bmp." + std::to_string(getpid()) + ".plakt-tmp";
    placeFixture(dir, "out/" + dead, Bytes{'h', 'a', 'l', 'f'});
    placeFixture(dir, "out/" + live, Bytes{'b', 'u', 's', 'y'});
    // A hidden file without the marker must survive the cleanup.
    placeFixture(dir, "out/.notes", Bytes{'m', 'i', 'n', 'e'});

    const auto run = runCli({"extract", "sample.mbm", "-o", "out", "-m", "0,1"}, dir.path);
    EXPECT_EQ(run.status, 0) << run.err;
    // The running process's file stays: another run may be writing it.
    EXPECT_EQ(filesIn(dir.file("out")), (Files{".1.bmp." + std::to_string(getpid()) + ".plakt-tmp", ".notes", "0.bmp", "1.bmp"}));
}

TEST(CliOutput, AKilledRunLeavesNoFileHalfWrittenAndTheNextRunCleansUp) {
    TempDir dir;
    const std::string mbm = placeFixture(dir, "sample.mbm", plakt::samples::fileStoreSample());
    // A file size limit of 2 KiB: the system kills the program (SIGXFSZ) in
    // the middle of writing the first image, 2358 bytes.
    const auto killed = runCli({"extract", "sample.mbm", "-o", "out", "-j", "1"}, dir.path, "UTC", false, "ulimit -f 2;");
    // (Where the signal is ignored, the write fails instead, and the file with it.)
    EXPECT_NE(killed.status, 0);
    // The killed run may leave only the temporary of image 0, never a complete-looking 0.bmp.
    for (const std::string& name : filesIn(dir.file("out")))
        EXPECT_EQ(name.rfind(".0.bmp.", 0), 0u) << name << ": only the temporary file of the image being written";

    // The next run finds the killed process gone, removes its temporary and writes all six images,
    // matching the module byte for byte.
    const auto next = runCli({"extract", "sample.mbm", "-o", "out"}, dir.path);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(filesIn(dir.file("out")), (Files{"0.bmp", "1.bmp", "2.bmp", "3.bmp", "4.bmp", "5.bmp"}));
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(plakt::testing::readFileBytes(dir.file("out/" + std::to_string(i) + ".bmp")) == moduleImage(mbm, i));
}

TEST(CliOutput, AFolderInTheWayFailsThatMemberOnly) {
    TempDir dir;
    const std::string mbm = placeFixture(dir, "sample.mbm", plakt::samples::fileStoreSample());
    // A folder takes the place of member 0's output name, so even --force cannot replace it.
    std::filesystem::create_directories(dir.file("out/0.bmp"));
    const auto run = runCli({"extract", "sample.mbm", "-o", "out", "-m", "0,1", "--force"}, dir.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "plakt-cli: out/0.bmp: a folder of that name is in the way\n");
    // Only member 0 fails; member 1 is written, and no temporary is left behind.
    EXPECT_EQ(run.out, "1 file: 1 member written, 0 skipped, 1 failed\n");
    EXPECT_TRUE(plakt::testing::readFileBytes(dir.file("out/1.bmp")) == moduleImage(mbm, 1));
    EXPECT_FALSE(anyTemporary(dir.file("out")));
}

TEST(CliOutput, AnOutputFolderThatCannotBeMadeStopsWithOneLine) {
    TempDir dir;
    placeFixture(dir, "a.mbm", plakt::samples::fileStoreSample());
    placeFixture(dir, "b.mbm", plakt::samples::romSample());
    placeFixture(dir, "blocker", Bytes{'x'});
    const struct {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"extract", "a.mbm", "-o", "blocker"}, "plakt-cli: blocker: cannot create the folder: a file of that name is in the way\n"},
        {{"extract", "a.mbm", "b.mbm", "-o", "blocker", "-j", "1"},
         "plakt-cli: blocker/a: cannot create the folder: Not a directory\n"},
        {{"extract", "a.mbm", "b.mbm", "-o", "blocker/deeper", "-j", "4"},
         "plakt-cli: blocker/deeper/a: cannot create the folder: Not a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[c.args.size() - 1]);
        const auto run = runCli(c.args, dir.path);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "1 file: 0 members written, 0 skipped, 0 failed, stopped\n");
    }
    // No failing case created anything beside the fixtures.
    EXPECT_EQ(filesIn(dir.path), (Files{"a.mbm", "b.mbm", "blocker"}));
}

TEST(CliOutput, NothingIsCreatedForAnInputThatFails) {
    TempDir dir;
    placeFixture(dir, "damaged.mbm", plakt::testing::writeFileStore({plakt::testing::makeBitmap(4, 4, 8, 0, 1)}));
    Bytes bytes = plakt::testing::readFileBytes(dir.file("damaged.mbm"));
    // Dropping the last 30 bytes leaves an input the reader reports as cut short.
    bytes.resize(bytes.size() - 30);  // the directory and the end of the data gone
    plakt::testing::writeFileBytes(dir.file("damaged.mbm"), bytes);
    const auto run = runCli({"extract", "missing.mbm", "damaged.mbm", "-o", "out/deeper"}, dir.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "plakt-cli: missing.mbm: No such file or directory\n"
                       "plakt-cli: damaged.mbm: the file is cut short\n");
    EXPECT_EQ(run.out, "2 files (2 unreadable): 0 members written, 0 skipped, 0 failed\n");
    // Neither failing input caused out/deeper to be made.
    EXPECT_EQ(filesIn(dir.path), (Files{"damaged.mbm"}));
}

// Root is granted every permission: as root the program runs as nobody.
class CliPermissions : public ::testing::Test {
protected:
    void SetUp() override {
        if (!permissionsApply()) GTEST_SKIP() << "running as root without setpriv: file permissions do not apply";
    }
};

TEST_F(CliPermissions, TheSystemsReasonsInOneLine) {
    TempDir dir;
    chmod(dir.path.c_str(), 0755);
    placeFixture(dir, "a.mbm", plakt::samples::fileStoreSample());
    placeFixture(dir, "b.mbm", plakt::samples::romSample());
    placeFixture(dir, "secret.mbm", plakt::samples::romSample());
    // With no permissions at all, the file cannot even be read for list.
    chmod(dir.file("secret.mbm").c_str(), 0);
    std::filesystem::create_directories(dir.file("locked"));
    // A folder that can be read and entered but not written into.
    chmod(dir.file("locked").c_str(), 0555);
    const struct {
        std::vector<std::string> args;
        const char* err;
        const char* out;
    } cases[] = {
        {{"list", "secret.mbm"}, "plakt-cli: secret.mbm: Permission denied\n", ""},
        {{"extract", "a.mbm", "-o", "locked/out"}, "plakt-cli: locked/out: cannot create the folder: Permission denied\n",
         "1 file: 0 members written, 0 skipped, 0 failed, stopped\n"},
        // One line for the folder, not one per member or per file.
        {{"extract", "a.mbm", "-o", "locked"}, "plakt-cli: locked: cannot write: Permission denied\n",
         "1 file: 0 members written, 0 skipped, 0 failed, stopped\n"},
        {{"extract", "a.mbm", "b.mbm", "-o", "locked", "-j", "1"},
         "plakt-cli: locked/a: cannot create the folder: Permission denied\n",
         "1 file: 0 members written, 0 skipped, 0 failed, stopped\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const auto run = runCli(c.args, dir.path, "UTC", true);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, c.out);
    }
    // No case wrote anything into the locked folder.
    EXPECT_TRUE(filesIn(dir.file("locked")).empty());
    chmod(dir.file("locked").c_str(), 0755);
}

}  // namespace
