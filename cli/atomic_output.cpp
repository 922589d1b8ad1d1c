/*
 * Writes each output through a temporary file beside the final one. writeAtomically creates that
 * file exclusively, lets the caller fill it, flushes and optionally syncs it, then renames or
 * links it into place, removing it on any failure. Temporary names carry the writer's process
 * number, so removeStaleTemporaries can delete those whose writer has ended. Errors are sorted
 * into failures of one file and failures of the whole folder, so a caller can stop writing to a
 * folder that refuses everything.
 */
#include "cli/atomic_output.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "cli/system_files.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace plakt::cli {

namespace {

const char kTemporarySuffix[] = ".plakt-tmp";

unsigned long currentProcessId() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// A process that exists but cannot be opened or signalled (access denied, EPERM) counts as
// running, so its temporaries are kept.
bool processRunning(unsigned long id) {
    if (id == currentProcessId()) return false;  // a run before this one had our number
#ifdef _WIN32
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
#else
    return kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
#endif
}

// The process number in ".NAME.PID.plakt-tmp", or false when the name is not
// one of ours.
bool temporaryOwner(const std::string& name, unsigned long& id) {
    // For example, ".a.bmp.4021.plakt-tmp" loses its suffix to give ".a.bmp.4021", and the last
    // dot yields 4021. The number must be one to ten digits.
    const size_t suffix = sizeof kTemporarySuffix - 1;
    if (name.size() < suffix + 3 || name[0] != '.' || name.compare(name.size() - suffix, suffix, kTemporarySuffix) != 0)
        return false;
    const std::string stem = name.substr(0, name.size() - suffix);
    const std::string::size_type dot = stem.rfind('.');
    if (dot == std::string::npos || dot + 1 >= stem.size() || stem.size() - dot > 11) return false;
    id = 0;
    for (size_t i = dot + 1; i < stem.size(); ++i) {
        if (stem[i] < '0' || stem[i] > '9') return false;
        id = id * 10 + static_cast<unsigned long>(stem[i] - '0');
    }
    return true;
}

// For example, "out/a.png" written by process 4021 gets "out/.a.png.4021.plakt-tmp", in the same
// folder as the final name.
std::string temporaryPathFor(const std::string& path) {
    const std::filesystem::path final = fsPath(path);
    const std::string name = "." + utf8Path(final.filename()) + "." + std::to_string(currentProcessId()) +
                             kTemporarySuffix;
    return utf8Path(final.parent_path() / fsPath(name));
}

// Errors that say the folder takes no files at all, rather than this one.
bool folderError(int error) {
    switch (error) {
        case ENOSPC:
        case EROFS:
        case EACCES:
        case EPERM:
        case ENOENT:
        case ENOTDIR:
        case EIO:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return true;
        default:
            return false;
    }
}

void removeFile(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(fsPath(path), ignored);
}

// With O_EXCL, creation fails with EEXIST when the name is taken, instead of writing into an
// existing file. If fdopen fails, the descriptor is closed and ENOMEM is reported.
std::FILE* createTemporary(const std::string& temporary, int& error) {
#ifdef _WIN32
    const std::wstring wide = fsPath(temporary).wstring();
    const int fd = _wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
#ifdef _WIN32
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) _close(fd);
#else
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) close(fd);
#endif
    if (file == nullptr) error = ENOMEM;
    return file;
}

// Flushes the file (with `toDisk`, to the disk itself, so that a system
// crash after the rename cannot leave the final name with missing data) and
// closes it.
bool finishTemporary(std::FILE* file, bool toDisk, int& error) {
    bool ok = std::fflush(file) == 0;
    if (!ok) error = errno;
#ifdef _WIN32
    if (ok && toDisk && _commit(_fileno(file)) != 0) {
        ok = false;
        error = errno;
    }
#else
    // EINVAL or EROFS from fsync means the file cannot be synced there; this is not counted as a
    // failure.
    if (ok && toDisk && fsync(fileno(file)) != 0 && errno != EINVAL && errno != EROFS) {
        ok = false;
        error = errno;
    }
#endif
    // The file is closed in every case. fclose's error is kept only if nothing failed before, so
    // the first cause is the one reported.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    return ok;
}

