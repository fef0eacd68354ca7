// The in-process window system: window records with their surfaces, placement, showing,
// invalidation and painting, focus and cursor.
#include "platform/window/Window.h"

#include "platform/LastError.h"
#include "platform/window/WindowState.h"

#include <atomic>

namespace platform {

namespace windowstate {
// Shared failure path for a handle that Find does not know: it sets the invalid-handle last error
// and returns false, so callers can write `return Unknown();`. SetFocus calls it only for the
// error and returns null itself.
bool Unknown()
{
    SetLastError(ERROR_INVALID_WINDOW_HANDLE_CODE);
    return false;
}
} // namespace windowstate

using namespace windowstate;

namespace {
// Handles are serial numbers shared by every window system of the process, never reused.
std::atomic<uintptr_t> nextSerial{1};
// The serial is shifted left by 4, so handles are multiples of 16 and, because the serial starts
// at 1, never null: the first is 0x10, the next 0x20. The atomic counter is shared by every
// QueueWindowSystem in the process. Handles serve only as map keys and are never dereferenced.
HWND NewHandle() { return reinterpret_cast<HWND>(nextSerial.fetch_add(1) << 4); }

// Edges may coincide: {0,0,100,100} contains {10,10,100,100}.
bool Contains(const RECT& outer, const RECT& inner)
{
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right && outer.bottom >= inner.bottom;
}

// A surface for a client area of width x height, keeping the old surface's pixels that fit.
HBITMAP RemakeSurface(const HBITMAP& old, int32_t width, int32_t height)
{
    // A zero or negative client size gets no surface; BeginPaint then hands out a context with no
    // bitmap selected.
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    HBITMAP surface = CreateCompatibleBitmap(nullptr, width, height);
    // Selecting the old surface into one context and the new one into another lets BitBlt copy
    // from the top-left corner.
    if (surface && old) {
        HDC from = CreateCompatibleDC(nullptr);
        HDC to = CreateCompatibleDC(nullptr);
        SelectObject(from, old);
        SelectObject(to, surface);
        BitBlt(to, 0, 0, width, height, from, 0, 0, SRCCOPY);
    }
    return surface;
}

} // namespace

// Every member below takes state->mutex before touching State.
QueueWindowSystem::QueueWindowSystem() : state(std::make_unique<State>()) {}
QueueWindowSystem::~QueueWindowSystem() = default;

bool QueueWindowSystem::RegisterClass(const WNDCLASS& windowClass)
{
    std::lock_guard lock(state->mutex);
    // An empty class name is refused.
    if (windowClass.lpszClassName.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER_CODE);
        return false;
    }
    // emplace does not overwrite, so a second registration of a name fails and keeps the first
    // procedure.
    if (!state->classes.emplace(windowClass.lpszClassName, windowClass.lpfnWndProc).second) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS_CODE);
        return false;
    }
    return true;
}

HWND QueueWindowSystem::CreateWindow(const std::wstring& className, const std::wstring& caption, uint32_t style,
                                     int32_t x, int32_t y, int32_t width, int32_t height, HWND parent)
{
    // The handle is declared outside the locked block so that OnCreated can run after the mutex is
    // released.
    HWND handle = nullptr;
    {
        std::lock_guard lock(state->mutex);
        auto found = state->classes.find(className);
        if (found == state->classes.end()) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS_CODE);
            return nullptr;
        }
        const WindowRecord* above = state->Find(parent);
        // A null parent makes a top-level window; a non-null parent must be a known record.
        if (parent && !above) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE_CODE);
            return nullptr;
        }
        auto record = std::make_unique<WindowRecord>();
        record->handle = handle = NewHandle();
        record->parent = parent;
        record->proc = found->second;
        record->caption = caption;
        // If either size is CW_USEDEFAULT, both come from the parent's Width and Height, or from
        // 320 x 240 without a parent. For example, width CW_USEDEFAULT and height 100 with no
        // parent gives 320 x 240, and the 100 is ignored. Negative explicit sizes clamp to 0.
        const bool defaultSize = width == CW_USEDEFAULT || height == CW_USEDEFAULT;
        const int32_t w = defaultSize ? (above ? above->Width() : kDefaultWindowWidth) : std::max(width, 0);
        const int32_t h = defaultSize ? (above ? above->Height() : kDefaultWindowHeight) : std::max(height, 0);
        // Each coordinate falls back to 0 on its own; the rectangle is relative to the parent.
        const int32_t left = x == CW_USEDEFAULT ? 0 : x;
        const int32_t top = y == CW_USEDEFAULT ? 0 : y;
        record->rect = RECT{left, top, left + w, top + h};
        record->visible = (style & WS_VISIBLE) != 0;
        record->surface = RemakeSurface(nullptr, w, h);
        // A new window starts with its whole client area invalid, so it paints once it is visible.
        record->update = record->Client();
        state->windows.emplace(handle, std::move(record));
    }
    // This runs after the record is inserted and the lock is released, so the hook can call
    // Placement and Caption, which take the mutex themselves.
    OnCreated(handle, parent);
    return handle;
}

