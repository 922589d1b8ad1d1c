/*
 * Gives plakt-cli UTF-8 paths on every system: on Windows they become wide strings for the system
 * calls, and openablePath finds an ANSI spelling the library can open, first the path itself, then
 * its short 8.3 form. Elsewhere paths pass through unchanged. Error texts come from errno or, on
 * Windows when asked, from GetLastError through FormatMessageW. probeFile, pathKind and
 * ensureFolder say what is at a path and why a step failed, as text for the command's messages.
 */
#include "cli/system_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace plakt::cli {

namespace {

#ifdef _WIN32
std::wstring widePath(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    // The first call, with no buffer, returns the length in wide characters; the string is sized
    // to it and filled by the second call. Since an explicit byte count is passed, no terminating
    // NUL is counted or written.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::string utf8Of(const wchar_t* wide, int length) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, length, text.data(), size, nullptr, nullptr);
    return text;
}

// The ANSI spelling of `wide`, when the ANSI code page has every character.
bool ansiSpelling(const std::wstring& wide, std::string& ansi) {
    BOOL lossy = FALSE;
    // WC_NO_BEST_FIT_CHARS makes a character without an exact ANSI form set lossy instead of being
    // replaced by a similar one.
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, &lossy);
    if (size <= 0 || lossy) return false;
    ansi.assign(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), ansi.data(), size,
                        nullptr, &lossy);
    return !lossy;
}
#endif

}  // namespace

std::filesystem::path fsPath(const std::string& utf8) { return std::filesystem::u8path(utf8); }

std::string utf8Path(const std::filesystem::path& path) { return path.u8string(); }

std::string errnoText(int error) { return std::strerror(error); }

bool seekOutput(std::FILE* file, uint64_t offset, std::string& reason) {
#ifdef _WIN32
    // _fseeki64 takes a 64-bit offset, where fseek's long is 32 bits on Windows.
    if (_fseeki64(file, static_cast<int64_t>(offset), SEEK_SET) == 0) return true;
#else
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0) return true;
#endif
    reason = lastErrorText();
    return false;
}

std::string lastErrorText(bool windowsError) {
#ifdef _WIN32
    if (windowsError) {
        const DWORD code = GetLastError();
        wchar_t* text = nullptr;
        const DWORD length = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
            0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        std::string message = length > 0 ? utf8Of(text, static_cast<int>(length)) : "error " + std::to_string(code);
        if (text != nullptr) LocalFree(text);
        // FormatMessageW's text ends with a line break and often a period; they are trimmed so it
        // fits in "subject: reason" lines.
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.' ||
                                    message.back() == ' '))
            message.pop_back();
        return message;
    }
#else
    (void)windowsError;
#endif
    return errnoText(errno);
}

PathKind pathKind(const std::string& path, std::string& reason) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(fsPath(path), error);
    switch (status.type()) {
        case std::filesystem::file_type::not_found: return PathKind::Missing;
        case std::filesystem::file_type::regular: return PathKind::File;
        case std::filesystem::file_type::directory: return PathKind::Folder;
        // status gives file_type::none when the error is other than not-found; the error_code then
        // holds the reason.
        case std::filesystem::file_type::none:
            reason = error ? error.message() : "cannot be examined";
            return PathKind::Unreachable;
        default: return PathKind::Other;
    }
}

std::string probeFile(const std::string& path, uint8_t* start, size_t capacity, size_t& got, int64_t& size) {
    got = 0;
    size = 0;
#ifdef _WIN32
    std::FILE* file = _wfopen(widePath(path).c_str(), L"rb");
#else
    std::FILE* file = std::fopen(path.c_str(), "rb");
#endif
    if (file == nullptr) return lastErrorText();
    got = std::fread(start, 1, capacity, file);
    const bool readFailed = std::ferror(file) != 0;
    // errno is saved at once, since fseek and fclose below may change it.
    const int readError = errno;
    // The size is taken only after a clean read; otherwise it stays 0.
    if (!readFailed && std::fseek(file, 0, SEEK_END) == 0) {
#ifdef _WIN32
        size = _ftelli64(file);
#else
        size = static_cast<int64_t>(ftello(file));
#endif
    }
    std::fclose(file);
    return readFailed ? errnoText(readError) : std::string();
}

bool openablePath(const std::string& path, std::string& openable, std::string& reason) {
#ifdef _WIN32
    const std::wstring wide = widePath(path);
    if (ansiSpelling(wide, openable)) return true;
    // The short name of every folder and of the file is plain ASCII where the
    // volume keeps short names; volumes that do not keep them have none to give.
    const DWORD length = GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (length == 0) {
        reason = lastErrorText(true);  // not there, say
        return false;
    }
    std::vector<wchar_t> shortPath(length);
    const DWORD written = GetShortPathNameW(wide.c_str(), shortPath.data(), length);
    // The first call counts the terminating NUL, the second returns the length without it, so a
    // result not below length means the buffer was too small, as when the path changed between the
    // calls.
    if (written > 0 && written < length && ansiSpelling(std::wstring(shortPath.data(), written), openable))
        return true;
    reason = "the name has characters outside the ANSI code page, which the module's paths are in, and no short "
             "(8.3) name on this volume";
    return false;
#else
    // Other systems open UTF-8 paths as they are.
    openable = path;
    (void)reason;
    return true;
#endif
}

bool ensureFolder(const std::string& dir, std::string& reason) {
    const std::filesystem::path folder = fsPath(dir);
    std::error_code error;
    // A failed check is ignored: creation is tried next, and its error is the one reported.
    if (std::filesystem::is_directory(folder, error)) return true;
    std::error_code createError;
    if (std::filesystem::create_directories(folder, createError)) return true;
    std::error_code checkError;
    // Made meanwhile by another thread or program: as good as made here.
    if (std::filesystem::is_directory(folder, checkError)) return true;
    std::string kindReason;
    const PathKind kind = pathKind(dir, kindReason);
    // Missing or Unreachable leaves the creation's own error as the reason.
    if (kind == PathKind::File || kind == PathKind::Other)
        reason = "a file of that name is in the way";
    else
        reason = createError ? createError.message() : "cannot be created";
    return false;
}

}  // namespace plakt::cli
