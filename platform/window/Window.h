// Windows, their message queue, timers and painting, behind one interface with two backends
// that behave the same: the in-process system here (a queue, timers on the steady clock, each
// window's surface an RGB565 bitmap; tests and headless runs) and the Qt system of platform/qt/
// that the application installs. Callers use the free functions at the bottom, which go to the
// installed system.
//
// Handles: a window handle is a serial number that is never handed out twice in a process, so a
// handle kept after its window was destroyed is refused (IsWindow false, PostMessage false) even
// when a new window took the old one's place.
//
// Painting: a window paints when it has an invalid (update) rectangle and is visible: the fetch
// makes a WM_PAINT when no posted message is waiting; UpdateWindow sends one at once. BeginPaint
// hands out a drawing context whose selected bitmap is the window's surface (client size) and
// validates the window; EndPaint shows the surface (the Qt system blits it to the widget).
// Drawing is not clipped to the invalid rectangle.
#pragma once

#include "platform/window/Drawing.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

struct WindowObject;
// An opaque window handle; null is "no window".
using HWND = WindowObject*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_MOVE = 0x0003;       // lParam: x | y << 16, client origin in the parent
constexpr uint32_t WM_SIZE = 0x0005;       // wParam: SIZE_*; lParam: width | height << 16
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;      // the user closes a top-level window
constexpr uint32_t WM_QUIT = 0x0012;       // wParam: exit code
constexpr uint32_t WM_KEYDOWN = 0x0100;    // wParam: virtual key
constexpr uint32_t WM_KEYUP = 0x0101;      // wParam: virtual key
constexpr uint32_t WM_TIMER = 0x0113;      // wParam: timer id
constexpr uint32_t WM_LBUTTONDOWN = 0x0201; // wParam: MK_LBUTTON; lParam: x | y << 16, client pixels
constexpr uint32_t WM_USER = 0x0400;
// The video window's own messages.
constexpr uint32_t WM_GRAPHNOTIFY = WM_USER + 13;
constexpr uint32_t WM_FRAMEREADY = WM_USER + 14;
constexpr uint32_t WM_CLOSEMOVIE = WM_USER + 15;

constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM MK_LBUTTON = 0x0001;

// Virtual-key codes the keys arrive as.
constexpr WPARAM VK_BACK = 0x08;
constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_SPACE = 0x20;
constexpr WPARAM VK_LEFT = 0x25;
constexpr WPARAM VK_UP = 0x26;
constexpr WPARAM VK_RIGHT = 0x27;
constexpr WPARAM VK_DOWN = 0x28;
constexpr WPARAM VK_F1 = 0x70;
constexpr WPARAM VK_F2 = 0x71;
constexpr WPARAM VK_F3 = 0x72;
constexpr WPARAM VK_F24 = 0x87;
constexpr WPARAM VK_APPLICATION_KEY = 0xC4; // the hardware application key (Escape on a keyboard)

constexpr LPARAM MAKELPARAM(int32_t low, int32_t high)
{
    return static_cast<LPARAM>((static_cast<uint32_t>(low) & 0xFFFF) | (static_cast<uint32_t>(high) & 0xFFFF) << 16);
}
constexpr int32_t GET_X_LPARAM(LPARAM value) { return static_cast<int16_t>(value & 0xFFFF); }
constexpr int32_t GET_Y_LPARAM(LPARAM value) { return static_cast<int16_t>((value >> 16) & 0xFFFF); }

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

// Window styles and the default position or size.
constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr int32_t CW_USEDEFAULT = INT32_MIN;
// A window made with CW_USEDEFAULT gets this size (a child: its parent's client size).
constexpr int32_t kDefaultWindowWidth = 320;
constexpr int32_t kDefaultWindowHeight = 240;

// GetSystemMetrics indices.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

