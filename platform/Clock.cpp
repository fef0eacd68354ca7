// The real clock on clock_gettime, and local time through localtime_r/mktime.
#include "platform/Clock.h"

#include <ctime>
#include <thread>

namespace platform {

namespace {

// Microseconds of CLOCK_MONOTONIC, which does not jump when the wall clock is set; e.g. 2 s and
// 500,000 ns give 2,000,500.
int64_t MonotonicMicroseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

class RealClock final : public ClockSource {
public:
    RealClock() : loadCounter(MonotonicMicroseconds()) {}

    // Adds the 11644473600 s between 1601 and 1970 before scaling to 100-ns units; nanoseconds are
    // truncated, so tv_nsec 250 adds 2 units.
    FileTime Now() override
    {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return (static_cast<uint64_t>(ts.tv_sec) + kFileTimeUnixEpochSeconds) * kFileTimeUnitsPerSecond +
               static_cast<uint64_t>(ts.tv_nsec) / 100;
    }
    int64_t Counter() override { return MonotonicMicroseconds(); }
    int64_t CounterFrequency() override { return 1000000; }
    int64_t LoadCounter() override { return loadCounter; }
    void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

private:
    int64_t loadCounter; // µs of the monotonic clock at program load
};

RealClock& Real()
{
    static RealClock clock;
    return clock;
}

// Read at load so that the counter's origin is the program's start.
[[maybe_unused]] const RealClock& initAtLoad = Real();

// The installed clock; while null, Clock() answers with the real one.
ClockSource* current = nullptr;

// tm counts years from 1900 and months from 0, so tm_year 70 and tm_mon 11 become 1970 and 12.
SystemTime FromTm(const std::tm& tm, uint16_t ms)
{
    SystemTime st;
    st.year = static_cast<uint16_t>(tm.tm_year + 1900);
    st.month = static_cast<uint16_t>(tm.tm_mon + 1);
    st.dayOfWeek = static_cast<uint16_t>(tm.tm_wday);
    st.day = static_cast<uint16_t>(tm.tm_mday);
    st.hour = static_cast<uint16_t>(tm.tm_hour);
    st.minute = static_cast<uint16_t>(tm.tm_min);
    st.second = static_cast<uint16_t>(tm.tm_sec);
    st.milliseconds = ms;
    return st;
}

// Fails for times before 1970, which time_t here does not take; the remainder below one second
// gives the milliseconds, e.g. 5,000,000 units is 500 ms.
bool Split(FileTime ft, time_t& seconds, uint16_t& ms)
{
    const uint64_t total = ft / kFileTimeUnitsPerSecond;
    if (total < kFileTimeUnixEpochSeconds) {
        return false;
    }
    seconds = static_cast<time_t>(total - kFileTimeUnixEpochSeconds);
    ms = static_cast<uint16_t>((ft % kFileTimeUnitsPerSecond) / 10000);
    return true;
}

} // namespace

void SetClockSource(ClockSource* source) { current = source; }

ClockSource& Clock() { return current ? *current : Real(); }

FileTime GetSystemTimeAsFileTime() { return Clock().Now(); }

SystemTime GetLocalTime()
{
    SystemTime st;
    FileTimeToLocalSystemTime(Clock().Now(), st);
    return st;
}

int64_t QueryPerformanceCounter() { return Clock().Counter(); }
int64_t QueryPerformanceFrequency() { return Clock().CounterFrequency(); }
void Sleep(uint32_t ms) { Clock().Sleep(ms); }

// CLOCK_THREAD_CPUTIME_ID counts only the calling thread's processor time, not time spent sleeping
// or waiting.
int64_t ThreadCpuMicroseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

bool FileTimeToLocalSystemTime(FileTime utc, SystemTime& local)
{
    time_t seconds = 0;
    uint16_t ms = 0;
    std::tm tm{};
    if (!Split(utc, seconds, ms) || !localtime_r(&seconds, &tm)) {
        return false;
    }
    local = FromTm(tm, ms);
    return true;
}

bool FileTimeToSystemTime(FileTime utc, SystemTime& out)
{
    time_t seconds = 0;
    uint16_t ms = 0;
    std::tm tm{};
    if (!Split(utc, seconds, ms) || !gmtime_r(&seconds, &tm)) {
        return false;
    }
    out = FromTm(tm, ms);
    return true;
}

bool LocalSystemTimeToFileTime(const SystemTime& local, FileTime& utc)
{
    std::tm tm{};
    tm.tm_year = local.year - 1900;
    tm.tm_mon = local.month - 1;
    tm.tm_mday = local.day;
    tm.tm_hour = local.hour;
    tm.tm_min = local.minute;
    tm.tm_sec = local.second;
    // -1 lets mktime decide from the zone rules whether daylight saving applies at that moment;
    // dayOfWeek and milliseconds are not given to it.
    tm.tm_isdst = -1;
    const time_t seconds = mktime(&tm);
    // mktime also returns -1 for one second before the Unix epoch, a real time in those years, so
    // -1 counts as failure only in other years.
    if (seconds == static_cast<time_t>(-1) && !(local.year == 1969 || local.year == 1970)) {
        return false;
    }
    // Milliseconds are added after mktime, which has no field for them; 250 ms adds 2,500,000
    // units.
    utc = (static_cast<uint64_t>(seconds) + kFileTimeUnixEpochSeconds) * kFileTimeUnitsPerSecond +
          static_cast<uint64_t>(local.milliseconds) * 10000;
    return true;
}

} // namespace platform
