// The window system on Qt Widgets: each window of ours is a QWidget that shows the window's
// RGB565 surface (QImage::Format_RGB16) and turns Qt's mouse presses and keys into
// WM_LBUTTONDOWN (x | y << 16, client pixels), WM_KEYDOWN and WM_KEYUP (KeyMap.h). The window
// records, the queue and painting are the in-process system's; this class mirrors them onto the
// widgets and waits in Qt's event loop:
// - a posted message wakes Qt's loop with a posted event. While a fetch (GetMessage,
//   WaitMessage) waits, Qt's loop runs, so every widget keeps repainting; the fetch returns our
//   next message. Outside a fetch (the dialog's own loop, a message box) the wake dispatches
//   waiting messages to their window procedures at once, and a quit message ends Qt's loop.
//   When the application quits (QCoreApplication::exit) while a fetch waits, the fetch returns
//   WM_QUIT, so a movie loop ends instead of spinning.
// - timers are QTimers; a tick queues one WM_TIMER unless one is waiting already.
// - a foreign widget (the dialog) gets a handle with AttachWidget, so windows of ours can be its
//   children; its placement and minimizing are followed, and the handle goes with the widget.
//
// Installing: with a QApplication made, on its thread:
//   platform::qt::QtWindowSystem windows;
//   platform::SetWindowSystem(&windows);   // the destructor puts the in-process system back
//
// Threads: everything except posting (PostMessage, PostQuitMessage, InvalidateRect) runs on the
// QApplication's thread. The wake flag is atomic; the timer table and the loop stack are touched
// on the UI thread only.
#pragma once

#include "platform/window/Window.h"

#include <memory>

class QWidget;

namespace platform::qt {

class QtWindowSystem : public QueueWindowSystem {
public:
    QtWindowSystem();
    ~QtWindowSystem() override;

    // A handle for widget (not owned): messages posted to it go to proc (null: DefWindowProc).
    // Null when widget is null.
    HWND AttachWidget(QWidget* widget, WindowProc proc = nullptr);
    // The widget of a window, or null.
    QWidget* Widget(HWND window);

    uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t periodMs) override;
    bool KillTimer(HWND window, uintptr_t id) override;
    bool GetMessage(Message& message) override;
    bool WaitMessage(Message& message, uint32_t timeoutMs) override;
    bool PeekMessage(Message& message, HWND window, bool remove) override;
    int GetSystemMetrics(int index) override;
    // Wayland compositors minimize; on X11 only a window manager does (one that announces itself
    // on the root window); framebuffer platforms never do.
    bool CanMinimize() override;
    // A foreign widget's geometry is read from the widget itself first: Qt holds back the
    // resize events of a hidden widget.
    bool GetClientRect(HWND window, RECT* rect) override;
    bool GetWindowRect(HWND window, RECT* rect) override;

    // For the widgets: input and placement that came from Qt.
    void Input(const Message& message);
    void WidgetPlaced(HWND window, const RECT& rect);
    void WidgetMinimized(HWND window, bool minimized);
    HBITMAP Surface(HWND window);

protected:
    void OnWake() override;
    void OnCreated(HWND window, HWND parent) override;
    void OnDestroyed(HWND window) override;
    void OnPlaced(HWND window, const RECT& rect) override;
    void OnShown(HWND window, int command) override;
    void OnPainted(HWND window) override;
    void OnFocus(HWND window) override;
    void OnForeground(HWND window) override;
    void OnCursor(Cursor cursor) override;

private:
    friend class WakeReceiver;
    // Runs Qt's event loop until a wake arrives or timeoutMs (negative: no limit) passes. False
    // when the application is quitting (Qt's loops no longer run).
    bool WaitForWake(int timeoutMs);
    // Dispatches every waiting message (outside a fetch).
    void Drain();
    void Woken();
    // Brings the records of the foreign widgets up to their widgets' geometry.
    void FollowForeignWidgets();

    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace platform::qt
