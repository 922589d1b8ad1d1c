/*
 * Creates output files so that the existence check and the creation are a single open call.
 * Without overwrite, O_EXCL makes the open fail with EEXIST when the path exists, and otherwise
 * the new descriptor is wrapped in a FILE. The folder and existence helpers use std::filesystem
 * with error codes rather than exceptions.
 */
#include "cli/output_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace plakt::cli {

CreateResult createOutputFile(const std::string& path, bool overwrite, std::FILE*& file, std::string& reason) {
    file = nullptr;
#ifdef _WIN32
    const int flags = _O_WRONLY | _O_CREAT | _O_BINARY | (overwrite ? _O_TRUNC : _O_EXCL);
    const int fd = _open(path.c_str(), flags, _S_IREAD | _S_IWRITE);
#else
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
    const int fd = open(path.c_str(), flags, 0666);
#endif
    if (fd < 0) {
        // EEXIST can only come from O_EXCL, that is without overwrite, and it is reported as
        // Exists rather than as a failure.
        if (errno == EEXIST) return CreateResult::Exists;
        reason = std::strerror(errno);
        return CreateResult::Failed;
    }
#ifdef _WIN32
    file = _fdopen(fd, "wb");
    // If the wrapping fails, the descriptor is closed here, since no FILE owns it yet.
    if (file == nullptr) _close(fd);
#else
    file = fdopen(fd, "wb");
    if (file == nullptr) close(fd);
#endif
    if (file == nullptr) {
        reason = "cannot open for writing";
        return CreateResult::Failed;
    }
    return CreateResult::Created;
}

bool ensureFolder(const std::string& dir, std::string& reason) {
    std::error_code error;
    if (std::filesystem::is_directory(dir, error)) return true;
    // create_directories returns false when it created nothing, for example when the folder
    // appeared in between, and the second check then accepts that folder.
    if (std::filesystem::create_directories(dir, error) || std::filesystem::is_directory(dir, error)) return true;
    // No error code means the path exists but is not a folder.
    reason = error ? error.message() : "not a folder";
    return false;
}

bool pathExists(const std::string& path) {
    std::error_code error;
    // A dangling link counts as existing: creating through it is refused too.
    const std::filesystem::file_type type = std::filesystem::symlink_status(path, error).type();
    return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none;
}

}  // namespace plakt::cli
