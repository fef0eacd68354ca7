// The in-process window system's queue: posting, timers as deadlines on the steady clock, the
// message loop and dispatch, input for headless runs, and the process-wide window system pointer.
#include "platform/window/Window.h"

#include "platform/LastError.h"
#include "platform/window/WindowState.h"

#include <atomic>

namespace platform {

using namespace windowstate;

// Under the mutex, a message for a window with no record is refused through Unknown, which sets
// the last error and returns false. With coalesce, a message matching a queued one on window,
// message and wParam is dropped but still reports true; lParam is not compared, so the queued copy
// keeps its own. Waiters are notified only after the lock is released.
bool QueueWindowSystem::Enqueue(const Message& message, bool coalesce)
{
    {
        std::lock_guard lock(state->mutex);
        if (!state->Find(message.window)) {
            return Unknown();
        }
        const bool queued = coalesce && std::any_of(state->queue.begin(), state->queue.end(), [&](const Message& m) {
                                return m.window == message.window && m.message == message.message && m.wParam == message.wParam;
                            });
        if (!queued) {
            state->queue.push_back(message);
        }
    }
    state->wake.notify_all();
    OnWake();
    return true;
}

bool QueueWindowSystem::PostMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return Enqueue(Message{window, message, wParam, lParam});
}

bool QueueWindowSystem::PressKey(WPARAM virtualKey)
{
    // Both messages go to the window focused at the call. Because of &&, the key-up is queued only
    // if the key-down was accepted.
    HWND focus = GetFocus();
    return Enqueue(Message{focus, WM_KEYDOWN, virtualKey, 1}) && Enqueue(Message{focus, WM_KEYUP, virtualKey, 1});
}

bool QueueWindowSystem::Tap(HWND window, int32_t x, int32_t y)
{
    // Only a button-down is queued. MAKELPARAM packs x into the low 16 bits and y into the high 16
    // bits.
    return Enqueue(Message{window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y)});
}

LRESULT QueueWindowSystem::SendMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    // Runs the window procedure at once on the caller's thread without touching the queue, so it
    // can overtake messages already posted.
    return DispatchMessage(Message{window, message, wParam, lParam});
}

uintptr_t QueueWindowSystem::SetTimer(HWND window, uintptr_t id, uint32_t periodMs)
{
    {
        std::lock_guard lock(state->mutex);
        // An id of 0 is refused because 0 is the failure return. When the id is 0, the parameter
        // error is reported even if the window is also unknown.
        if (!state->Find(window) || id == 0) {
            SetLastError(id == 0 ? ERROR_INVALID_PARAMETER_CODE : ERROR_INVALID_WINDOW_HANDLE_CODE);
            return 0;
        }
        // Setting a (window, id) pair that already exists replaces it, so each pair has at most
        // one timer and its deadline restarts.
        std::erase_if(state->timers, [&](const Timer& t) { return t.window == window && t.id == id; });
        auto period = std::chrono::milliseconds(periodMs);
        // The first WM_TIMER is due one period from now. A period of 0 is due again on every take.
        state->timers.push_back(Timer{window, id, period, SteadyClock::now() + period});
    }
    state->wake.notify_all();
    OnWake();
    return id;
}

bool QueueWindowSystem::KillTimer(HWND window, uintptr_t id)
{
    std::lock_guard lock(state->mutex);
    // True only if a timer was removed. Nothing is notified; a waiter sleeping until the removed
    // deadline wakes, finds nothing and recomputes NextDue.
    return std::erase_if(state->timers, [&](const Timer& t) { return t.window == window && t.id == id; }) > 0;
}

bool QueueWindowSystem::TakeMessage(Message& message)
{
    std::lock_guard lock(state->mutex);
    // TakeNext does not block. It tries posted messages first, then a WM_PAINT for a visible
    // invalid window, then a due timer.
    return state->TakeNext(message);
}

bool QueueWindowSystem::HasPostedMessages()
{
    std::lock_guard lock(state->mutex);
    return !state->queue.empty();
}

bool QueueWindowSystem::WaitMessage(Message& message, uint32_t timeoutMs)
{
    // The limit is fixed before locking. A timeout of 0 gives exactly one pass.
    auto limit = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (state->TakeNext(message)) {
            return true;
        }
        if (SteadyClock::now() >= limit) {
            return false;
        }
        // Sleeps until the limit or the next timer deadline, whichever is earlier, so a timer
        // coming due needs no notify. Spurious wakeups just loop.
        state->wake.wait_until(lock, std::min(limit, state->NextDue()));
    }
}

bool QueueWindowSystem::GetMessage(Message& message)
{
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (state->TakeNext(message)) {
            // WM_QUIT is still copied out, with the exit code in wParam, but the false result ends
            // the caller's loop.
            return message.message != WM_QUIT;
        }
        auto due = state->NextDue();
        // With no timers there is no deadline, so only a notify from a post or SetTimer can wake
        // this.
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
    // Never yields WM_PAINT. A timer is taken only when removing, because taking one reschedules
    // it; with remove false a queued message is copied and left in place.
    return state->TakeQueued(message, window, remove) || (remove && state->TakeDueTimer(message, window));
}

LRESULT QueueWindowSystem::DispatchMessage(const Message& message)
{
    // The procedure is copied under the lock and called after it is released, so it can post, send
    // or destroy windows without blocking on this mutex. An unknown window gives 0.
    WindowProc proc;
    {
        std::lock_guard lock(state->mutex);
        const WindowRecord* record = state->Find(message.window);
        if (!record) {
            return 0;
        }
        proc = record->proc;
    }
    return proc ? proc(message.window, message.message, message.wParam, message.lParam)
                : DefWindowProc(message.window, message.message, message.wParam, message.lParam);
}

void QueueWindowSystem::PostQuitMessage(int exitCode)
{
    {
        std::lock_guard lock(state->mutex);
        // WM_QUIT has a null window, so it skips Enqueue's window check. It lands behind earlier
        // posts, which are handed out first.
        state->queue.push_back(Message{nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0});
    }
    state->wake.notify_all();
    OnWake();
}

LRESULT QueueWindowSystem::DefWindowProc(HWND window, uint32_t message, WPARAM, LPARAM)
{
    if (message == WM_PAINT) {
        // Validating the whole window stops TakePaint from producing WM_PAINT for it again.
        ValidateRect(window, nullptr);
    } else if (message == WM_CLOSE) {
        DestroyWindow(window);
    }
    return 0;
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
    // An installed system takes precedence over the default. Storing null restores the default.
    // The pointer is only stored, never owned here.
    WindowSystem* system = installed.load();
    return system ? *system : DefaultSystem();
}

void SetWindowSystem(WindowSystem* system) { installed.store(system); }

} // namespace platform
