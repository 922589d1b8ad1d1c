/*
 * Turns a file's last-write time into the host's 32-bit timestamp. readLastWriteTime supplies UTC
 * seconds and the local offset, yearOfDay finds the local year through civil-calendar day counts,
 * and the result is the unchanged UTC seconds, -1 or 0.
 */
#include "plakt/file_time.h"

#include "plakt/plakt.h"

namespace plakt {

namespace {

// Rounds toward negative infinity: -1 / 400 gives -1 where C++ division gives 0, which keeps era
// right for years below 0.
int64_t floorDivide(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

// Day-count conversions after H. Hinnant's era-based algorithms.
int64_t daysFromCivil(int64_t year, uint32_t month, uint32_t day) {
    // January and February count as the last months of the year before, so a leap day falls at the
    // end of the computed year.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = floorDivide(year, 400);
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // For 1970-01-01: year 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 584388
    // + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

int64_t yearOfDay(int64_t daysSince1970) {
    const int64_t z = daysSince1970 + 719468;
    const int64_t era = floorDivide(z, 146097);
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;  // 0 = March
    // monthIndex 10 and 11 are January and February, which belong to the next civil year.
    return yearOfEra + era * 400 + (monthIndex >= 10 ? 1 : 0);
}

int32_t hostTimestamp(int64_t unixSeconds, int32_t utcOffsetSeconds) {
    if (unixSeconds == 0) return 0;
    const int64_t localSeconds = unixSeconds + utcOffsetSeconds;
    const int64_t localYear = yearOfDay(floorDivide(localSeconds, 86400));
    // Only the local year is range-checked; the value returned stays in UTC.
    if (localYear < 1970 || localYear > 2038) return -1;
    // Back from local calendar time with the same offset: the instant itself.
    if (unixSeconds < INT32_MIN || unixSeconds > INT32_MAX) return -1;
    return static_cast<int32_t>(unixSeconds);
}

int32_t fileTimestamp(const char* path) {
    int64_t seconds;
    int32_t offset;
    // An unreadable file gives 0, the same as a time of zero.
    if (!readLastWriteTime(path, seconds, offset)) return 0;
    return hostTimestamp(seconds, offset);
}

}  // namespace plakt