HWND QueueWindowSystem::CreateWindow(WindowProc proc, HWND parent)
{
    static const std::wstring kPlainClass = L"platform.PlainWindow";
    {
        std::lock_guard lock(state->mutex);
        // Registered on every call; emplace leaves an existing entry alone, so repeats are
        // harmless. The class procedure is null, and the caller's proc replaces it on the record
        // below.
        state->classes.emplace(kPlainClass, nullptr);
    }
    // Style 0 leaves the window hidden; all-default geometry puts it at (0, 0) with the parent's
    // size or 320 x 240.
    HWND handle = CreateWindow(kPlainClass, L"", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent);
    if (handle) {
        std::lock_guard lock(state->mutex);
        state->Find(handle)->proc = std::move(proc);
    }
    return handle;
}

// A foreign record has no parent, surface or invalid area. It fires no OnCreated hook, and
// UpdateWindow and BeginPaint skip it.
HWND QueueWindowSystem::AddForeignWindow(WindowProc proc, const RECT& rect, bool visible)
{
    std::lock_guard lock(state->mutex);
    auto record = std::make_unique<WindowRecord>();
    HWND handle = record->handle = NewHandle();
    record->proc = std::move(proc);
    record->rect = rect;
    record->visible = visible;
    record->foreign = true;
    state->windows.emplace(handle, std::move(record));
    return handle;
}

bool QueueWindowSystem::DestroyWindow(HWND window)
{
    std::vector<HWND> gone;
    {
        std::lock_guard lock(state->mutex);
        if (!state->Find(window)) {
            return Unknown();
        }
        // The window's queued messages and timers, and those of every handle CollectTree puts in
        // gone, are removed under the same lock as the records. This means the loop can never
        // fetch one for a dead handle. Focus and foreground that pointed at them are cleared.
        state->CollectTree(window, gone);
        for (HWND handle : gone) {
            std::erase_if(state->queue, [&](const Message& m) { return m.window == handle; });
            std::erase_if(state->timers, [&](const Timer& t) { return t.window == handle; });
            state->windows.erase(handle);
            if (state->focus == handle) {
                state->focus = nullptr;
            }
            if (state->foreground == handle) {
                state->foreground = nullptr;
            }
        }
    }
    // The destroy hooks run only after the lock is released.
    for (HWND handle : gone) {
        OnDestroyed(handle);
    }
    return true;
}

bool QueueWindowSystem::IsWindow(HWND window)
{
    std::lock_guard lock(state->mutex);
    return state->Find(window) != nullptr;
}

HWND QueueWindowSystem::GetParent(HWND window)
{
    std::lock_guard lock(state->mutex);
    const WindowRecord* record = state->Find(window);
    return record ? record->parent : nullptr;
}

