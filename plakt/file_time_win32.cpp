// File times on Windows: the last-write FILETIME, and the zone's offset at
// that instant.
#include <windows.h>

#include "plakt/file_time.h"

namespace plakt {

namespace {

constexpr int64_t kFileTimeTicksPerSecond = 10000000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;

int64_t secondsOfSystemTime(const SYSTEMTIME& t) {
    return daysFromCivil(t.wYear, t.wMonth, t.wDay) * 86400 + t.wHour * 3600 + t.wMinute * 60 +
           t.wSecond;
}

}  // namespace

bool readLastWriteTime(const char* path, int64_t& unixSeconds, int32_t& utcOffsetSeconds) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (path == nullptr || !GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
    const FILETIME& written = data.ftLastWriteTime;
    const int64_t ticks = (static_cast<int64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    utcOffsetSeconds = 0;
    if (ticks == 0) {  // no time recorded
        unixSeconds = 0;
        return true;
    }
    unixSeconds = ticks / kFileTimeTicksPerSecond - kSecondsFrom1601To1970;
    // The zone's rules for that instant, daylight saving included.
    SYSTEMTIME utc, local;
    if (FileTimeToSystemTime(&written, &utc) && SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        utcOffsetSeconds = static_cast<int32_t>(secondsOfSystemTime(local) - secondsOfSystemTime(utc));
    return true;
}

}  // namespace plakt
