// A file time in the local time zone, as the listing shows it.
#pragma once

#include <cstdint>
#include <string>

namespace plakt::cli {

// "YYYY-MM-DD HH:MM:SS" in local time; "-" for the module's "no valid time" (-1).
std::string localTimeText(int32_t timestamp);

// "YYYY-MM-DDTHH:MM:SS+HH:MM": local time with its offset from UTC (RFC 3339);
// empty for a negative timestamp.
std::string isoLocalTimeText(int32_t timestamp);

}  // namespace plakt::cli
