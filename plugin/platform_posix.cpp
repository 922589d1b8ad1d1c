// The native build's platform layer: malloc and calloc blocks, stat times.
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include "plugin/platform.h"

namespace plakt {

// Weak, so that the allocation failure test can put its own in place.
__attribute__((weak)) void* allocateHostBlock(size_t size) { return std::calloc(size == 0 ? 1 : size, 1); }
__attribute__((weak)) void* allocateHostImage(size_t size) { return std::malloc(size == 0 ? 1 : size); }

void releaseHostBlock(void* block) { std::free(block); }

bool readLastWriteTime(const char* path, int64_t& unixSeconds, int32_t& utcOffsetSeconds) {
    struct stat info;
    if (path == nullptr || stat(path, &info) != 0) return false;
    unixSeconds = static_cast<int64_t>(info.st_mtime);
    const time_t t = info.st_mtime;
    struct tm local;
    utcOffsetSeconds = localtime_r(&t, &local) != nullptr ? static_cast<int32_t>(local.tm_gmtoff) : 0;
    return true;
}

}  // namespace plakt
