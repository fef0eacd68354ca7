// Wall-clock time, local time and the high-resolution counter, behind one seam that tests can
// drive: file times (100-ns units since 1601-01-01 UTC), broken-down times, the counter and sleeping.
#pragma once

#include <cstdint>

namespace platform {

// 100-ns units since 1601-01-01 00:00 UTC.
using FileTime = uint64_t;

// Seconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t kFileTimeUnixEpochSeconds = 11644473600ull;
constexpr uint64_t kFileTimeUnitsPerSecond = 10000000ull;

struct SystemTime {
    uint16_t year = 0;
    uint16_t month = 0;     // 1..12
    uint16_t dayOfWeek = 0; // 0 = Sunday
    uint16_t day = 0;       // 1..31
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};

// Where time comes from. The real source reads the system clocks; tests install their own.
class ClockSource {
public:
    virtual ~ClockSource() = default;
    virtual FileTime Now() = 0;             // current UTC time
    virtual int64_t Counter() = 0;          // high-resolution counter, ticks
    virtual int64_t CounterFrequency() = 0; // ticks per second
    virtual int64_t LoadCounter() = 0;      // counter value when the program loaded
    virtual void Sleep(uint32_t ms) = 0;
};

// Installs a clock for the whole process; nullptr puts the real one back. Not thread-safe:
// tests install a clock before they start threads that read it.
void SetClockSource(ClockSource* source);
ClockSource& Clock();

FileTime GetSystemTimeAsFileTime();
SystemTime GetLocalTime();
int64_t QueryPerformanceCounter();
int64_t QueryPerformanceFrequency();
void Sleep(uint32_t ms);
// The processor time the calling thread has used, in microseconds: real time, outside the clock
// seam, for figures of what a piece of work costs.
int64_t ThreadCpuMicroseconds();

// Conversions with the local time zone rules (TZ). Return false for times out of range.
bool FileTimeToLocalSystemTime(FileTime utc, SystemTime& local);
bool LocalSystemTimeToFileTime(const SystemTime& local, FileTime& utc);
bool FileTimeToSystemTime(FileTime utc, SystemTime& out);

} // namespace platform
