// File access through the C standard library, for every platform but Windows.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "mbm/raw_file.h"

namespace plakt {

bool rawOpen(const char* path, RawFile& file, uint64_t& size) {
    // Opened without blocking, so that a FIFO or a device named like an MBM
    // file cannot hold the caller waiting for a writer; only a regular file
    // has a size and bytes that stay where they are, so nothing else is read.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        close(fd);
        return false;
    }
    // Reads of a regular file never wait for a writer; the flag is cleared
    // all the same, so that every read is an ordinary one.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return false;
    }
    std::FILE* f = fdopen(fd, "rb");
    if (f == nullptr) {
        close(fd);
        return false;
    }
    // Reads go through the reader's own buffer; a second one would only copy twice.
    std::setvbuf(f, nullptr, _IONBF, 0);
    size = static_cast<uint64_t>(info.st_size);
    file = f;
    return true;
}

uint32_t rawReadAt(RawFile file, uint64_t offset, void* destination, uint32_t length) {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return 0;
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
    return static_cast<uint32_t>(std::fread(destination, 1, length, file));
}

bool rawSize(RawFile file, uint64_t& size) {
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || info.st_size < 0) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

void rawClose(RawFile file) { std::fclose(file); }

}  // namespace plakt
