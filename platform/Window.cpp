// The in-process message queue and the process-wide window system pointer.
#include "platform/Window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace platform {

// The record behind a handle: the HWND is this object's address, so a handle stays usable until
// DestroyWindow frees the record.
struct WindowObject {
    WindowProc proc;
};

namespace {
using SteadyClock = std::chrono::steady_clock;

// The due field is the next deadline; each firing sets it one period past the moment it fired.
struct Timer {
    HWND window;
    uintptr_t id;
    std::chrono::milliseconds period;
    SteadyClock::time_point due;
};
} // namespace

// The mutex guards all three containers, and the wake variable is notified by posting, SetTimer
// and PostQuitMessage.
struct QueueWindowSystem::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::unique_ptr<WindowObject>> windows;
    std::deque<Message> queue;
    std::vector<Timer> timers;

    // This is a linear search by address. PostMessage, SetTimer, IsWindow and DispatchMessage
    // check a handle with it before using it, so a destroyed handle is refused rather than
    // dereferenced.
    bool Known(HWND window) const
    {
        return std::any_of(windows.begin(), windows.end(), [&](const auto& w) { return w.get() == window; });
    }
    // Moves the first due timer into a WM_TIMER message; the caller holds the mutex.
    bool TakeDueTimer(Message& message, HWND filter)
    {
        auto now = SteadyClock::now();
        for (Timer& timer : timers) {
            if (timer.due <= now && (!filter || filter == timer.window)) {
                message = Message{timer.window, WM_TIMER, timer.id, 0};
                // The next deadline counts from now, not from the old one, so a loop that runs
                // late gets one WM_TIMER instead of a burst. For example, a 100 ms timer checked
                // 350 ms late gives one message, with the next one due 100 ms later. Timers are
                // checked in the vector's order.
                timer.due = now + timer.period;
                return true;
            }
        }
        return false;
    }
    bool TakeQueued(Message& message, HWND filter, bool remove)
    {
        for (auto it = queue.begin(); it != queue.end(); ++it) {
            // Messages are taken in FIFO order. With a filter, the first message for that window
            // is taken and others are skipped. Without remove, the message stays queued.
            if (!filter || it->window == filter) {
                message = *it;
                if (remove) {
                    queue.erase(it);
                }
                return true;
            }
        }
        return false;
    }
    SteadyClock::time_point NextDue() const
    {
        // The maximum time point means there are no timers, and GetMessage then waits without a
        // limit.
        auto next = SteadyClock::time_point::max();
        for (const Timer& timer : timers) {
            next = std::min(next, timer.due);
        }
        return next;
    }
};

QueueWindowSystem::QueueWindowSystem() : state(std::make_unique<State>()) {}
QueueWindowSystem::~QueueWindowSystem() = default;

HWND QueueWindowSystem::CreateWindow(WindowProc proc)
{
    std::lock_guard lock(state->mutex);
    // The unique_ptr keeps each record's address, which is its handle, fixed when the vector
    // grows.
    state->windows.push_back(std::make_unique<WindowObject>(WindowObject{std::move(proc)}));
    return state->windows.back().get();
}

void QueueWindowSystem::DestroyWindow(HWND window)
{
    std::lock_guard lock(state->mutex);
    // Queued messages and timers of the window are dropped as well, so none of them reaches a
    // freed record later.
    std::erase_if(state->queue, [&](const Message& m) { return m.window == window; });
    std::erase_if(state->timers, [&](const Timer& t) { return t.window == window; });
    std::erase_if(state->windows, [&](const auto& w) { return w.get() == window; });
}

bool QueueWindowSystem::IsWindow(HWND window)
{
    std::lock_guard lock(state->mutex);
    return window && state->Known(window);
}

bool QueueWindowSystem::PostMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    {
        std::lock_guard lock(state->mutex);
        if (!state->Known(window)) {
            return false;
        }
        state->queue.push_back(Message{window, message, wParam, lParam});
    }
    state->wake.notify_all();
    return true;
}

uintptr_t QueueWindowSystem::SetTimer(HWND window, uintptr_t id, uint32_t periodMs)
{
    {
        std::lock_guard lock(state->mutex);
        // Id 0 is refused because 0 is the failure return value.
        if (!state->Known(window) || id == 0) {
            return 0;
        }
        // Setting an existing window and id again replaces that timer, and its first tick comes a
        // full period later.
        std::erase_if(state->timers, [&](const Timer& t) { return t.window == window && t.id == id; });
        auto period = std::chrono::milliseconds(periodMs);
        state->timers.push_back(Timer{window, id, period, SteadyClock::now() + period});
    }
    state->wake.notify_all();
    return id;
}

bool QueueWindowSystem::KillTimer(HWND window, uintptr_t id)
{
    std::lock_guard lock(state->mutex);
    return std::erase_if(state->timers, [&](const Timer& t) { return t.window == window && t.id == id; }) > 0;
}

bool QueueWindowSystem::WaitMessage(Message& message, uint32_t timeoutMs)
{
    auto limit = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (state->TakeQueued(message, nullptr, true) || state->TakeDueTimer(message, nullptr)) {
            return true;
        }
        // The wait lasts until the earlier of the caller's limit and the next timer. The loop
        // checks again after every wakeup, including spurious ones. A WM_QUIT is returned as true
        // here.
        auto until = std::min(limit, state->NextDue());
        if (SteadyClock::now() >= limit) {
            return false;
        }
        state->wake.wait_until(lock, until);
    }
}

bool QueueWindowSystem::GetMessage(Message& message)
{
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (state->TakeQueued(message, nullptr, true) || state->TakeDueTimer(message, nullptr)) {
            // A WM_QUIT is still copied out, with the exit code in wParam; false tells the loop to
            // stop.
            return message.message != WM_QUIT;
        }
        auto due = state->NextDue();
        if (due == SteadyClock::time_point::max()) {
            state->wake.wait(lock);
        } else {
            state->wake.wait_until(lock, due);
        }
    }
}

bool QueueWindowSystem::PeekMessage(Message& message, HWND window, bool remove)
{
    std::lock_guard lock(state->mutex);
    // Timers are offered only when removing, because taking a due timer reschedules it.
    return state->TakeQueued(message, window, remove) || (remove && state->TakeDueTimer(message, window));
}

LRESULT QueueWindowSystem::DispatchMessage(const Message& message)
{
    WindowProc proc;
    {
        std::lock_guard lock(state->mutex);
        if (!message.window || !state->Known(message.window)) {
            return 0;
        }
        // The procedure is copied under the lock and called after it is released, so a window
        // procedure may post, create or destroy windows without deadlocking on the mutex.
        proc = message.window->proc;
    }
    return proc ? proc(message.window, message.message, message.wParam, message.lParam) : 0;
}

void QueueWindowSystem::PostQuitMessage(int exitCode)
{
    {
        std::lock_guard lock(state->mutex);
        // The quit message has no window, so only unfiltered fetches or peeks see it.
        state->queue.push_back(Message{nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0});
    }
    state->wake.notify_all();
}

namespace {
QueueWindowSystem& DefaultSystem()
{
    static QueueWindowSystem system;
    return system;
}
std::atomic<WindowSystem*> installed{nullptr};
} // namespace

WindowSystem& Windows()
{
    WindowSystem* system = installed.load();
    // The installed system is not owned here and must outlive its installation.
    return system ? *system : DefaultSystem();
}

void SetWindowSystem(WindowSystem* system) { installed.store(system); }

} // namespace platform
