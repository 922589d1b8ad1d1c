// Picture files read for the writing commands: the bytes of a file by its
// UTF-8 path, then readPicture.
#include <cerrno>
#include <fstream>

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
    std::vector<uint8_t> bytes;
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
        if (length > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), length))
            return fail(reason, errno != 0 ? errnoText(errno) : std::string("cannot be read"));
    }
    return readPicture(bytes.data(), bytes.size(), picture, reason);
}

}  // namespace plakt::cli
