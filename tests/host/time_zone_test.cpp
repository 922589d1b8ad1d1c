// The member time stamp goes through local calendar time: a file time whose
// local year is before 1970 gives -1, whatever its year in UTC. The suite
// normally runs in UTC, where the two cannot be told apart, so these
// listings run under other zones.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>

#include "tests/host/entry_checks.h"
#include "tests/host/module_under_test.h"
#include "tests/host/test_files.h"

namespace plakt::hosttest {
namespace {

#ifndef _WIN32
// Sets TZ for the process (the module shares the C library's notion of
// local time) and restores what was there.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> previous_;
};
#endif

struct ZoneCase {
    const char* name;
    const char* zone;  // a POSIX TZ value
    int64_t fileTime;
    int32_t timestamp;
};

void PrintTo(const ZoneCase& c, std::ostream* out) { *out << c.zone << ", file time " << c.fileTime; }

class TimeZoneTest : public HostTest, public ::testing::WithParamInterface<ZoneCase> {};

TEST_P(TimeZoneTest, TheStampIsTakenThroughLocalTime) {
#ifdef _WIN32
    GTEST_SKIP() << "a Windows process takes its time zone from the system, which one test cannot change";
#else
    const ZoneCase& c = GetParam();
    const std::string path = writeTempFile(std::string("zone_") + c.name + ".mbm",
                                           testing::writeFileStore({testing::makeBitmap(3, 2, 8, 0)}));
    ASSERT_TRUE(setLastWriteTime(path, c.fileTime));
    const ScopedTimeZone zone(c.zone);

    PlaktHandle list = nullptr;
    ASSERT_EQ(getArchiveInfo(path.c_str(), 0, 0, &list), kHostOk);
    ASSERT_NE(list, nullptr);
    const Bytes listed = blockBytes(list, 2 * sizeof(EntryInfo));
    releaseHandedBlock(list, 2 * sizeof(EntryInfo));
    EXPECT_EQ(entryAt(listed.data(), 0).timestamp, c.timestamp) << "listing";

    EntryInfo info = {};
    ASSERT_EQ(getFileInfo(path.c_str(), 0, "0.bmp", 0, &info), kHostOk);
    EXPECT_EQ(info.timestamp, c.timestamp) << "member info";
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Zones, TimeZoneTest,
    ::testing::Values(
        // 00:30 UTC on 1 January 1970 is 19:30 on 31 December 1969 five hours west.
        ZoneCase{"half_past_midnight_1970_five_hours_west", "EST5", 1800, -1},
        // 23:30 UTC on 31 December 1969 is 00:30 on 1 January 1970 an hour east.
        ZoneCase{"half_an_hour_before_1970_one_hour_east", "CET-1", -1800, -1800},
        ZoneCase{"2001_five_hours_west", "EST5", 1000000000, 1000000000},
        // 03:14:07 UTC on 19 January 2038 is still 2038 fourteen hours east.
        ZoneCase{"last_second_fourteen_hours_east", "LINT-14", 2147483647, 2147483647}),
    CaseName());

}  // namespace
}  // namespace plakt::hosttest