struct Message {
    HWND window = nullptr;
    uint32_t message = WM_NULL;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

struct PAINTSTRUCT {
    HDC hdc;              // the context on the window's surface
    bool fErase = false;  // the invalid rectangle asked for erasing
    RECT rcPaint;         // what was invalid, client pixels
};

using WindowProc = std::function<LRESULT(HWND, uint32_t, WPARAM, LPARAM)>;

struct WNDCLASS {
    WindowProc lpfnWndProc;
    std::wstring lpszClassName;
};

enum class Cursor {
    None,  // no cursor shown
    Arrow,
    Wait,  // the busy cursor
};

// Every call may come from any thread unless noted. Messages are fetched and dispatched on the
// thread that runs the loop (the UI thread); window procedures run there, with no lock of the
// window system held. Geometry, showing, focus, painting and timers belong to the UI thread (the
// Qt system requires it; the in-process one takes them from any thread).
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Windows. A class registered twice fails with last error 1410; a window of an unknown class
    // fails with 1407; an unknown parent with 1400.
    virtual bool RegisterClass(const WNDCLASS& windowClass) = 0;
    virtual HWND CreateWindow(const std::wstring& className, const std::wstring& caption, uint32_t style, int32_t x,
                              int32_t y, int32_t width, int32_t height, HWND parent) = 0;
    // A window without a class: messages go to proc (null: DefWindowProc); hidden, default size.
    virtual HWND CreateWindow(WindowProc proc, HWND parent = nullptr) = 0;
    // Destroys the window and its children; their queued messages and timers go with them.
    virtual bool DestroyWindow(HWND window) = 0;
    virtual bool IsWindow(HWND window) = 0;
    virtual HWND GetParent(HWND window) = 0;

    // Showing: returns whether the window was visible before.
    virtual bool ShowWindow(HWND window, int command) = 0;
    virtual bool IsWindowVisible(HWND window) = 0;
    virtual bool IsIconic(HWND window) = 0;
    // Whether minimizing a top-level window hides it: false where no window manager acts on the
    // request (a framebuffer, a bare X server), and the caller must hide by other means.
    virtual bool CanMinimize() { return true; }
    // Places the window (x, y relative to its parent's client area, or the screen) with the
    // given outer size; sends WM_MOVE and WM_SIZE when they changed, and invalidates the window
    // when its size changed (the surface is made anew, keeping what fits).
    virtual bool MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint) = 0;
    // (0, 0, width, height) of the client area.
    virtual bool GetClientRect(HWND window, RECT* rect) = 0;
    // The outer rectangle in screen coordinates.
    virtual bool GetWindowRect(HWND window, RECT* rect) = 0;

    // Painting. rect null: the whole client area.
    virtual bool InvalidateRect(HWND window, const RECT* rect, bool erase) = 0;
    virtual bool ValidateRect(HWND window, const RECT* rect) = 0;
    virtual bool GetUpdateRect(HWND window, RECT* rect) = 0;
    // Sends WM_PAINT now when the window is visible and has an invalid rectangle.
    virtual bool UpdateWindow(HWND window) = 0;
    virtual HDC BeginPaint(HWND window, PAINTSTRUCT* paint) = 0;
    virtual bool EndPaint(HWND window, const PAINTSTRUCT* paint) = 0;
    // The window's surface (client size, RGB565), a shared handle: tests read painted pixels
    // from it under its lock. Null for an unknown window or a wrapped foreign widget.
    virtual HBITMAP GetWindowSurface(HWND window) = 0;

    // Focus (keys go to the focus window), foreground (the top-level window in front) and cursor.
    virtual HWND SetFocus(HWND window) = 0; // returns the window that had the focus
    virtual HWND GetFocus() = 0;
    virtual bool SetForegroundWindow(HWND window) = 0;
    virtual HWND GetForegroundWindow() = 0;
    virtual Cursor SetCursor(Cursor cursor) = 0; // returns the cursor before
    virtual Cursor GetCursor() = 0;
    virtual int GetSystemMetrics(int index) = 0;

    // Messages.
    // Queues a message; false for an unknown window.
    virtual bool PostMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) = 0;
    // Calls the window procedure now, on the calling thread; 0 for an unknown window.
    virtual LRESULT SendMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) = 0;
    // Starts or restarts timer id of window (period in ms); WM_TIMER with wParam = id arrives
    // through the loop, one at a time per timer. Returns the id, 0 on failure.
    virtual uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t periodMs) = 0;
    virtual bool KillTimer(HWND window, uintptr_t id) = 0;
    // Waits for the next message for any window: posted messages first, then paints, then
    // timers; false when it is WM_QUIT. The Qt system keeps Qt's own events flowing meanwhile.
    virtual bool GetMessage(Message& message) = 0;
    // Like GetMessage, but gives up after timeoutMs (false, message untouched).
    virtual bool WaitMessage(Message& message, uint32_t timeoutMs) = 0;
    // Takes (remove) or looks at the next posted message for window (null: any) without
    // waiting; a due timer is taken too when removing. Paints are not made here.
    virtual bool PeekMessage(Message& message, HWND window, bool remove) = 0;
    virtual LRESULT DispatchMessage(const Message& message) = 0;
    virtual void PostQuitMessage(int exitCode) = 0;
    // What a window procedure leaves to the system: WM_PAINT validates the window, WM_CLOSE
    // destroys it; everything else is answered with 0.
    virtual LRESULT DefWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) = 0;
};

