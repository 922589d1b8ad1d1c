// Picture files opened for the writing commands by their UTF-8 paths, and
// whole pictures read from files.
#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#endif

#include "cli/picture_input.h"
#include "cli/picture_rows.h"
#include "cli/system_files.h"

namespace plakt::cli {

namespace {

bool fail(std::string& reason, const std::string& text) {
    reason = text;
    return false;
}

}  // namespace

bool openPictureFile(const std::string& utf8Path, RawFile& file, uint64_t& size, std::string& reason) {
#ifdef _WIN32
    // As the library opens files (shared for reading and writing, a file on a
    // disk only), by the wide name.
    HANDLE h = CreateFileW(fsPath(utf8Path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER length;
    const bool opened = h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &length) &&
                        length.QuadPart >= 0;
    if (opened) {
        file = h;
        size = static_cast<uint64_t>(length.QuadPart);
    } else if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
    }
#else
    const bool opened = rawOpen(utf8Path.c_str(), file, size);
#endif
    if (!opened) {
        // The open says only that it failed (it takes regular files only,
        // without waiting): ask why.
        std::string kindReason;
        switch (pathKind(utf8Path, kindReason)) {
            case PathKind::Folder: return fail(reason, errnoText(EISDIR));
            case PathKind::Other: return fail(reason, "not a regular file");
            case PathKind::Unreachable: return fail(reason, kindReason);
            default: break;
        }
        uint8_t start[1];
        size_t got = 0;
        int64_t probedSize = 0;
        reason = probeFile(utf8Path, start, sizeof start, got, probedSize);
        if (reason.empty()) reason = "cannot be opened";
        return false;
    }
    if (size > (uint64_t{1} << 30)) {
        rawClose(file);
        file = kNoRawFile;
        return fail(reason, "the file is larger than the 1 GiB limit");
    }
    return true;
}

bool readPictureFile(const std::string& path, Picture& picture, std::string& reason) {
    PictureRows rows;
    picture = Picture{};
    return rows.open(path, reason) && readAllRows(rows, picture, reason);
}

}  // namespace plakt::cli
