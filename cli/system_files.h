// The file system as plakt-cli sees it: every path is UTF-8 text. On Windows
// the calls go through the wide-character functions, so that any name works;
// the library, which takes ANSI paths as the host viewer passes them, is
// given a form of the path it can open (openablePath).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace plakt::cli {

std::filesystem::path fsPath(const std::string& utf8);
std::string utf8Path(const std::filesystem::path& path);

// The system's own text for an errno value ("Permission denied").
std::string errnoText(int error);
// The system's text for the failure of the last system call (errno, or on
// Windows the last error code when `windowsError` is set).
std::string lastErrorText(bool windowsError = false);

// Moves an output file's position to `offset` (beyond 2 GiB too); false
// with the system's reason when it cannot.
bool seekOutput(std::FILE* file, uint64_t offset, std::string& reason);

enum class PathKind { Missing, File, Folder, Other, Unreachable };
// What is at `path`, following links; Unreachable with the reason when the
// question cannot be answered (a folder on the way that cannot be read).
PathKind pathKind(const std::string& path, std::string& reason);

// Opens `path` for reading to learn why the library could not: the system's
// reason, or empty when it opens. At most `capacity` bytes of its start are
// read into `start` (`got`), and `size` receives the file's length.
std::string probeFile(const std::string& path, uint8_t* start, size_t capacity, size_t& got, int64_t& size);

// The path as the library takes it: itself natively; on
// Windows an ANSI path naming the same file (the path itself when the ANSI
// code page can spell it, otherwise its short 8.3 form). False with the
// reason when neither exists.
bool openablePath(const std::string& path, std::string& openable, std::string& reason);

// Creates `dir` and its parents when missing. On failure the reason is the
// system's for the step that failed.
bool ensureFolder(const std::string& dir, std::string& reason);

}  // namespace plakt::cli
