// Picture files read for the writing commands: the bytes of a file by its
// UTF-8 path, then readPicture.
#include <cerrno>
#include <fstream>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "cli/picture_input.h"
#include "cli/system_files.h"

namespace plakt::cli {

namespace {

bool fail(std::string& reason, const std::string& text) {
    reason = text;
    return false;
}

}  // namespace

bool readPictureFile(const std::string& path, Picture& picture, std::string& reason) {
#ifndef _WIN32
    // Mapped, not copied: the pages of the file are the picture's input as
    // they are, read in one pass.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(reason, errnoText(errno));
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(reason, errnoText(error));
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        return fail(reason, errnoText(EISDIR));
    }
    if (static_cast<uint64_t>(info.st_size) > (uint64_t{1} << 30)) {
        ::close(fd);
        return fail(reason, "the file is larger than the 1 GiB limit");
    }
    const size_t mappedLength = static_cast<size_t>(info.st_size);
    if (mappedLength == 0) {
        ::close(fd);
        return readPicture(nullptr, 0, picture, reason);
    }
    void* mapped = ::mmap(nullptr, mappedLength, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (mapped != MAP_FAILED) {
        const bool read = readPicture(static_cast<const uint8_t*>(mapped), mappedLength, picture, reason);
        ::munmap(mapped, mappedLength);
        return read;
    }
    // Where the file cannot be mapped, it is read.
#endif
    PixelBytes bytes;
    {
        errno = 0;
        std::ifstream in(fsPath(path), std::ios::binary);
        if (!in) return fail(reason, errno != 0 ? errnoText(errno) : std::string("cannot be opened"));
        in.seekg(0, std::ios::end);
        const std::streamoff length = in.tellg();
        in.seekg(0, std::ios::beg);
        if (length < 0) return fail(reason, "cannot be read");
        if (static_cast<uint64_t>(length) > (uint64_t{1} << 30))
            return fail(reason, "the file is larger than the 1 GiB limit");
        try {
            bytes.resize(static_cast<size_t>(length));
        } catch (const std::bad_alloc&) {
            return fail(reason, "out of memory");
        }
        errno = 0;
        if (length > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length)))
            return fail(reason, errno != 0 ? errnoText(errno) : std::string("cannot be read"));
    }
    return readPicture(bytes.data(), bytes.size(), picture, reason);
}

}  // namespace plakt::cli
