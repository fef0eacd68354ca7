// The in-process window system's shared state: window records, the queue and timers, under one
// mutex. Used by Window.cpp (records, placement, painting) and WindowMessages.cpp (the queue and
// the loop) only.
#pragma once

#include "platform/window/Window.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace platform {

namespace windowstate {
using SteadyClock = std::chrono::steady_clock;

struct Timer {
    HWND window;
    uintptr_t id;
    std::chrono::milliseconds period;
    SteadyClock::time_point due;
};

struct WindowRecord {
    HWND handle = nullptr;
    HWND parent = nullptr;
    WindowProc proc;          // null: DefWindowProc
    std::wstring caption;
    RECT rect;                // relative to the parent's client area, or the screen
    bool visible = false;
    bool minimized = false;
    bool foreign = false;     // a widget of someone else's: no surface, never painted here
    HBITMAP surface;          // client size; null while the window has no area
    RECT update;              // invalid part of the client area; empty when valid
    bool erase = false;

    int32_t Width() const { return rect.right - rect.left; }
    int32_t Height() const { return rect.bottom - rect.top; }
    RECT Client() const { return RECT{0, 0, Width(), Height()}; }
};

inline RECT Union(const RECT& a, const RECT& b)
{
    if (IsRectEmpty(a)) {
        return b;
    }
    if (IsRectEmpty(b)) {
        return a;
    }
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

inline RECT Intersect(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return IsRectEmpty(r) ? RECT{} : r;
}

// Sets last error 1400 (invalid window handle) and returns false.
bool Unknown();
} // namespace windowstate

struct QueueWindowSystem::State {
    using SteadyClock = windowstate::SteadyClock;
    using Timer = windowstate::Timer;
    using WindowRecord = windowstate::WindowRecord;

    std::mutex mutex;
    std::condition_variable wake;
    std::map<std::wstring, WindowProc> classes;
    std::map<HWND, std::unique_ptr<WindowRecord>> windows; // in creation order of the serials
    std::deque<Message> queue;
    std::vector<Timer> timers;
    HWND focus = nullptr;
    HWND foreground = nullptr;
    Cursor cursor = Cursor::None;
    bool windowManager = true;  // CanMinimize
    int32_t screenWidth = 800;  // pixels
    int32_t screenHeight = 480; // pixels

    WindowRecord* Find(HWND window) const
    {
        auto found = window ? windows.find(window) : windows.end();
        return found == windows.end() ? nullptr : found->second.get();
    }
    bool TakeDueTimer(Message& message, HWND filter)
    {
        auto now = SteadyClock::now();
        for (Timer& timer : timers) {
            if (timer.due <= now && (!filter || filter == timer.window)) {
                message = Message{timer.window, WM_TIMER, timer.id, 0};
                timer.due = now + timer.period;
                return true;
            }
        }
        return false;
    }
    bool TakeQueued(Message& message, HWND filter, bool remove)
    {
        for (auto it = queue.begin(); it != queue.end(); ++it) {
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
    bool TakePaint(Message& message)
    {
        for (const auto& [handle, record] : windows) {
            if (!record->foreign && record->visible && !record->minimized && !IsRectEmpty(record->update)) {
                message = Message{handle, WM_PAINT, 0, 0};
                return true;
            }
        }
        return false;
    }
    bool TakeNext(Message& message) { return TakeQueued(message, nullptr, true) || TakePaint(message) || TakeDueTimer(message, nullptr); }
    SteadyClock::time_point NextDue() const
    {
        auto next = SteadyClock::time_point::max();
        for (const Timer& timer : timers) {
            next = std::min(next, timer.due);
        }
        return next;
    }
    void Invalidate(WindowRecord& record, const RECT& rect, bool erase)
    {
        const RECT part = windowstate::Intersect(rect, record.Client());
        if (!IsRectEmpty(part)) {
            record.update = windowstate::Union(record.update, part);
            record.erase = record.erase || erase;
        }
    }
    // The window and everything below it, children before their parents.
    void CollectTree(HWND window, std::vector<HWND>& out) const
    {
        for (const auto& [handle, record] : windows) {
            if (record->parent == window) {
                CollectTree(handle, out);
            }
        }
        out.push_back(window);
    }
};

} // namespace platform
