// Member names, bounded string copies and the host's time stamp.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "plugin/host_strings.h"
#include "plakt/file_time.h"

namespace plakt {
namespace {

// A name parses as optional leading whitespace, one optional sign, then decimal digits, stopping
// at the first non-digit. A name without digits there gives 0, and values beyond 32 bits clamp to
// INT32_MAX or INT32_MIN.
TEST(ParseMemberIndex, LeadingDecimalNumberOfTheName) {
    struct Case {
        const char* name;
        int32_t index;
    };
    const std::vector<Case> cases = {
        {"12.bmp", 12},
        {"12", 12},
        {"12abc", 12},
        {"007.png", 7},
        {"0.bmp", 0},
        {"  42.bmp", 42},
        {"\t\n\v\f\r 5.bmp", 5},
        {"+3.bmp", 3},
        {"-3.bmp", -3},
        {"-0", 0},
        // No digits where the number should start.
        {"", 0},
        {".bmp", 0},
        {"abc12", 0},
        {"+", 0},
        {"-", 0},
        {"+-3", 0},
        {"- 3", 0},
        {"x 3", 0},
        // Beyond 32 bits the value is clamped, never wrapped.
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"99999999999999999999999999.bmp", INT32_MAX},
        {"-2147483647", -INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"-99999999999999999999999999", INT32_MIN},
        {"000000000000000000000012.bmp", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.name << '"');
        EXPECT_EQ(parseMemberIndex(c.name), c.index);
    }
    // A null name gives 0, the same as an empty name.
    EXPECT_EQ(parseMemberIndex(nullptr), 0);
}

// formatMemberName writes the index in decimal followed by ".bmp" and a terminator, and returns
// the length without the terminator. The longest name, "-2147483648.bmp", is 15 characters plus
// the terminator.
TEST(FormatMemberName, IndexFollowedByBmp) {
    struct Case {
        int32_t index;
        const char* name;
    };
    const std::vector<Case> cases = {
        {0, "0.bmp"}, {7, "7.bmp"}, {12, "12.bmp"}, {1000, "1000.bmp"},
        {INT32_MAX, "2147483647.bmp"}, {-1, "-1.bmp"}, {INT32_MIN, "-2147483648.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // 16 bytes is the documented most; a heap buffer of exactly that lets
        // the sanitizer see a write past it.
        std::vector<char> out(16, '#');
        const int32_t length = formatMemberName(c.index, out.data());
        EXPECT_EQ(std::string(out.data()), c.name);
        EXPECT_EQ(length, static_cast<int32_t>(std::string(c.name).size()));
        // Every formatted name must parse back to its own index.
        EXPECT_EQ(parseMemberIndex(out.data()), c.index);
    }
}

// copyTruncated copies at most capacity-1 characters, always terminates, and returns the number of
// characters copied. For example, "hello" into 5 gives "hell" and 4.
TEST(CopyTruncated, CopiesAtMostCapacityLessOne) {
    struct Case {
        const char* text;
        size_t capacity;
        const char* copied;
    };
    const std::vector<Case> cases = {
        {"hello", 10, "hello"}, {"hello", 6, "hello"}, {"hello", 5, "hell"},
        {"hello", 2, "h"},      {"hello", 1, ""},      {"", 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.text << "\" into " << c.capacity);
        std::vector<char> out(c.capacity, '#');
        const int32_t length = copyTruncated(out.data(), c.text, out.size());
        EXPECT_EQ(std::string(out.data()), c.copied);
        EXPECT_EQ(length, static_cast<int32_t>(std::string(c.copied).size()));
        // Bytes after the terminator must keep their '#' fill, so the copy never pads the rest of
        // the buffer.
        for (size_t i = static_cast<size_t>(length) + 1; i < out.size(); ++i)
            EXPECT_EQ(out[i], '#') << "byte " << i << " past the terminator was written";
    }
}

// Only A-Z and a-z fold. "@" and "`", and "[" and "{", differ by the same 0x20 yet stay unequal,
// and bytes above 0x7F compare exactly.
TEST(EqualsIgnoringAsciiCase, OnlyAsciiLettersFold) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {".mbm", ".MBM", true}, {".Mbm", ".mBm", true}, {"", "", true},
        {".mbm", ".mbmx", false}, {".mbm", ".mb", false}, {"@", "`", false},
        {"[", "{", false}, {"\xC4", "\xE4", false}, {"\xC4", "\xC4", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.a << "\" vs \"" << c.b << '"');
        EXPECT_EQ(equalsIgnoringAsciiCase(c.a, c.b), c.equal);
        // Both argument orders are tried, so the comparison must be symmetric.
        EXPECT_EQ(equalsIgnoringAsciiCase(c.b, c.a), c.equal);
    }
}

