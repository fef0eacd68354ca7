// Names filled from a pattern of twelve integer fields, and patterns that are refused.
#include "recording/TimeSpanName.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The twelve fields are the start's year, month, day, hour, minute and second, then the same six
// for the end. The doubled backslash leaves one backslash in the name, as the expected names show.
const char* kCapture = "Video\\capture %04d.%02d.%02d %02d-%02d-%02d - %04d.%02d.%02d %02d-%02d-%02d.cpt";

// Sets only the six fields the pattern uses. Each value is narrowed to uint16_t, so callers pass
// numbers in range.
platform::SystemTime At(int y, int mo, int d, int h, int mi, int s)
{
    platform::SystemTime t;
    t.year = static_cast<uint16_t>(y);
    t.month = static_cast<uint16_t>(mo);
    t.day = static_cast<uint16_t>(d);
    t.hour = static_cast<uint16_t>(h);
    t.minute = static_cast<uint16_t>(mi);
    t.second = static_cast<uint16_t>(s);
    return t;
}

TEST(TimeSpanName, CaptureNamesWhileOpenAndClosed)
{
    std::string name;
    // An open span has no end yet. Placeholder() fills every end field with sevens, so %04d gives
    // 7777 and each %02d gives 77.
    ASSERT_TRUE(TimeSpanName::Format(kCapture, At(2010, 5, 17, 8, 28, 42), TimeSpanName::Placeholder(), name));
    EXPECT_EQ(name, "Video\\capture 2010.05.17 08-28-42 - 7777.77.77 77-77-77.cpt");
    // Format writes into the same string again, so this result replaces the open name.
    ASSERT_TRUE(TimeSpanName::Format(kCapture, At(2010, 5, 17, 8, 28, 42), At(2010, 5, 17, 8, 41, 7), name));
    EXPECT_EQ(name, "Video\\capture 2010.05.17 08-28-42 - 2010.05.17 08-41-07.cpt");
}

// Start-up tells a placeholder name from every other name in the Video folder by the pattern.
TEST(TimeSpanName, OpenNamesAreToldByThePattern)
{
    // Each case pairs a pattern and a path with whether IsOpenName should find a placeholder end
    // in that path.
    struct Case {
        const char* pattern;
        const char* path;
        bool open;
    };
    const Case cases[] = {
        {kCapture, "/home/car/Video/capture 2010.05.17 08-28-42 - 7777.77.77 77-77-77.cpt", true},
        {kCapture, "capture 2010.05.17 08-28-42 - 7777.77.77 77-77-77.cpt", true},
        {kCapture, "/home/car/Video/capture 2010.05.17 08-28-42 - 2010.05.17 08-41-07.cpt", false},
        {kCapture, "/home/car/Video/capture 2010.05.17 08-28-42 - 7777.77.77 77-77-77.cpt.bak", false},
        {kCapture, "/home/car/Video/keep.cpt", false},
        {kCapture, "/home/car/Video/capture 2010.05.17 08-28-42 - 7777.77.77 77-77.cpt", false},
        // Fields right behind each other take their width.
        {"%04d%02d%02d%02d%02d%02d-%04d%02d%02d%02d%02d%02d.cpt", "20100517082842-77777777777777777777.cpt", false},
        {"%04d%02d%02d%02d%02d%02d-%04d%02d%02d%02d%02d%02d.cpt", "20100517082842-77777777777777.cpt", true},
        // Without the end in the name there is no telling.
        {"capture %04d.%02d.%02d.cpt", "capture 2010.05.17.cpt", false},
    };
    for (const Case& c : cases) {
        // The streamed pattern and path name the failing case in the message.
        EXPECT_EQ(TimeSpanName::IsOpenName(c.pattern, c.path), c.open) << c.pattern << " " << c.path;
    }
}

TEST(TimeSpanName, LocalTimeFromUtc)
{
    // This is a POSIX TZ rule with summer time, and tzset makes the C library read it before any
    // conversion.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    // ManualClock::Local reads its arguments as local time, so start is 21:59:58 UTC, as checked
    // below.
    const platform::FileTime start = testing_support::ManualClock::Local(2026, 7, 1, 23, 59, 58);
    std::string name;
    // FormatOpen fills only the start. The trailing %d is the first end field, the year
    // placeholder, hence 7777.
    ASSERT_TRUE(TimeSpanName::FormatOpen("%04d%02d%02d%02d%02d%02d-%d", start, name));
    EXPECT_EQ(name, "20260701235958-7777");
    // Three seconds later is the next day in local time.
    ASSERT_TRUE(TimeSpanName::FormatUtc(kCapture, start, start + 30000000, name));
    EXPECT_EQ(name, "Video\\capture 2026.07.01 23-59-58 - 2026.07.02 00-00-01.cpt");
    // Summer time: 21:59:58 UTC is 23:59:58 in this zone.
    platform::SystemTime utc;
    ASSERT_TRUE(platform::FileTimeToSystemTime(start, utc));
    EXPECT_EQ(utc.hour, 21);
    // Puts the zone back to UTC so that later tests do not run in this zone.
    setenv("TZ", "UTC", 1);
    tzset();
}

TEST(TimeSpanName, PatternsThatAreRefused)
{
    // Each of these is refused: a conversion outside the accepted set, thirteen fields where
    // twelve are filled, a % with nothing after it, a * width, or a positional argument.
    const char* refused[] = {
        "%s.cpt", "%n", "%p", "%x", "%d%d%d%d%d%d%d%d%d%d%d%d%d", "%", "abc%", "%*d", "%1$d", "%ld%f",
    };
    for (const char* pattern : refused) {
        // Format must leave the output as it was when it refuses a pattern.
        std::string name = "unchanged";
        EXPECT_FALSE(TimeSpanName::IsValidPattern(pattern)) << pattern;
        EXPECT_FALSE(TimeSpanName::Format(pattern, At(2026, 1, 1, 0, 0, 0), At(2026, 1, 1, 0, 0, 0), name));
        EXPECT_EQ(name, "unchanged");
    }
    // Accepted patterns include plain text, %% as a literal percent, flags, width, precision, h or
    // l length on d, i and u, and an empty pattern.
    const char* accepted[] = {"plain.cpt", "100%%-%d", "%04d%02d", "%-3d|%+d|% d|%5.3d|%hd|%lu|%i", ""};
    for (const char* pattern : accepted) {
        EXPECT_TRUE(TimeSpanName::IsValidPattern(pattern)) << pattern;
    }
    std::string name;
    // Fields are used in order, so only start fields are reached. The first %d gets the year 2026,
    // %-5d gets month 2 left-aligned in five columns, and %+d gets day 3 with its sign.
    ASSERT_TRUE(TimeSpanName::Format("100%%-%d|%-5d|%+d", At(2026, 2, 3, 4, 5, 6), At(2026, 1, 1, 0, 0, 0), name));
    EXPECT_EQ(name, "100%-2026|2    |+3");
}

} // namespace