OutputResult commitTemporary(const std::string& temporary, const std::string& path, bool replace,
                             std::string& reason) {
#ifdef _WIN32
    const std::wstring from = fsPath(temporary).wstring();
    const std::wstring to = fsPath(path).wstring();
    // MOVEFILE_WRITE_THROUGH returns only once the move is done on disk. Without REPLACE_EXISTING,
    // an existing target fails with the exists codes, which map to Exists.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0)))
        return OutputResult::Written;
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return OutputResult::Exists;
    reason = lastErrorText(true);
    return code == ERROR_DISK_FULL || code == ERROR_WRITE_PROTECT ? OutputResult::FolderFailed : OutputResult::Failed;
#else
    if (replace) {
        // rename replaces an existing target in one step.
        if (rename(temporary.c_str(), path.c_str()) == 0) return OutputResult::Written;
    } else {
        // A link fails when the name exists: the check and the placing are one step.
        if (link(temporary.c_str(), path.c_str()) == 0) {
            // After the link, both names refer to the data, and dropping the temporary name leaves
            // only the final one.
            unlink(temporary.c_str());
            return OutputResult::Written;
        }
        if (errno == EEXIST) return OutputResult::Exists;
        // Some file systems have no links: check, then rename.
        if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EMLINK || errno == ENOSYS) {
            if (outputExists(path)) return OutputResult::Exists;
            if (rename(temporary.c_str(), path.c_str()) == 0) return OutputResult::Written;
        }
    }
    const int error = errno;
    reason = errnoText(error);
    // These codes after a rename or link mean that a directory holds the target name.
    if (error == EISDIR || error == ENOTEMPTY || error == EEXIST) reason = "a folder of that name is in the way";
    return folderError(error) ? OutputResult::FolderFailed : OutputResult::Failed;
#endif
}

}  // namespace

void removeStaleTemporaries(const std::string& dir) {
    std::error_code error;
    std::filesystem::directory_iterator entries(fsPath(dir), error);
    if (error) return;
    // Errors end the sweep instead of throwing; anything not reached is left for a later run.
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::directory_entry& entry = *entries;
        unsigned long owner = 0;
        // Names that are not ours are skipped, as are those whose writer still runs, including
        // other live runs writing into this folder.
        if (!temporaryOwner(utf8Path(entry.path().filename()), owner) || processRunning(owner)) continue;
        std::error_code ignored;
        // Only regular files are removed, so a folder that happens to carry such a name survives.
        if (entry.is_regular_file(ignored)) std::filesystem::remove(entry.path(), ignored);
    }
}

bool outputExists(const std::string& path) {
    std::error_code error;
    // A dangling link counts as existing: a file placed through it would land elsewhere.
    const std::filesystem::file_type type = std::filesystem::symlink_status(fsPath(path), error).type();
    return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none;
}

OutputResult writeAtomically(const std::string& path, bool replace, bool toDisk,
                             const std::function<bool(std::FILE*, std::string&)>& write, std::string& reason) {
    const std::string temporary = temporaryPathFor(path);
    int error = 0;
    std::FILE* file = createTemporary(temporary, error);
    if (file == nullptr && error == EEXIST) {
        removeFile(temporary);  // left by an earlier run with our process number
        file = createTemporary(temporary, error);
    }
    if (file == nullptr) {
        reason = errnoText(error);
        return folderError(error) ? OutputResult::FolderFailed : OutputResult::Failed;
    }
    if (!write(file, reason)) {
        // errno is captured before fclose and the removal can overwrite it.
        const int writeError = errno;
        std::fclose(file);
        removeFile(temporary);
        // A write that ran out of room is the folder's fault, not the bitmap's.
        if (writeError == ENOSPC) {
            reason = errnoText(writeError);
            return OutputResult::FolderFailed;
        }
        return OutputResult::Failed;
    }
    // finishTemporary closes the file even when it fails, so only the name is left to remove.
    if (!finishTemporary(file, toDisk, error)) {
        removeFile(temporary);
        reason = errnoText(error);
        return folderError(error) ? OutputResult::FolderFailed : OutputResult::Failed;
    }
    const OutputResult result = commitTemporary(temporary, path, replace, reason);
    // After Written, the temporary name is gone: it was renamed or unlinked after linking. Every
    // other result removes it here.
    if (result != OutputResult::Written) removeFile(temporary);
    return result;
}

}  // namespace plakt::cli
