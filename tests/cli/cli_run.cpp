/*
 * Runs the built plakt-cli through the shell as a child process and gathers what it left behind.
 * runCli joins quoted pieces into one command line and sends standard output and error into files
 * inside its own TempDir. It reads those files back before that TempDir removes itself. filesIn
 * and treeOf let tests compare a folder's contents afterwards.
 */
#include "tests/cli/cli_run.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace plakt::cli_test {

namespace {

// Wraps text in single quotes for the shell. Each embedded quote becomes '\'' (close, escaped
// quote, reopen), so it's turns into 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Reads a whole file as bytes. A file that cannot be opened gives an empty string, not an error.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

bool permissionsApply() { return geteuid() != 0 || access("/usr/bin/setpriv", X_OK) == 0; }

RunResult runCli(const std::vector<std::string>& args, const std::string& cwd, const std::string& tz,
                 bool asNobody, const std::string& shellFirst) {
    TempDir capture;
    // setpriv is only needed when running as root. Otherwise the prefix is empty and asNobody has
    // no effect.
    const std::string user = asNobody && geteuid() == 0 ? "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    std::string command =
        "cd " + quoted(cwd) + " && " + shellFirst + " TZ=" + quoted(tz) + " " + user + quoted(PLAKT_CLI_PATH);
    for (const std::string& arg : args) command += " " + quoted(arg);
    command += " >" + quoted(capture.file("out")) + " 2>" + quoted(capture.file("err")) + " </dev/null";
    const int raw = std::system(command.c_str());
    RunResult result;
    // -1 covers both a failed system call and a child ended by a signal.
    result.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    result.out = slurp(capture.file("out"));
    result.err = slurp(capture.file("err"));
    return result;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "plakt-cli-XXXXXX").string();
    // mkdtemp fills in the X's in place. If it fails, path stays empty and the destructor removes
    // nothing.
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
}

TempDir::~TempDir() {
    std::error_code error;
    if (!path.empty()) std::filesystem::remove_all(path, error);
}

void setModificationTime(const std::string& path, long long seconds) {
    utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
    utime(path.c_str(), &times);
}

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
        names.push_back(entry.path().filename().string());
    // Sorted so that tests can compare against a fixed list. A missing folder gives an empty list,
    // because the error code ends the iteration.
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, std::vector<uint8_t>> treeOf(const std::string& dir) {
    std::map<std::string, std::vector<uint8_t>> tree;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, error)) {
        if (!entry.is_regular_file()) continue;
        const std::string bytes = slurp(entry.path().string());
        tree[std::filesystem::relative(entry.path(), dir).string()] = std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    return tree;
}

}  // namespace plakt::cli_test
