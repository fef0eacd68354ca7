// The window handle and message queue the lower layers post to: a handle type, PostMessage,
// timers and a message loop behind one interface. The in-process queue here serves tests and
// runs without a screen; the application installs a Qt-backed system over it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

struct WindowObject;
// An opaque window handle; null is "no window".
using HWND = WindowObject*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_USER = 0x0400;

struct Message {
    HWND window = nullptr;
    uint32_t message = WM_NULL;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

using WindowProc = std::function<LRESULT(HWND, uint32_t, WPARAM, LPARAM)>;

// Every call may come from any thread unless noted; messages are fetched and dispatched on the
// thread that runs the loop.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    // A window whose messages go to proc; destroyed with DestroyWindow.
    virtual HWND CreateWindow(WindowProc proc) = 0;
    virtual void DestroyWindow(HWND window) = 0;
    virtual bool IsWindow(HWND window) = 0;
    // Queues a message; false for an unknown window.
    virtual bool PostMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) = 0;
    // Starts or restarts timer id of window (period in ms); WM_TIMER with wParam = id arrives
    // through the loop. Returns the id, 0 on failure.
    virtual uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t periodMs) = 0;
    virtual bool KillTimer(HWND window, uintptr_t id) = 0;
    // Waits for the next message for any window; false when it is WM_QUIT.
    virtual bool GetMessage(Message& message) = 0;
    // Takes (remove) or looks at the next message for window (null: any) without waiting.
    virtual bool PeekMessage(Message& message, HWND window, bool remove) = 0;
    virtual LRESULT DispatchMessage(const Message& message) = 0;
    virtual void PostQuitMessage(int exitCode) = 0;
};

// The in-process queue: one FIFO for all windows, timers as deadlines on the steady clock.
// Threads: any thread posts; one thread runs the loop. One mutex guards windows, queue and
// timers; window procedures run without it held.
class QueueWindowSystem : public WindowSystem {
public:
    QueueWindowSystem();
    ~QueueWindowSystem() override;

    HWND CreateWindow(WindowProc proc) override;
    void DestroyWindow(HWND window) override;
    bool IsWindow(HWND window) override;
    bool PostMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) override;
    uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t periodMs) override;
    bool KillTimer(HWND window, uintptr_t id) override;
    bool GetMessage(Message& message) override;
    bool PeekMessage(Message& message, HWND window, bool remove) override;
    LRESULT DispatchMessage(const Message& message) override;
    void PostQuitMessage(int exitCode) override;

    // Like GetMessage, but gives up after timeoutMs (false, message untouched).
    bool WaitMessage(Message& message, uint32_t timeoutMs);

private:
    struct State;
    std::unique_ptr<State> state;
};

// The process's window system; the in-process queue until another one is installed.
WindowSystem& Windows();
// Installs a window system for the whole process; nullptr puts the in-process one back.
void SetWindowSystem(WindowSystem* system);

inline bool PostMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return Windows().PostMessage(window, message, wParam, lParam);
}
inline uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t periodMs) { return Windows().SetTimer(window, id, periodMs); }
inline bool KillTimer(HWND window, uintptr_t id) { return Windows().KillTimer(window, id); }

} // namespace platform