bool QueueWindowSystem::ShowWindow(HWND window, int command)
{
    bool before = false;
    bool minimizedChanged = false;
    bool minimized = false;
    int32_t width = 0, height = 0;
    {
        std::lock_guard lock(state->mutex);
        WindowRecord* record = state->Find(window);
        if (!record) {
            return Unknown();
        }
        before = record->visible;
        const bool wasMinimized = record->minimized;
        // Every command except SW_HIDE shows the window, including SW_MINIMIZE. SW_SHOW leaves the
        // minimized flag as it was.
        record->visible = command != SW_HIDE;
        if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED) {
            record->minimized = true;
        } else if (command == SW_SHOWNORMAL || command == SW_RESTORE) {
            record->minimized = false;
        }
        // The whole client area is invalidated (with erase) only when the window becomes showing
        // from hidden or minimized. SW_SHOW on a window that is already visible and not minimized
        // invalidates nothing.
        if (record->visible && !record->minimized && (!before || wasMinimized)) {
            state->Invalidate(*record, record->Client(), true);
        }
        minimizedChanged = wasMinimized != record->minimized;
        minimized = record->minimized;
        width = record->Width();
        height = record->Height();
    }
    OnShown(window, command);
    // WM_SIZE follows OnShown only when the minimized flag flipped. On minimize its lParam is 0;
    // on restore it carries the client size.
    if (minimizedChanged) {
        SendMessage(window, WM_SIZE, minimized ? SIZE_MINIMIZED : SIZE_RESTORED, minimized ? 0 : MAKELPARAM(width, height));
    }
    // Wakes any thread waiting on state->wake so that a loop blocked for the next message can pick
    // up the new paint.
    state->wake.notify_all();
    OnWake();
    return before;
}

void QueueWindowSystem::Minimized(HWND window, bool minimized)
{
    int32_t width = 0, height = 0;
    {
        std::lock_guard lock(state->mutex);
        WindowRecord* record = state->Find(window);
        // Nothing happens for an unknown window or an unchanged state, so no duplicate WM_SIZE is
        // sent. Visibility is not touched.
        if (!record || record->minimized == minimized) {
            return;
        }
        record->minimized = minimized;
        if (!minimized) {
            state->Invalidate(*record, record->Client(), true);
        }
        width = record->Width();
        height = record->Height();
    }
    SendMessage(window, WM_SIZE, minimized ? SIZE_MINIMIZED : SIZE_RESTORED, minimized ? 0 : MAKELPARAM(width, height));
    state->wake.notify_all();
    OnWake();
}

bool QueueWindowSystem::IsWindowVisible(HWND window)
{
    std::lock_guard lock(state->mutex);
    const WindowRecord* record = state->Find(window);
    return record && record->visible;
}

bool QueueWindowSystem::IsIconic(HWND window)
{
    std::lock_guard lock(state->mutex);
    const WindowRecord* record = state->Find(window);
    return record && record->minimized;
}

void QueueWindowSystem::Placed(HWND window, const RECT& rect)
{
    bool moved = false, sized = false;
    {
        std::lock_guard lock(state->mutex);
        WindowRecord* record = state->Find(window);
        if (!record) {
            return;
        }
        const RECT old = record->rect;
        record->rect = rect;
        // Moved compares the origin, sized compares width and height: {0,0,100,100} to
        // {10,0,110,100} is moved but not sized.
        moved = old.left != rect.left || old.top != rect.top;
        sized = record->Width() != old.right - old.left || record->Height() != old.bottom - old.top;
        // A foreign record has no surface, so only its rectangle follows.
        if (sized && !record->foreign) {
            record->surface = RemakeSurface(record->surface, record->Width(), record->Height());
            // Clearing first leaves the invalid rectangle as exactly the new client area, without
            // the old invalid rectangle folded into it.
            record->update = {};
            state->Invalidate(*record, record->Client(), true);
        }
    }
    // WM_MOVE is sent before WM_SIZE, both outside the lock; only a size change wakes the loop.
    if (moved) {
        SendMessage(window, WM_MOVE, 0, MAKELPARAM(rect.left, rect.top));
    }
    if (sized) {
        SendMessage(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rect.right - rect.left, rect.bottom - rect.top));
        state->wake.notify_all();
        OnWake();
    }
}

