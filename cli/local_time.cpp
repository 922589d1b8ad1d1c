#include "cli/local_time.h"

#include <cstdio>
#include <ctime>

#include "plakt/file_time.h"

namespace plakt::cli {

namespace {

// Thread-safe forms: several files may be listed at once.
bool localParts(int32_t timestamp, std::tm& parts) {
    const std::time_t when = timestamp;
#ifdef _WIN32
    return localtime_s(&parts, &when) == 0;
#else
    return localtime_r(&when, &parts) != nullptr;
#endif
}

bool utcParts(int32_t timestamp, std::tm& parts) {
    const std::time_t when = timestamp;
#ifdef _WIN32
    return gmtime_s(&parts, &when) == 0;
#else
    return gmtime_r(&when, &parts) != nullptr;
#endif
}

// Seconds from 1970-01-01 of a calendar time read as if it were UTC.
int64_t calendarSeconds(const std::tm& t) {
    const int64_t days = daysFromCivil(int64_t{t.tm_year} + 1900, static_cast<uint32_t>(t.tm_mon + 1),
                                       static_cast<uint32_t>(t.tm_mday));
    return days * 86400 + t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

}  // namespace

std::string localTimeText(int32_t timestamp) {
    std::tm local = {};
    if (timestamp < 0 || !localParts(timestamp, local)) return "-";
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) return "-";
    return text;
}

std::string isoLocalTimeText(int32_t timestamp) {
    std::tm local = {};
    std::tm utc = {};
    if (timestamp < 0 || !localParts(timestamp, local) || !utcParts(timestamp, utc)) return "";
    // The offset is what the local calendar runs ahead of UTC at that instant.
    const int64_t offset = calendarSeconds(local) - calendarSeconds(utc);
    const int64_t minutes = (offset < 0 ? -offset : offset) / 60;
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+',
                  static_cast<int>(minutes / 60), static_cast<int>(minutes % 60));
    return text;
}

}  // namespace plakt::cli
