// A file's last-write time as the listing gives it (fileTimestamp, in
// plakt.h), and the calendar arithmetic behind it.
#pragma once

#include <cstdint>

namespace plakt {

// The last-write time of `path` in seconds since 1970 UTC, with the offset of
// local time from UTC in force at that instant. False when it cannot be read.
// One for each platform (file_time_posix.cpp, file_time_win32.cpp).
bool readLastWriteTime(const char* path, int64_t& unixSeconds, int32_t& utcOffsetSeconds);

// Seconds since 1970 UTC as the host expects them: the time is taken through
// local calendar time (`utcOffsetSeconds` ahead of UTC at that instant) and
// back, which only succeeds for local years 1970 ... 2038 and values that fit
// a signed 32-bit integer; anything else gives -1. A time of zero gives 0.
int32_t hostTimestamp(int64_t unixSeconds, int32_t utcOffsetSeconds);


// Proleptic Gregorian calendar arithmetic on day counts from 1970-01-01.
int64_t daysFromCivil(int64_t year, uint32_t month, uint32_t day);
int64_t yearOfDay(int64_t daysSince1970);

}  // namespace plakt
