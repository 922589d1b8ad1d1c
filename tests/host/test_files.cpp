/*
 * Creates one folder per process under the system temporary directory on first use, writes fixture
 * files into it and sets their last-write time. The folder and everything in it are removed when
 * the suite ends. blockBytes copies a handed-over block so it can still be compared after the
 * block is released.
 */
#include "tests/host/test_files.h"

#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/time.h>
#include <unistd.h>
#endif

namespace plakt::hosttest {

namespace {

uint32_t processId() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<uint32_t>(getpid());
#endif
}

const std::filesystem::path& tempFolder() {
    // The process id keeps concurrent suite runs from sharing files; as a function-local static,
    // the folder is created only once.
    static const std::filesystem::path folder = [] {
        std::filesystem::path p =
            std::filesystem::temp_directory_path() / ("plakt-host-" + std::to_string(processId()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return folder;
}

}  // namespace

std::string tempPath(const std::string& name) { return (tempFolder() / name).string(); }

std::string writeTempFile(const std::string& name, const Bytes& bytes) {
    const std::string path = tempPath(name);
    testing::writeFileBytes(path, bytes);
    return path;
}

void removeTempFolder() {
    std::error_code ignored;
    // The error_code overload reports a failed removal there instead of throwing, and the result
    // is ignored.
    std::filesystem::remove_all(tempFolder(), ignored);
}

bool setLastWriteTime(const std::string& path, int64_t unixSeconds) {
#ifdef _WIN32
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // FILETIME counts 100 ns ticks since 1601.
    const uint64_t ticks = (static_cast<uint64_t>(unixSeconds) + 11644473600ULL) * 10000000ULL;
    FILETIME written;
    written.dwLowDateTime = static_cast<DWORD>(ticks);
    written.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    const bool ok = SetFileTime(file, nullptr, nullptr, &written) != 0;
    CloseHandle(file);
    return ok;
#else
    struct timeval times[2] = {};
    // Access and modification time are both set to the same second, with zero microseconds.
    times[0].tv_sec = static_cast<time_t>(unixSeconds);
    times[1].tv_sec = static_cast<time_t>(unixSeconds);
    return utimes(path.c_str(), times) == 0;
#endif
}

Bytes blockBytes(const void* block, size_t size) {
    Bytes bytes(size);
    // A size of 0 skips memcpy, so block may then be null.
    if (size != 0) std::memcpy(bytes.data(), block, size);
    return bytes;
}

}  // namespace plakt::hosttest
