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
    if (length > 0 && length < MAX_PATH) return std::string(buffer, length);
#else
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length > 0 && static_cast<size_t>(length) < sizeof buffer) return std::string(buffer, static_cast<size_t>(length));
#endif
    return argv0 != nullptr ? argv0 : "";
}

}  // namespace

std::string defaultModulePath(const char* argv0) {
    const std::string exe = executablePath(argv0);
    const std::string::size_type slash = exe.find_last_of("/\\");
    const std::string dir = slash == std::string::npos ? "." : exe.substr(0, slash);
    return dir + "/" + host::defaultModuleName();
}

std::string explicitModulePath(const std::string& path) {
#ifdef _WIN32
    return path;
#else
    return path.find('/') == std::string::npos ? "./" + path : path;
#endif
}

}  // namespace plakt::cli
