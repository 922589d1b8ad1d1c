// The time stamp the host receives for a member.
#pragma once

#include <cstdint>

namespace plakt {

// Seconds since 1970 UTC as the host expects them: the time is taken through
// local calendar time (`utcOffsetSeconds` ahead of UTC at that instant) and
// back, which only succeeds for local years 1970 ... 2038 and values that fit
// a signed 32-bit integer; anything else gives -1. A time of zero gives 0.
int32_t hostTimestamp(int64_t unixSeconds, int32_t utcOffsetSeconds);

// The stamp of the file at `path`, or 0 when its time cannot be read.
int32_t fileTimestamp(const char* path);

// Proleptic Gregorian calendar arithmetic on day counts from 1970-01-01.
int64_t daysFromCivil(int64_t year, uint32_t month, uint32_t day);
int64_t yearOfDay(int64_t daysSince1970);

}  // namespace plakt