// The in-process system. Threads: any thread may call anything; one thread runs the loop. One
// mutex guards classes, windows, queue, timers, focus and cursor; window procedures and the
// hooks below run without it held. Surfaces carry their own locks (Drawing.h).
class QueueWindowSystem : public WindowSystem {
public:
    QueueWindowSystem();
    ~QueueWindowSystem() override;

    bool RegisterClass(const WNDCLASS& windowClass) override;
    HWND CreateWindow(const std::wstring& className, const std::wstring& caption, uint32_t style, int32_t x,
                      int32_t y, int32_t width, int32_t height, HWND parent) override;
    HWND CreateWindow(WindowProc proc, HWND parent = nullptr) override;
    bool DestroyWindow(HWND window) override;
    bool IsWindow(HWND window) override;
    HWND GetParent(HWND window) override;
    bool ShowWindow(HWND window, int command) override;
    bool IsWindowVisible(HWND window) override;
    bool IsIconic(HWND window) override;
    bool MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint) override;
    bool GetClientRect(HWND window, RECT* rect) override;
    bool GetWindowRect(HWND window, RECT* rect) override;
    bool InvalidateRect(HWND window, const RECT* rect, bool erase) override;
    bool ValidateRect(HWND window, const RECT* rect) override;
    bool GetUpdateRect(HWND window, RECT* rect) override;
    bool UpdateWindow(HWND window) override;
    HDC BeginPaint(HWND window, PAINTSTRUCT* paint) override;
    bool EndPaint(HWND window, const PAINTSTRUCT* paint) override;
    HBITMAP GetWindowSurface(HWND window) override;
    HWND SetFocus(HWND window) override;
    HWND GetFocus() override;
    bool SetForegroundWindow(HWND window) override;
    HWND GetForegroundWindow() override;
    Cursor SetCursor(Cursor cursor) override;
    Cursor GetCursor() override;
    int GetSystemMetrics(int index) override;
    bool PostMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) override;
    LRESULT SendMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) override;
    uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t periodMs) override;
    bool KillTimer(HWND window, uintptr_t id) override;
    bool GetMessage(Message& message) override;
    bool WaitMessage(Message& message, uint32_t timeoutMs) override;
    bool PeekMessage(Message& message, HWND window, bool remove) override;
    LRESULT DispatchMessage(const Message& message) override;
    void PostQuitMessage(int exitCode) override;
    LRESULT DefWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) override;

    bool CanMinimize() override;

    // The screen size GetSystemMetrics reports (800 x 480 until set).
    void SetScreenSize(int32_t width, int32_t height);
    // Whether a window manager minimizes windows (CanMinimize; true until set).
    void SetWindowManager(bool present);
    // Input as a user gives it without a screen: a key press and release go to the focus window
    // (WM_KEYDOWN, WM_KEYUP); a tap goes to window at client pixel (x, y) (WM_LBUTTONDOWN).
    // False when there is no such window.
    bool PressKey(WPARAM virtualKey);
    bool Tap(HWND window, int32_t x, int32_t y);

