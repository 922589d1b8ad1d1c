// Picture files read for the writing commands: the bytes of a file by its
// UTF-8 path, then readPicture.
#include <cerrno>
#include <fstream>

#ifndef _WIN32
#include <fcntl.h>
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
    // Opened without waiting (a FIFO would block until a writer came), only
    // a regular file, and read rather than mapped: a file cut by another
    // program under a mapping would stop this one with SIGBUS.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(reason, errnoText(errno));
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(reason, errnoText(error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(reason, S_ISDIR(info.st_mode) ? errnoText(EISDIR) : std::string("not a regular file"));
    }
    if (static_cast<uint64_t>(info.st_size) > (uint64_t{1} << 30)) {
        ::close(fd);
        return fail(reason, "the file is larger than the 1 GiB limit");
    }
    PixelBytes bytes;
    try {
        bytes.resize(static_cast<size_t>(info.st_size));
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return fail(reason, "out of memory");
    }
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return fail(reason, errnoText(error));
        }
        if (n == 0) break;  // cut meanwhile: what is there is read as the file
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return readPicture(bytes.data(), bytes.size(), picture, reason);
#else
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
#endif
}

}  // namespace plakt::cli