bool QueueWindowSystem::MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint)
{
    if (!IsWindow(window)) {
        return Unknown();
    }
    // Negative sizes clamp to 0: (10, 20, -5, 30) gives {10,20,10,50}.
    const RECT rect{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    // The backend hook sees the new rectangle before the record changes and the messages go out.
    OnPlaced(window, rect);
    Placed(window, rect);
    // With repaint the whole client area is invalidated even when the size is unchanged.
    if (repaint) {
        InvalidateRect(window, nullptr, true);
    }
    return true;
}

RECT QueueWindowSystem::Placement(HWND window)
{
    std::lock_guard lock(state->mutex);
    const WindowRecord* record = state->Find(window);
    return record ? record->rect : RECT{};
}

std::wstring QueueWindowSystem::Caption(HWND window)
{
    std::lock_guard lock(state->mutex);
    const WindowRecord* record = state->Find(window);
    return record ? record->caption : std::wstring();
}

bool QueueWindowSystem::GetClientRect(HWND window, RECT* rect)
{
    std::lock_guard lock(state->mutex);
    const WindowRecord* record = state->Find(window);
    // A known window with a null rect returns false without setting a last error.
    if (!record || !rect) {
        return record ? false : Unknown();
    }
    *rect = record->Client();
    return true;
}

bool QueueWindowSystem::GetWindowRect(HWND window, RECT* rect)
{
    std::lock_guard lock(state->mutex);
    const WindowRecord* record = state->Find(window);
    if (!record || !rect) {
        return record ? false : Unknown();
    }
    RECT screen = record->rect;
    // Each ancestor's outer left and top are added until Find returns null. For example, a child
    // at {5,5,55,55} in a top-level window at {100,50,...} gives {105,55,155,105}.
    for (const WindowRecord* above = state->Find(record->parent); above; above = state->Find(above->parent)) {
        screen.left += above->rect.left;
        screen.right += above->rect.left;
        screen.top += above->rect.top;
        screen.bottom += above->rect.top;
    }
    *rect = screen;
    return true;
}

bool QueueWindowSystem::InvalidateRect(HWND window, const RECT* rect, bool erase)
{
    {
        std::lock_guard lock(state->mutex);
        WindowRecord* record = state->Find(window);
        if (!record) {
            return Unknown();
        }
        // A null rect invalidates the whole client area.
        state->Invalidate(*record, rect ? *rect : record->Client(), erase);
    }
    state->wake.notify_all();
    OnWake();
    return true;
}

bool QueueWindowSystem::ValidateRect(HWND window, const RECT* rect)
{
    std::lock_guard lock(state->mutex);
    WindowRecord* record = state->Find(window);
    if (!record) {
        return Unknown();
    }
    // The invalid part is one rectangle: it goes when rect covers it all.
    if (!rect || Contains(*rect, record->update)) {
        // A rect that covers only part of the invalid area leaves both the rectangle and the erase
        // flag unchanged. For example, invalid {0,0,50,50} with rect {0,0,40,100} stays invalid.
        record->update = {};
        record->erase = false;
    }
    return true;
}

bool QueueWindowSystem::GetUpdateRect(HWND window, RECT* rect)
{
    std::lock_guard lock(state->mutex);
    const WindowRecord* record = state->Find(window);
    if (!record) {
        return Unknown();
    }
    // The rectangle is copied even when it is empty; the return value tells whether anything is
    // invalid.
    if (rect) {
        *rect = record->update;
    }
    return !IsRectEmpty(record->update);
}

bool QueueWindowSystem::UpdateWindow(HWND window)
{
    bool paint = false;
    {
        std::lock_guard lock(state->mutex);
        const WindowRecord* record = state->Find(window);
        if (!record) {
            return Unknown();
        }
        // Hidden, minimized or foreign windows, or ones with nothing invalid, get no WM_PAINT. The
        // message is sent synchronously, with the lock released.
        paint = !record->foreign && record->visible && !record->minimized && !IsRectEmpty(record->update);
    }
    if (paint) {
        SendMessage(window, WM_PAINT, 0, 0);
    }
    return true;
}

HDC QueueWindowSystem::BeginPaint(HWND window, PAINTSTRUCT* paint)
{
    HBITMAP surface;
    PAINTSTRUCT result;
    {
        std::lock_guard lock(state->mutex);
        WindowRecord* record = state->Find(window);
        if (!record || record->foreign || !paint) {
            SetLastError(record ? ERROR_INVALID_PARAMETER_CODE : ERROR_INVALID_WINDOW_HANDLE_CODE);
            return nullptr;
        }
        surface = record->surface;
        result.rcPaint = record->update;
        result.fErase = record->erase;
        // The area is validated when the paint begins, under the lock. Any invalidation that
        // arrives while the procedure draws is kept for the next paint.
        record->update = {};
        record->erase = false;
    }
    result.hdc = CreateCompatibleDC(nullptr);
    if (surface) {
        SelectObject(result.hdc, surface);
    }
    *paint = result;
    return paint->hdc;
}

bool QueueWindowSystem::EndPaint(HWND window, const PAINTSTRUCT* paint)
{
    if (!IsWindow(window)) {
        return Unknown();
    }
    // The hook runs even with a null paint; only the return value reports it.
    OnPainted(window);
    return paint != nullptr;
}

HBITMAP QueueWindowSystem::GetWindowSurface(HWND window)
{
    std::lock_guard lock(state->mutex);
    const WindowRecord* record = state->Find(window);
    return record ? record->surface : nullptr;
}

HWND QueueWindowSystem::SetFocus(HWND window)
{
    HWND before = nullptr;
    {
        std::lock_guard lock(state->mutex);
        // Null is accepted and clears the focus. An unknown window leaves the focus unchanged and
        // returns null.
        if (window && !state->Find(window)) {
            Unknown();
            return nullptr;
        }
        before = state->focus;
        state->focus = window;
    }
    OnFocus(window);
    return before;
}

HWND QueueWindowSystem::GetFocus()
{
    std::lock_guard lock(state->mutex);
    return state->focus;
}

bool QueueWindowSystem::SetForegroundWindow(HWND window)
{
    HWND top = window;
    {
        std::lock_guard lock(state->mutex);
        const WindowRecord* record = state->Find(window);
        if (!record) {
            return Unknown();
        }
        // The walk climbs to the top-level ancestor, so foreground is always a window without a
        // parent: a grandchild makes its grandparent foreground.
        while (record->parent) {
            top = record->parent;
            record = state->Find(top);
        }
        state->foreground = top;
    }
    OnForeground(top);
    return true;
}

HWND QueueWindowSystem::GetForegroundWindow()
{
    std::lock_guard lock(state->mutex);
    return state->foreground;
}

Cursor QueueWindowSystem::SetCursor(Cursor cursor)
{
    Cursor before;
    {
        std::lock_guard lock(state->mutex);
        before = state->cursor;
        state->cursor = cursor;
    }
    OnCursor(cursor);
    // Returns the cursor that was set before this call.
    return before;
}

Cursor QueueWindowSystem::GetCursor()
{
    std::lock_guard lock(state->mutex);
    return state->cursor;
}

int QueueWindowSystem::GetSystemMetrics(int index)
{
    std::lock_guard lock(state->mutex);
    // Any index other than the two screen metrics reports 0.
    return index == SM_CXSCREEN ? state->screenWidth : index == SM_CYSCREEN ? state->screenHeight : 0;
}

bool QueueWindowSystem::CanMinimize()
{
    std::lock_guard lock(state->mutex);
    // Reports the flag SetWindowManager set.
    return state->windowManager;
}

void QueueWindowSystem::SetWindowManager(bool present)
{
    std::lock_guard lock(state->mutex);
    state->windowManager = present;
}

void QueueWindowSystem::SetScreenSize(int32_t width, int32_t height)
{
    std::lock_guard lock(state->mutex);
    state->screenWidth = width;
    state->screenHeight = height;
}
} // namespace platform