// The offset shifts the seconds into local time only to judge the year. For example, 1800 with an
// offset of minus one hour is local 1969 and gives -1, while -1800 with plus one hour is local
// 1970 and comes back unchanged. Zero stays zero on either side of UTC, and values past 32 bits
// give -1.
TEST(HostTimestamp, LocalYearsAndThe32BitRange) {
    constexpr int64_t kStartOf2039 = 2177452800;  // 2039-01-01 00:00 UTC
    constexpr int32_t kHour = 3600;
    struct Case {
        const char* name;
        int64_t seconds;
        int32_t offset;
        int32_t stamp;
    };
    const std::vector<Case> cases = {
        {"zero", 0, 0, 0},
        {"zero east of UTC", 0, 9 * kHour, 0},
        {"zero west of UTC", 0, -5 * kHour, 0},
        {"ordinary time", 1700000000, kHour, 1700000000},
        {"ordinary time west of UTC", 946684800, -8 * kHour, 946684800},
        {"first second of 1970", 1, 0, 1},
        {"last second of 1969", -1, 0, -1},
        {"local 1969 west of UTC", 1800, -kHour, -1},
        {"1969 UTC but local 1970", -1800, kHour, -1800},
        {"largest 32-bit value", INT32_MAX, 0, INT32_MAX},
        {"largest 32-bit value east of UTC", INT32_MAX, 14 * kHour, INT32_MAX},
        {"one past 32 bits, local 2038", int64_t{INT32_MAX} + 1, 0, -1},
        {"last second of 2038", kStartOf2039 - 1, 0, -1},
        {"local 2039 east of UTC", kStartOf2039 - kHour, kHour, -1},
        {"local 2038 west of UTC", kStartOf2039, -kHour, -1},
        {"far future", int64_t{1} << 40, 0, -1},
        {"far past", -(int64_t{1} << 40), 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hostTimestamp(c.seconds, c.offset), c.stamp);
    }
}

// daysFromCivil counts days from 1970-01-01 as day 0, negative before it, and yearOfDay maps a day
// count back to its year. For example, 2000-02-29 is day 11016 and 2000-03-01 is day 11017.
TEST(CalendarDays, KnownDatesAndTheirYears) {
    struct Case {
        int64_t year;
        uint32_t month;
        uint32_t day;
        int64_t days;
    };
    const std::vector<Case> cases = {
        {1970, 1, 1, 0},          {1969, 12, 31, -1},      {2000, 2, 29, 11016},
        {2000, 3, 1, 11017},      {2038, 1, 19, 24855},    {1900, 3, 1, -25508},
        {1600, 1, 1, -135140},    {2400, 12, 31, 157419},  {1, 1, 1, -719162},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.year << "-" << c.month << "-" << c.day);
        EXPECT_EQ(daysFromCivil(c.year, c.month, c.day), c.days);
        EXPECT_EQ(yearOfDay(c.days), c.year);
        // The day before each New Year must fall in the previous year, year 0 for the date in year
        // 1, which tests the year boundary of yearOfDay.
        EXPECT_EQ(yearOfDay(daysFromCivil(c.year, 1, 1) - 1), c.year - 1) << "the day before New Year";
        EXPECT_EQ(yearOfDay(daysFromCivil(c.year, 12, 31)), c.year);
    }
}

}  // namespace
}  // namespace plakt
