// Capture times of camera frames: the driver's time stamp when it can be trusted, otherwise the
// monotonic clock at the moment the frame is taken. Trusted means: stamped from the monotonic
// clock, non-zero, later than the previous frame's and not ahead of now. The first stamp that
// fails switches the stream to the clock for good, so that times never jump between the two.
//
// Threads: used by the streaming thread only.
#pragma once

#include <cstdint>

namespace media {

// The platform's high-resolution counter in microseconds (the monotonic clock, or a test's clock).
int64_t CounterMicroseconds();

class CaptureTimestamps {
public:
    // Starts a stream: times count from now (the platform counter).
    void Reset();

    // The time of a frame in 100-ns units since Reset. driverMicroseconds: the driver's stamp
    // (µs of the monotonic clock); monotonicStamp: the driver says its stamps use that clock.
    // Times handed out always increase.
    int64_t FrameTime(int64_t driverMicroseconds, bool monotonicStamp);

    bool UsingDriverStamps() const { return useDriver; }

private:
    int64_t startMicroseconds = 0; // platform counter at Reset, µs
    int64_t lastDriver = 0;        // previous driver stamp, µs
    int64_t lastTime = -1;         // previous time handed out, 100 ns
    bool useDriver = true;
};

} // namespace media
