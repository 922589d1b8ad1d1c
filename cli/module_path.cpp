/*
 * Finds the module's file for the command line. It locates the running executable's folder, builds
 * candidate paths from that folder and the default module name, and takes the first one that
 * exists. The same candidate list gives the hint shown when none is found. A path given explicitly
 * is made to name a file directly.
 */
#include "cli/module_path.h"

#include "loader/loaded_module.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <limits.h>
#include <unistd.h>
#endif

namespace plakt::cli {

namespace {

std::string executablePath(const char* argv0) {
#ifdef _WIN32
    char buffer[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    // GetModuleFileNameA fills the whole buffer when it cuts a path short, so a length of MAX_PATH
    // falls through to argv0.
    if (length > 0 && length < MAX_PATH) return std::string(buffer, length);
#else
    // The real file, through any symbolic link the program was started by, so
    // that the installation's library folder is found from its bin folder.
    char buffer[PATH_MAX];
    // readlink adds no terminating zero, and a result that fills the buffer may be cut short, so
    // only shorter results are taken.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length > 0 && static_cast<size_t>(length) < sizeof buffer) return std::string(buffer, static_cast<size_t>(length));
#endif
    // A null argv0 leaves an empty path, which the folder lookup turns into ".".
    return argv0 != nullptr ? argv0 : "";
}

std::string executableFolder(const char* argv0) {
    const std::string exe = executablePath(argv0);
    const std::string::size_type slash = exe.find_last_of("/\\");
    // Both separators are looked for. With neither present, "." stands for the current folder, so
    // argv0 "plakt-cli" gives ".".
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

bool fileExists(const std::string& path) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
#else
    // access with F_OK accepts a folder as well, unlike the Windows branch, which refuses
    // directories.
    return access(path.c_str(), F_OK) == 0;
#endif
}

}  // namespace

std::vector<std::string> defaultModuleCandidates(const char* argv0) {
    const std::string folder = executableFolder(argv0);
    const std::string name = host::defaultModuleName();
    std::vector<std::string> candidates{folder + "/" + name};
#ifdef PLAKT_INSTALL_LIBDIR_FROM_BINDIR
    // Compiled in from the install layout, e.g. "../lib" or
    // "../lib/x86_64-linux-gnu": relative, so the installed tree can move.
    candidates.push_back(folder + "/" PLAKT_INSTALL_LIBDIR_FROM_BINDIR "/" + name);
#endif
    return candidates;
}

std::string defaultModulePath(const char* argv0) {
    const std::vector<std::string> candidates = defaultModuleCandidates(argv0);
    for (const std::string& candidate : candidates) {
        if (fileExists(candidate)) return candidate;
    }
    // The list always holds at least the executable-folder entry, so front() is defined.
    return candidates.front();
}

std::string moduleSearchHint(const char* argv0) {
    const std::vector<std::string> candidates = defaultModuleCandidates(argv0);
    std::string places;
    for (size_t i = 0; i < candidates.size(); ++i) {
        // The places are joined with commas, with " and " before the last: three give "a, b and
        // c", and one gives just "a".
        places += (i == 0 ? "" : i + 1 == candidates.size() ? " and " : ", ") + candidates[i];
    }
    return std::string("the module ") + host::defaultModuleName() + " was looked for in " + places +
           "; give its path with --module PATH";
}

std::string explicitModulePath(const std::string& path) {
#ifdef _WIN32
    return path;
#else
    // A path holding any slash is used as it stands, so "lib/m.so" stays while "m.so" becomes
    // "./m.so".
    return path.find('/') == std::string::npos ? "./" + path : path;
#endif
}

}  // namespace plakt::cli
