// The profiler's table text, scopes and millisecond clock.
#include "foundation/Profiler.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

using testing_support::LogCapture;
using testing_support::ManualClock;

namespace {

TEST(Profiler, TableText)
{
    // The profiler's counters outlive a test, so every test resets them before it starts and again
    // when it ends.
    Profiler::Reset();
    LogCapture log;
    Profiler::Add(Profiler::Common, 1, 8000000);
    Profiler::Add(Profiler::Encode, 4, 2000000);
    Profiler::DumpStats();
    const auto lines = log.Lines();
    // The table has a heading and one row for each of 21 sections, printed even when a section has
    // no samples.
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines[0], "+++ Profiler stats:");
    EXPECT_EQ(lines[1], "+++   Common                8.0000 avg,     1 times,   8.000 / 100% total");
    // A section with no samples shows only its padded name.
    EXPECT_EQ(lines[2], "+++     MsgLoop         ");
    // 2000000 microseconds over 4 calls gives 0.5000 average and 2.000 total, both in seconds.
    EXPECT_EQ(lines[17], "+++       Encode            0.5000 avg,     4 times,   2.000 /  25% total");
    EXPECT_EQ(lines[21], "+++     HDD async       ");
    Profiler::Reset();
    EXPECT_EQ(Profiler::Count(Profiler::Encode), 0);
    EXPECT_EQ(Profiler::TotalMicroseconds(Profiler::Common), 0);
}

TEST(Profiler, ScopeAddsOnceAndClockTicks)
{
    Profiler::Reset();
    ManualClock clock;
    EXPECT_EQ(Profiler::GetTickMs(), 0);
    {
        ProfileScope scope(Profiler::Paint);
        clock.Advance(250);
        // Stop adds the 250 ms once; the later 1000 ms and the end of the scope add nothing more.
        scope.Stop();
        clock.Advance(1000);
    }
    {
        // With false the scope adds a count but no time, so the count reaches 2 while the total
        // stays at 250000 microseconds.
        ProfileScope counted(Profiler::Paint, false);
        clock.Advance(5);
    }
    EXPECT_EQ(Profiler::Count(Profiler::Paint), 2);
    EXPECT_EQ(Profiler::TotalMicroseconds(Profiler::Paint), 250000);
    // The tick follows the manual clock: 250 + 1000 + 5 gives 1255.
    EXPECT_EQ(Profiler::GetTickMs(), 1255);
    Profiler::Reset();
}

TEST(Profiler, TableWithoutMovieWritesZeroShare)
{
    Profiler::Reset();
    LogCapture log;
    Profiler::Add(Profiler::Paint, 2, 1000);
    Profiler::DumpStats();
    // 1000 microseconds over 2 calls gives 0.0005 average and 0.001 total; with only Paint filled,
    // the share prints as 0%.
    EXPECT_EQ(log.Lines()[3], "+++     Paint               0.0005 avg,     2 times,   0.001 /   0% total");
    Profiler::Reset();
}

} // namespace
