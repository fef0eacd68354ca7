// A clock that tests drive by hand: wall time, the counter (µs) and sleeps that only advance it.
#pragma once

#include "platform/Clock.h"

#include <atomic>

namespace testing_support {

class ManualClock : public platform::ClockSource {
public:
    // Installs itself for the lifetime of the object.
    explicit ManualClock(platform::FileTime start = 0);
    ~ManualClock() override;

    platform::FileTime Now() override { return now.load(); }
    int64_t Counter() override { return counter.load(); }
    int64_t CounterFrequency() override { return 1000000; }
    int64_t LoadCounter() override { return 0; }
    // Advances time instead of waiting, so paced code runs at full speed under test.
    void Sleep(uint32_t ms) override { Advance(ms); }

    void SetNow(platform::FileTime t) { now.store(t); }
    // Moves wall time and counter forward together.
    void Advance(uint32_t ms)
    {
        now.fetch_add(static_cast<platform::FileTime>(ms) * 10000);
        counter.fetch_add(static_cast<int64_t>(ms) * 1000);
    }
    void AdvanceMicroseconds(int64_t us)
    {
        now.fetch_add(static_cast<platform::FileTime>(us) * 10);
        counter.fetch_add(us);
    }

    // File time of a local date and time (the test's TZ).
    static platform::FileTime Local(int year, int month, int day, int hour, int minute, int second, int ms = 0);

private:
    std::atomic<platform::FileTime> now;
    std::atomic<int64_t> counter{0}; // µs
};

} // namespace testing_support
