// The recorder's latest encoded picture for whoever watches live (the phone's web page). The
// capturer offers each MJPEG frame it has just encoded, stamped as it goes to the disk; a frame is
// copied only while someone watches and no more often than kIntervalMs, and never by waiting:
// when a viewer holds the lock, the frame is let go. The recording never waits for a viewer.
//
// Threads: Wanted and Offer on the capturer's streaming thread; Watch and WaitNext on any viewer
// thread. One mutex guards the latest frame and its sequence number (held for a pointer swap);
// the viewer's last request and the last offer are atomics.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace LiveFrames {

// Shortest time between two frames taken, ms (a few pictures a second).
constexpr int64_t kIntervalMs = 200;
// A viewer that has not asked for this long no longer counts, ms.
constexpr int64_t kViewerTimeoutMs = 2000;

struct Frame {
    std::shared_ptr<const std::vector<uint8_t>> jpeg; // a whole JPEG picture
    uint64_t sequence = 0;                             // 1 for the first frame offered, then counting
    int width = 0, height = 0;                         // pixels
};

// True when a viewer watches and the interval since the last frame taken has passed.
bool Wanted();
// Takes a copy of the n bytes of a JPEG picture as the latest frame, unless a viewer holds the lock.
void Offer(const uint8_t* jpeg, size_t n, int width, int height);

// A viewer is watching: frames are taken for the next kViewerTimeoutMs.
void Watch();
// Waits up to timeout for a frame newer than sequence `after`; false when none came.
bool WaitNext(uint64_t after, std::chrono::milliseconds timeout, Frame& frame);
// The latest frame taken (jpeg null when none since the process started).
Frame Latest();

} // namespace LiveFrames