protected:
    // For a backend built on this one (the Qt system): the records stay here, the backend
    // mirrors them. Hooks run on the calling thread without the mutex held.
    virtual void OnWake() {}                              // a message may be fetchable now
    virtual void OnCreated(HWND window, HWND parent) {}   // geometry and caption are readable
    virtual void OnDestroyed(HWND window) {}
    virtual void OnPlaced(HWND window, const RECT& rect) {} // relative to the parent
    virtual void OnShown(HWND window, int command) {}       // visibility or minimized changed
    virtual void OnPainted(HWND window) {}                  // EndPaint: show the surface
    virtual void OnFocus(HWND window) {}
    virtual void OnForeground(HWND window) {}
    virtual void OnCursor(Cursor cursor) {}

    // Takes the next message as GetMessage orders them, without waiting; false when none.
    bool TakeMessage(Message& message);
    // A posted message is waiting.
    bool HasPostedMessages();
    // Queues a message from outside (input, timers of the backend). With coalesce, nothing is
    // queued when the same window already has a queued message of that kind and wParam.
    bool Enqueue(const Message& message, bool coalesce = false);
    // A window placed or sized from outside (a window manager, a foreign widget): the record
    // follows, WM_MOVE and WM_SIZE are sent as for MoveWindow.
    void Placed(HWND window, const RECT& rect);
    // A window minimized or restored from outside; sends WM_SIZE.
    void Minimized(HWND window, bool minimized);
    // A window without a surface or a class procedure of its own: a foreign widget that is
    // given a handle so that windows of ours can be its children.
    HWND AddForeignWindow(WindowProc proc, const RECT& rect, bool visible);
    std::wstring Caption(HWND window);
    RECT Placement(HWND window); // relative to the parent

private:
    struct State;
    std::unique_ptr<State> state;
};

// The process's window system; the in-process one until another one is installed.
WindowSystem& Windows();
// Installs a window system for the whole process; nullptr puts the in-process one back.
void SetWindowSystem(WindowSystem* system);

inline bool RegisterClass(const WNDCLASS& windowClass) { return Windows().RegisterClass(windowClass); }
inline HWND CreateWindow(const std::wstring& className, const std::wstring& caption, uint32_t style, int32_t x,
                         int32_t y, int32_t width, int32_t height, HWND parent)
{
    return Windows().CreateWindow(className, caption, style, x, y, width, height, parent);
}
inline bool DestroyWindow(HWND window) { return Windows().DestroyWindow(window); }
inline bool IsWindow(HWND window) { return Windows().IsWindow(window); }
inline HWND GetParent(HWND window) { return Windows().GetParent(window); }
inline bool ShowWindow(HWND window, int command) { return Windows().ShowWindow(window, command); }
inline bool IsWindowVisible(HWND window) { return Windows().IsWindowVisible(window); }
inline bool IsIconic(HWND window) { return Windows().IsIconic(window); }
inline bool CanMinimize() { return Windows().CanMinimize(); }
inline bool MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint)
{
    return Windows().MoveWindow(window, x, y, width, height, repaint);
}
inline bool GetClientRect(HWND window, RECT* rect) { return Windows().GetClientRect(window, rect); }
inline bool GetWindowRect(HWND window, RECT* rect) { return Windows().GetWindowRect(window, rect); }
inline bool InvalidateRect(HWND window, const RECT* rect, bool erase) { return Windows().InvalidateRect(window, rect, erase); }
inline bool ValidateRect(HWND window, const RECT* rect) { return Windows().ValidateRect(window, rect); }
inline bool UpdateWindow(HWND window) { return Windows().UpdateWindow(window); }
inline HDC BeginPaint(HWND window, PAINTSTRUCT* paint) { return Windows().BeginPaint(window, paint); }
inline bool EndPaint(HWND window, const PAINTSTRUCT* paint) { return Windows().EndPaint(window, paint); }
inline HWND SetFocus(HWND window) { return Windows().SetFocus(window); }
inline HWND GetFocus() { return Windows().GetFocus(); }
inline bool SetForegroundWindow(HWND window) { return Windows().SetForegroundWindow(window); }
inline Cursor SetCursor(Cursor cursor) { return Windows().SetCursor(cursor); }
inline int GetSystemMetrics(int index) { return Windows().GetSystemMetrics(index); }
inline bool PostMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return Windows().PostMessage(window, message, wParam, lParam);
}
inline LRESULT SendMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return Windows().SendMessage(window, message, wParam, lParam);
}
inline uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t periodMs) { return Windows().SetTimer(window, id, periodMs); }
inline bool KillTimer(HWND window, uintptr_t id) { return Windows().KillTimer(window, id); }
inline bool GetMessage(Message& message) { return Windows().GetMessage(message); }
inline bool PeekMessage(Message& message, HWND window, bool remove) { return Windows().PeekMessage(message, window, remove); }
inline LRESULT DispatchMessage(const Message& message) { return Windows().DispatchMessage(message); }
inline void PostQuitMessage(int exitCode) { Windows().PostQuitMessage(exitCode); }
inline LRESULT DefWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return Windows().DefWindowProc(window, message, wParam, lParam);
}

} // namespace platform
