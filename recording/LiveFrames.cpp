// The latest encoded picture, handed from the capturer to live viewers without ever blocking it.
#include "recording/LiveFrames.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace LiveFrames {

namespace {

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<int64_t> lastWatch{INT64_MIN / 2}; // ms on the steady clock
std::atomic<int64_t> lastTaken{INT64_MIN / 2}; // ms on the steady clock

std::mutex mutex;
std::condition_variable arrived;
Frame latest; // mutex

} // namespace

bool Wanted()
{
    const int64_t now = NowMs();
    return now - lastWatch.load(std::memory_order_relaxed) < kViewerTimeoutMs &&
           now - lastTaken.load(std::memory_order_relaxed) >= kIntervalMs;
}

void Offer(const uint8_t* jpeg, size_t n, int width, int height)
{
    if (!jpeg || n == 0) {
        return;
    }
    lastTaken.store(NowMs(), std::memory_order_relaxed);
    // Copied before the lock, so that the lock is held for a pointer swap only.
    auto copy = std::make_shared<const std::vector<uint8_t>>(jpeg, jpeg + n);
    std::unique_lock guard(mutex, std::try_to_lock);
    if (!guard.owns_lock()) {
        return; // a viewer holds it: this frame is let go, the next one will do
    }
    latest.jpeg = std::move(copy);
    ++latest.sequence;
    latest.width = width;
    latest.height = height;
    guard.unlock();
    arrived.notify_all();
}

void Watch() { lastWatch.store(NowMs(), std::memory_order_relaxed); }

bool WaitNext(uint64_t after, std::chrono::milliseconds timeout, Frame& frame)
{
    Watch();
    std::unique_lock guard(mutex);
    if (!arrived.wait_for(guard, timeout, [after] { return latest.jpeg && latest.sequence > after; })) {
        return false;
    }
    frame = latest;
    return true;
}

Frame Latest()
{
    std::lock_guard guard(mutex);
    return latest;
}

} // namespace LiveFrames
