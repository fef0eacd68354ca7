// Section table and its text.
#include "foundation/Profiler.h"

#include "platform/Clock.h"
#include "foundation/Log.h"

#include <atomic>

namespace Profiler {

namespace {
// Each name is padded to one width so the columns of the dump line up, and the leading spaces
// indent a section under the ones above it; the array is indexed by Section, so its order must
// follow the enum.
constexpr const char* kNames[SectionCount] = {
    "Common            ", "  MsgLoop         ", "  Paint           ", "  Preview         ",
    "SampleGrabber     ", "  Transform       ", "    Convert       ", "Capturer          ",
    "  Open file       ", "    Clean storage ", "    Header & Init ", "  Close file      ",
    "    Header        ", "    Rename file   ", "  Write file      ", "    Wait for sync ",
    "    Encode        ", "    Watermark gen ", "    Watermark set ", "    HDD sync      ",
    "  HDD async       ",
};

// Indexed by Section and zero from program start; Add is the only writer apart from Reset.
std::atomic<int32_t> counts[SectionCount];
std::atomic<int64_t> totals[SectionCount]; // microseconds

bool Valid(int section) { return section >= 0 && section < SectionCount; }
} // namespace

// Counts ticks since the load-time counter value and turns them into milliseconds, multiplying
// before dividing so that fractions of a millisecond are not lost early: 25,000,000 ticks at
// 10,000,000 per second give 2,500 ms.
int64_t GetTickMs()
{
    platform::ClockSource& clock = platform::Clock();
    return (clock.Counter() - clock.LoadCounter()) * 1000 / clock.CounterFrequency();
}

void DumpStats()
{
    Log::Write(Log::Info, "Profiler stats:");
    // Common is the reference for every percentage, its own row included, which therefore shows
    // 100%.
    const double commonSeconds = static_cast<double>(totals[Common].load()) * 0.000001;
    for (int i = 0; i < SectionCount; ++i) {
        const int32_t count = counts[i].load();
        // A section never entered prints its name alone, so the table always has one row per
        // section.
        if (count == 0) {
            Log::Writef(Log::Info, "  %s", kNames[i]);
            continue;
        }
        const double seconds = static_cast<double>(totals[i].load()) * 0.000001;
        // Without a timed movie section 0 is empty; the share is then written as 0.
        const double percent = commonSeconds > 0 ? seconds * 100.0 / commonSeconds : 0.0;
        // With 3,000,000 µs over 60 passes and Common at 6 s, the row shows 0.0500 avg, 60 times,
        // 3.000 s and 50%.
        Log::Writef(Log::Info, "  %s %9.4f avg, %5d times, %7.3f / %3.0f%% total", kNames[i], seconds / count, count,
                    seconds, percent);
    }
}

void Reset()
{
    for (int i = 0; i < SectionCount; ++i) {
        counts[i].store(0);
        totals[i].store(0);
    }
}

void Add(int section, int32_t calls, int64_t microseconds)
{
    // Out-of-range sections are dropped without a log line; relaxed order is enough because each
    // counter is only summed and read on its own.
    if (Valid(section)) {
        counts[section].fetch_add(calls, std::memory_order_relaxed);
        totals[section].fetch_add(microseconds, std::memory_order_relaxed);
    }
}

// Invalid sections read as zero, like a section that was never entered.
int32_t Count(int section) { return Valid(section) ? counts[section].load() : 0; }
int64_t TotalMicroseconds(int section) { return Valid(section) ? totals[section].load() : 0; }

} // namespace Profiler

ProfileScope::ProfileScope(int section_, bool measure) : section(section_)
{
    // The pass is counted even when measure is false, so such a pass adds to the count but not to
    // the time.
    Profiler::Add(section, 1, 0);
    if (measure) {
        start = platform::QueryPerformanceCounter();
        running = true;
    }
}

void ProfileScope::Stop()
{
    // The flag lets Stop and the destructor both run while the time is added only once.
    if (!running) {
        return;
    }
    running = false;
    // Ticks become microseconds: 5,000 ticks at 1,000,000 per second give 5,000 µs.
    const int64_t elapsed = (platform::QueryPerformanceCounter() - start) * 1000000 / platform::QueryPerformanceFrequency();
    Profiler::Add(section, 0, elapsed);
}
