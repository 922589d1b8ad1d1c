// File access through the C standard library, for every platform but Windows.
#include <sys/stat.h>

#include <cstdio>

#include "mbm/raw_file.h"

namespace plakt {

bool rawOpen(const char* path, RawFile& file, uint64_t& size) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    // Reads go through the reader's own buffer; a second one would only copy twice.
    std::setvbuf(f, nullptr, _IONBF, 0);
    if (fseeko(f, 0, SEEK_END) != 0) {
        std::fclose(f);
        return false;
    }
    const off_t end = ftello(f);
    size = end < 0 ? 0 : static_cast<uint64_t>(end);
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
