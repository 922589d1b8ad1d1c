// File access through the C standard library, for every platform but Windows.
#include <cstdio>

#include "mbm/raw_file.h"

namespace plakt {

static std::FILE* asFile(RawFile file) { return static_cast<std::FILE*>(file); }

bool rawOpen(const char* path, RawFile& file, int64_t& size) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    // The stream buffers for itself; a second buffer would only copy twice.
    std::setvbuf(f, nullptr, _IONBF, 0);
    if (fseeko(f, 0, SEEK_END) != 0) {
        std::fclose(f);
        return false;
    }
    const off_t end = ftello(f);
    size = end < 0 ? 0 : static_cast<int64_t>(end);
    file = f;
    return true;
}

uint32_t rawReadAt(RawFile file, int64_t offset, void* destination, uint32_t length) {
    std::FILE* f = asFile(file);
    if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
    return static_cast<uint32_t>(std::fread(destination, 1, length, f));
}

void rawClose(RawFile file) { std::fclose(asFile(file)); }

}  // namespace plakt
