// File times on POSIX systems: stat, and the local offset from localtime_r.
#include <sys/stat.h>

#include <ctime>

#include "plakt/file_time.h"

namespace plakt {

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
