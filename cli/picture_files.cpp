// Picture files opened for the writing commands by their UTF-8 paths (on
// Windows through a name the library's file access can open, see
// openablePath), and whole pictures read from files.
#include <cerrno>

#include "cli/picture_input.h"
#include "cli/picture_rows.h"
#include "cli/system_files.h"
#include "mbm/byte_source.h"

namespace plakt::cli {

namespace {

bool fail(std::string& reason, const std::string& text) {
    reason = text;
    return false;
}

}  // namespace

bool openPictureFile(const std::string& utf8Path, FileSource& file, std::string& reason) {
    std::string openable;
    if (!openablePath(utf8Path, openable, reason)) return false;
    if (!file.open(openable.c_str())) {
        // The library's open says only that it failed (it takes regular
        // files only, without waiting): ask why.
        std::string kindReason;
        switch (pathKind(utf8Path, kindReason)) {
            case PathKind::Folder: return fail(reason, errnoText(EISDIR));
            case PathKind::Other: return fail(reason, "not a regular file");
            case PathKind::Unreachable: return fail(reason, kindReason);
            default: break;
        }
        uint8_t start[1];
        size_t got = 0;
        int64_t size = 0;
        reason = probeFile(utf8Path, start, sizeof start, got, size);
        if (reason.empty()) reason = "cannot be opened";
        return false;
    }
    if (file.source().size > (uint64_t{1} << 30)) return fail(reason, "the file is larger than the 1 GiB limit");
    return true;
}

bool readPictureFile(const std::string& path, Picture& picture, std::string& reason) {
    PictureRows rows;
    picture = Picture{};
    return rows.open(path, reason) && readAllRows(rows, picture, reason);
}

}  // namespace plakt::cli
