// Driver time stamps checked against the monotonic clock.
#include "media/filters/CaptureTimestamps.h"

#include "platform/Clock.h"
#include "platform/Trace.h"

#include <string>

namespace media {

namespace {

// A stamp may trail the clock by the frame's age, but never lead it; this much lead is allowed
// for the driver and the counter reading the clock at slightly different moments.
constexpr int64_t kLeadMicroseconds = 1000;

} // namespace

int64_t CounterMicroseconds()
{
    const int64_t frequency = platform::QueryPerformanceFrequency();
    const int64_t counter = platform::QueryPerformanceCounter();
    return frequency == 1000000 ? counter : counter / frequency * 1000000 + counter % frequency * 1000000 / frequency;
}

void CaptureTimestamps::Reset()
{
    startMicroseconds = CounterMicroseconds();
    lastDriver = 0;
    lastTime = -1;
    useDriver = true;
}

int64_t CaptureTimestamps::FrameTime(int64_t driverMicroseconds, bool monotonicStamp)
{
    const int64_t now = CounterMicroseconds();
    if (useDriver) {
        const char* reason = nullptr;
        if (!monotonicStamp) {
            reason = "not taken from the monotonic clock";
        } else if (driverMicroseconds <= 0) {
            reason = "missing";
        } else if (driverMicroseconds <= lastDriver) {
            reason = "not moving forward";
        } else if (driverMicroseconds > now + kLeadMicroseconds) {
            reason = "ahead of the clock";
        }
        if (reason != nullptr) {
            useDriver = false;
            platform::Trace(2, std::string("Camera time stamps ") + reason + ", using the monotonic clock");
        }
    }
    int64_t microseconds = now;
    if (useDriver) {
        lastDriver = driverMicroseconds;
        microseconds = driverMicroseconds;
    }
    // A frame taken just before Reset still belongs to this stream: it gets time 0 at most early.
    int64_t time = (microseconds - startMicroseconds) * 10;
    if (time < 0) {
        time = 0;
    }
    if (time <= lastTime) {
        time = lastTime + 1;
    }
    lastTime = time;
    return time;
}

} // namespace media
