// Running the built plakt-cli from a test, and temporary folders for fixtures.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace plakt::cli_test {

struct RunResult {
    int status = -1;  // the exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs plakt-cli with `args` in the folder `cwd`, with the time zone `tz`
// (UTC unless asked: times print the same everywhere), and with standard
// error not a terminal. With `asNobody` it runs as user 65534 when the tests
// run as root (through setpriv), so that file permissions apply to it.
// `shellFirst` is run by the shell just before it (such as "ulimit -f 2;").
RunResult runCli(const std::vector<std::string>& args, const std::string& cwd, const std::string& tz = "UTC",
                 bool asNobody = false, const std::string& shellFirst = "");

// True when runCli can run plakt-cli under file permissions: not as root, or
// as root with setpriv at hand.
bool permissionsApply();

// A fresh folder under the system's temporary folder, removed with its contents.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Sets a file's modification time (seconds since 1970 UTC).
void setModificationTime(const std::string& path, long long seconds);

std::vector<std::string> filesIn(const std::string& dir);

// Every file under `dir`, by its way from `dir`, with its bytes.
std::map<std::string, std::vector<uint8_t>> treeOf(const std::string& dir);

}  // namespace plakt::cli_test
