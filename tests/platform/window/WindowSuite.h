// The window-layer cases every window system passes, as a type-parameterised suite: a test
// program includes this once and instantiates it with its backend, a class that installs the
// system for the process and gives the user's input and the shown pixels:
//   Backend();                        // installs its system with SetWindowSystem
//   ~Backend();                       // puts the in-process system back
//   WindowSystem& System();
//   void PressKey(WPARAM virtualKey); // a key pressed and released on the focus window
//   void Tap(HWND window, int32_t x, int32_t y);
//   uint16_t ShownPixel(HWND window, int32_t x, int32_t y); // RGB565 as the user sees it
#pragma once

#include "platform/LastError.h"
#include "platform/window/Window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace windowsuite {

using namespace platform;

// What a window procedure saw, in order.
struct Seen {
    // The three values as the procedure received them; Last returns pointers to these entries.
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
};

template <class Backend>
class WindowSuite : public ::testing::Test {
protected:
    // backend is declared before windows so that it is constructed first: windows is bound to
    // backend.System() and would otherwise refer into a backend not yet built.
    Backend backend;
    WindowSystem& windows = backend.System();
    // Every Recorder window's procedure appends here; tests clear it so they count only what
    // follows.
    std::vector<Seen> seen;
    // Paint handlers by window: what WM_PAINT does besides recording the message.
    std::function<void(HWND)> onPaint;

    // A window that records every message; paints go through onPaint or DefWindowProc.
    HWND Recorder(HWND parent = nullptr)
    {
        // The procedure captures this, so every Recorder window records into the same seen and
        // shares the one onPaint, whichever window it serves.
        return windows.CreateWindow(
            [this](HWND window, uint32_t message, WPARAM w, LPARAM l) -> LRESULT {
                seen.push_back(Seen{message, w, l});
                // With no onPaint set, WM_PAINT falls through to DefWindowProc like any other
                // message.
                if (message == WM_PAINT && onPaint) {
                    onPaint(window);
                    return 0;
                }
                return windows.DefWindowProc(window, message, w, l);
            },
            parent);
    }

    // Fetches and dispatches until done() holds; false after timeoutMs without it.
    bool PumpUntil(const std::function<bool()>& done, uint32_t timeoutMs = 5000)
    {
        // The deadline is fixed once, and each wait gets only the time left, so a 5000 ms pump
        // with 10 ms remaining waits at most 10 ms.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
            Message message;
            // When time runs out or no message arrives, done() is asked once more. A condition
            // that turned true without a message, such as a pixel the backend now shows, still
            // counts as success.
            if (left.count() <= 0 || !windows.WaitMessage(message, static_cast<uint32_t>(left.count()))) {
                return done();
            }
            // Messages are dispatched one at a time, and done() is checked after each.
            windows.DispatchMessage(message);
        }
        return true;
    }
    // Dispatches whatever arrives within ms.
    void PumpFor(uint32_t ms)
    {
        // done never holds, so this pumps for the whole ms and drops the false result.
        PumpUntil([] { return false; }, ms);
    }
    size_t Count(uint32_t message) const
    {
        size_t n = 0;
        for (const Seen& s : seen) {
            n += s.message == message;
        }
        return n;
    }
    // Searches newest first. The pointer is into seen and becomes invalid when seen is cleared or
    // grows.
    const Seen* Last(uint32_t message) const
    {
        for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
            if (it->message == message) {
                return &*it;
            }
        }
        return nullptr;
    }
};

// Declares the parameterised suite; it must come before the TYPED_TEST_P definitions.
TYPED_TEST_SUITE_P(WindowSuite);

TYPED_TEST_P(WindowSuite, ADestroyedHandleStaysDeadWhenANewWindowIsMade)
{
    auto& windows = this->windows;
    HWND old = this->Recorder();
    ASSERT_TRUE(windows.DestroyWindow(old));
    // The new window must not reuse the dead handle, or old would address it again.
    HWND fresh = this->Recorder();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    EXPECT_FALSE(windows.IsWindow(old));
    EXPECT_FALSE(windows.PostMessage(old, WM_USER, 0, 0));
    EXPECT_FALSE(windows.DestroyWindow(old));
    // This checks the error left by the refused DestroyWindow just above.
    EXPECT_EQ(GetLastError(), uint32_t(ERROR_INVALID_WINDOW_HANDLE_CODE));
    // SetTimer gives 0 for a dead handle.
    EXPECT_EQ(windows.SetTimer(old, 1, 10), 0u);
    EXPECT_TRUE(windows.PostMessage(fresh, WM_USER, 0, 0));
    EXPECT_TRUE(windows.DestroyWindow(fresh));
}

TYPED_TEST_P(WindowSuite, PostsFromAnotherThreadWhileTheLoopIsBusyArriveInOrder)
{
    auto& windows = this->windows;
    std::mutex mutex;
    std::condition_variable posted;
    bool allPosted = false;
    // busy is atomic because the poster thread polls it. order is only touched on the loop thread,
    // inside dispatch.
    std::atomic<bool> busy{false};
    std::vector<uint32_t> order;
    HWND window = windows.CreateWindow([&](HWND, uint32_t message, WPARAM, LPARAM) -> LRESULT {
        // Only messages from WM_USER on are recorded, numbered from 0 by their offset.
        if (message >= WM_USER) {
            order.push_back(message - WM_USER);
            if (order.size() == 1) {
                busy = true;
                // Busy in the first message until every other one has been posted.
                std::unique_lock lock(mutex);
                // This blocks the loop thread inside the first dispatch for up to 5 s, so all 20
                // posts and the quit are queued while the loop is busy, and must still come out in
                // posting order.
                posted.wait_for(lock, std::chrono::seconds(5), [&] { return allPosted; });
            }
        }
        return 0;
    });
    ASSERT_TRUE(windows.PostMessage(window, WM_USER + 0, 0, 0));
    std::thread poster([&] {
        // Wait until the loop is inside the first message.
        while (!busy) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (uint32_t n = 1; n <= 20; ++n) {
            EXPECT_TRUE(windows.PostMessage(window, WM_USER + n, 0, 0));
        }
        // The quit is posted after the 20 messages. GetMessage returns false when it fetches it,
        // leaving WM_QUIT with wParam 3 in message.
        windows.PostQuitMessage(3);
        std::lock_guard lock(mutex);
        allPosted = true;
        posted.notify_all();
    });
    Message message;
    while (windows.GetMessage(message)) {
        windows.DispatchMessage(message);
    }
    // The poster is joined before order is read, so all its posts and its EXPECTs are done.
    poster.join();
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 3u);
    // Message 0 plus the 20 from the other thread.
    ASSERT_EQ(order.size(), 21u);
    for (uint32_t n = 0; n < order.size(); ++n) {
        EXPECT_EQ(order[n], n);
    }
    windows.DestroyWindow(window);
}

TYPED_TEST_P(WindowSuite, PeekTakesOnlyTheNamedWindowsMessages)
{
    auto& windows = this->windows;
    HWND a = this->Recorder();
    HWND b = this->Recorder();
    windows.PostMessage(a, WM_USER + 1, 0, 0);
    windows.PostMessage(b, WM_USER + 2, 0, 0);
    windows.PostMessage(a, WM_USER + 3, 0, 0);
    Message message;
    int taken = 0;
    // The filtered peek takes a's two messages and leaves b's queued.
    while (windows.PeekMessage(message, a, true)) {
        EXPECT_EQ(message.window, a);
        ++taken;
    }
    EXPECT_EQ(taken, 2);
    // false peeks without removing, so b's message stays queued.
    ASSERT_TRUE(windows.PeekMessage(message, nullptr, false));
    EXPECT_EQ(message.message, WM_USER + 2u);
    windows.DestroyWindow(b);
    // Destroying b dropped its queued message, so the queue is empty.
    EXPECT_FALSE(windows.PeekMessage(message, nullptr, true));
    windows.DestroyWindow(a);
}

TYPED_TEST_P(WindowSuite, AnInvalidatedWindowPaintsOnceIntoItsSurface)
{
    auto& windows = this->windows;
    HWND window = this->Recorder();
    // The window is still hidden here.
    ASSERT_TRUE(windows.MoveWindow(window, 0, 0, 37, 23, false));
    // A hidden window is not painted.
    this->PumpFor(30);
    EXPECT_EQ(this->Count(WM_PAINT), 0u);

    std::vector<RECT> painted;
    const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    const HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    // The first paint fills the whole client red, and later paints fill only rcPaint blue, so a
    // shown pixel tells which paint wrote it.
    this->onPaint = [&](HWND target) {
        PAINTSTRUCT paint;
        HDC dc = windows.BeginPaint(target, &paint);
        ASSERT_TRUE(dc);
        painted.push_back(paint.rcPaint);
        RECT all{0, 0, 37, 23};
        FillRect(dc, painted.size() == 1 ? &all : &paint.rcPaint, painted.size() == 1 ? red : blue);
        windows.EndPaint(target, &paint);
    };
    windows.ShowWindow(window, SW_SHOW);
    ASSERT_TRUE(this->PumpUntil([&] { return painted.size() == 1; }));
    EXPECT_EQ(painted[0], (RECT{0, 0, 37, 23}));

    // Right and bottom are exclusive: columns 5..8, rows 6..10.
    RECT part{5, 6, 9, 11};
    windows.InvalidateRect(window, &part, false);
    RECT update;
    // The rectangle stays pending until a paint validates it.
    EXPECT_TRUE(windows.GetUpdateRect(window, &update));
    EXPECT_EQ(update, part);
    ASSERT_TRUE(this->PumpUntil([&] { return painted.size() == 2; }));
    EXPECT_EQ(painted[1], part);
    // EndPaint validated the window, so nothing is pending.
    EXPECT_FALSE(windows.GetUpdateRect(window, &update));
    this->PumpFor(30);
    EXPECT_EQ(painted.size(), 2u) << "a validated window is not painted again";

    // What the user sees: blue inside the second rectangle, red around it.
    ASSERT_TRUE(this->PumpUntil([&] { return this->backend.ShownPixel(window, 5, 6) == ColorToRgb565(RGB(0, 0, 255)); }));
    // (8, 10) is the last pixel inside the blue rectangle; (9, 10) and (8, 11) lie just outside
    // it, and the two corners are red.
    const struct {
        int32_t x, y;
        COLORREF color;
    } cases[] = {{5, 6, RGB(0, 0, 255)}, {8, 10, RGB(0, 0, 255)}, {4, 6, RGB(255, 0, 0)}, {9, 10, RGB(255, 0, 0)},
                 {8, 11, RGB(255, 0, 0)}, {0, 0, RGB(255, 0, 0)}, {36, 22, RGB(255, 0, 0)}};
    for (const auto& c : cases) {
        EXPECT_EQ(this->backend.ShownPixel(window, c.x, c.y), ColorToRgb565(c.color)) << c.x << "," << c.y;
    }
    // UpdateWindow paints at once, without the loop.
    windows.InvalidateRect(window, nullptr, true);
    // UpdateWindow paints synchronously, so the count rises before any pumping.
    windows.UpdateWindow(window);
    EXPECT_EQ(painted.size(), 3u);
    windows.DestroyWindow(window);
}

TYPED_TEST_P(WindowSuite, MovingAChildSendsMoveAndSizeAndKeepsItsSurfaceTheClientSize)
{
    auto& windows = this->windows;
    HWND parent = windows.CreateWindow(nullptr);
    // The parent is moved so the child's outer rectangle below can be checked relative to it.
    ASSERT_TRUE(windows.MoveWindow(parent, 10, 20, 300, 200, false));
    HWND child = this->Recorder(parent);
    EXPECT_EQ(windows.GetParent(child), parent);
    // Drops the messages from creating the child.
    this->seen.clear();
    ASSERT_TRUE(windows.MoveWindow(child, 7, 9, 121, 33, true));
    ASSERT_NE(this->Last(WM_MOVE), nullptr);
    // MAKELPARAM puts x in the low 16 bits and y in the high 16 bits.
    EXPECT_EQ(this->Last(WM_MOVE)->lParam, MAKELPARAM(7, 9));
    ASSERT_NE(this->Last(WM_SIZE), nullptr);
    EXPECT_EQ(this->Last(WM_SIZE)->wParam, SIZE_RESTORED);
    EXPECT_EQ(GET_X_LPARAM(this->Last(WM_SIZE)->lParam), 121);
    EXPECT_EQ(GET_Y_LPARAM(this->Last(WM_SIZE)->lParam), 33);

    RECT client, outer;
    ASSERT_TRUE(windows.GetClientRect(child, &client));
    EXPECT_EQ(client, (RECT{0, 0, 121, 33}));
    ASSERT_TRUE(windows.GetWindowRect(child, &outer));
    RECT parentOuter;
    ASSERT_TRUE(windows.GetWindowRect(parent, &parentOuter));
    // Worked numbers: 7 + 121 = 128 and 9 + 33 = 42, offset by the parent's outer corner.
    EXPECT_EQ(outer, (RECT{parentOuter.left + 7, parentOuter.top + 9, parentOuter.left + 128, parentOuter.top + 42}));
    // The surface always has the client size, not the size before the move.
    HBITMAP surface = windows.GetWindowSurface(child);
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->Width(), 121);
    EXPECT_EQ(surface->Height(), 33);

    // The same place again sends nothing.
    this->seen.clear();
    windows.MoveWindow(child, 7, 9, 121, 33, false);
    EXPECT_EQ(this->Count(WM_MOVE) + this->Count(WM_SIZE), 0u);

    // Destroying the parent takes the child and its queued messages along.
    windows.PostMessage(child, WM_USER, 0, 0);
    EXPECT_TRUE(windows.DestroyWindow(parent));
    EXPECT_FALSE(windows.IsWindow(child));
    Message message;
    // The child's queued WM_USER went with it.
    EXPECT_FALSE(windows.PeekMessage(message, nullptr, true));
}

TYPED_TEST_P(WindowSuite, MinimizingAndRestoringAreSizeMessagesAndNoPaintHappensMinimized)
{
    auto& windows = this->windows;
    HWND window = this->Recorder();
    windows.MoveWindow(window, 0, 0, 64, 48, false);
    windows.ShowWindow(window, SW_SHOWNORMAL);
    // A shown window is painted once.
    ASSERT_TRUE(this->PumpUntil([&] { return this->Count(WM_PAINT) == 1; }));
    EXPECT_TRUE(windows.IsWindowVisible(window));
    EXPECT_FALSE(windows.IsIconic(window));

    windows.ShowWindow(window, SW_MINIMIZE);
    EXPECT_TRUE(windows.IsIconic(window));
    ASSERT_NE(this->Last(WM_SIZE), nullptr);
    EXPECT_EQ(this->Last(WM_SIZE)->wParam, SIZE_MINIMIZED);
    // Invalidating while minimized must not lead to a paint.
    windows.InvalidateRect(window, nullptr, false);
    this->PumpFor(30);
    EXPECT_EQ(this->Count(WM_PAINT), 1u);

    windows.ShowWindow(window, SW_SHOWNORMAL);
    EXPECT_FALSE(windows.IsIconic(window));
    EXPECT_EQ(this->Last(WM_SIZE)->wParam, SIZE_RESTORED);
    // Restoring reports the size from before minimizing, 64 x 48.
    EXPECT_EQ(this->Last(WM_SIZE)->lParam, MAKELPARAM(64, 48));
    ASSERT_TRUE(this->PumpUntil([&] { return this->Count(WM_PAINT) == 2; }));

    // ShowWindow returns whether the window was visible before: true the first time, false the
    // second.
    EXPECT_TRUE(windows.ShowWindow(window, SW_HIDE));
    EXPECT_FALSE(windows.IsWindowVisible(window));
    EXPECT_FALSE(windows.ShowWindow(window, SW_HIDE));
    windows.DestroyWindow(window);
}

TYPED_TEST_P(WindowSuite, KeysGoToTheFocusWindowAndTapsCarryClientPixels)
{
    auto& windows = this->windows;
    HWND other = this->Recorder();
    HWND window = this->Recorder();
    for (HWND w : {other, window}) {
        windows.MoveWindow(w, 0, 0, 200, 100, false);
        windows.ShowWindow(w, SW_SHOWNORMAL);
    }
    windows.SetForegroundWindow(window);
    // No window had focus, so SetFocus returns nullptr.
    EXPECT_EQ(windows.SetFocus(window), nullptr);
    EXPECT_EQ(windows.GetFocus(), window);
    EXPECT_EQ(windows.GetForegroundWindow(), window);
    // Drains the messages from showing and focusing before seen is cleared.
    this->PumpFor(20);
    this->seen.clear();

    // The backend delivers the key its own way; only the resulting messages are checked.
    this->backend.PressKey(VK_RIGHT);
    ASSERT_TRUE(this->PumpUntil([&] { return this->Count(WM_KEYUP) == 1; }));
    EXPECT_EQ(this->Count(WM_KEYDOWN), 1u);
    EXPECT_EQ(this->Last(WM_KEYDOWN)->wParam, VK_RIGHT);
    EXPECT_EQ(this->Last(WM_KEYUP)->wParam, VK_RIGHT);

    this->backend.Tap(window, 133, 71);
    ASSERT_TRUE(this->PumpUntil([&] { return this->Count(WM_LBUTTONDOWN) == 1; }));
    const LPARAM at = this->Last(WM_LBUTTONDOWN)->lParam;
    // Client coordinates packed as x | y << 16, here 133 + 71 * 65536.
    EXPECT_EQ(at, LPARAM(133 | 71 << 16));
    EXPECT_EQ(GET_X_LPARAM(at), 133);
    EXPECT_EQ(GET_Y_LPARAM(at), 71);
    windows.DestroyWindow(window);
    // Destroying the focus window leaves no focus.
    EXPECT_EQ(windows.GetFocus(), nullptr);
    windows.DestroyWindow(other);
}

TYPED_TEST_P(WindowSuite, ATimerTicksOneAtATimeUntilKilled)
{
    auto& windows = this->windows;
    HWND window = this->Recorder();
    // SetTimer returns the id it was given.
    EXPECT_EQ(windows.SetTimer(window, 4567, 5), 4567u);
    ASSERT_TRUE(this->PumpUntil([&] { return this->Count(WM_TIMER) >= 2; }));
    EXPECT_EQ(this->Last(WM_TIMER)->wParam, 4567u);

    // A loop that is busy longer than several periods gets one tick, not a backlog.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    Message message;
    int ticks = 0;
    // After sleeping 60 ms, which is 12 periods of 5 ms, exactly one tick must be queued.
    while (windows.PeekMessage(message, window, true)) {
        ticks += message.message == WM_TIMER;
    }
    EXPECT_EQ(ticks, 1);

    EXPECT_TRUE(windows.KillTimer(window, 4567));
    // The second kill fails because the timer is already gone.
    EXPECT_FALSE(windows.KillTimer(window, 4567));
    this->seen.clear();
    // No tick may arrive in 40 ms after the kill.
    this->PumpFor(40);
    EXPECT_EQ(this->Count(WM_TIMER), 0u);
    windows.DestroyWindow(window);
}

TYPED_TEST_P(WindowSuite, ClassesNameTheProcedureAndTheCaption)
{
    auto& windows = this->windows;
    int calls = 0;
    WNDCLASS windowClass{[&](HWND, uint32_t message, WPARAM, LPARAM) -> LRESULT { return message == WM_USER ? ++calls : 0; },
                         L"SuiteClass"};
    ASSERT_TRUE(windows.RegisterClass(windowClass));
    // A second registration under the same name is refused.
    EXPECT_FALSE(windows.RegisterClass(windowClass));
    EXPECT_EQ(GetLastError(), uint32_t(ERROR_CLASS_ALREADY_EXISTS_CODE));
    // An unknown class name yields no window.
    EXPECT_EQ(windows.CreateWindow(L"NoSuchClass", L"x", 0, 0, 0, 10, 10, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), uint32_t(ERROR_CANNOT_FIND_WND_CLASS_CODE));

    HWND parent = windows.CreateWindow(nullptr);
    windows.MoveWindow(parent, 0, 0, 150, 90, false);
    // A child created with CW_USEDEFAULT everywhere fills its parent's 150 x 90 client.
    HWND window = windows.CreateWindow(L"SuiteClass", L"Caption", WS_CHILD, CW_USEDEFAULT, CW_USEDEFAULT,
                                       CW_USEDEFAULT, CW_USEDEFAULT, parent);
    ASSERT_NE(window, nullptr);
    // A window created without being shown is not visible.
    EXPECT_FALSE(windows.IsWindowVisible(window));
    RECT client;
    windows.GetClientRect(window, &client);
    EXPECT_EQ(client, (RECT{0, 0, 150, 90}));
    // SendMessage calls the procedure directly and returns its result, and the first ++calls gives
    // 1.
    EXPECT_EQ(windows.SendMessage(window, WM_USER, 0, 0), 1);
    windows.PostMessage(window, WM_USER, 0, 0);
    // The posted message reaches the procedure only through the loop, making calls 2.
    ASSERT_TRUE(this->PumpUntil([&] { return calls == 2; }));
    // SetCursor returns the previous cursor, which starts as None.
    EXPECT_EQ(windows.SetCursor(Cursor::Wait), Cursor::None);
    EXPECT_EQ(windows.GetCursor(), Cursor::Wait);
    EXPECT_EQ(windows.SetCursor(Cursor::None), Cursor::Wait);
    EXPECT_GT(windows.GetSystemMetrics(SM_CXSCREEN), 0);
    EXPECT_GT(windows.GetSystemMetrics(SM_CYSCREEN), 0);
    windows.DestroyWindow(parent);
}

// Each TYPED_TEST_P above must be named here, or the instantiations do not run it.
REGISTER_TYPED_TEST_SUITE_P(WindowSuite, ADestroyedHandleStaysDeadWhenANewWindowIsMade,
                            PostsFromAnotherThreadWhileTheLoopIsBusyArriveInOrder, PeekTakesOnlyTheNamedWindowsMessages,
                            AnInvalidatedWindowPaintsOnceIntoItsSurface,
                            MovingAChildSendsMoveAndSizeAndKeepsItsSurfaceTheClientSize,
                            MinimizingAndRestoringAreSizeMessagesAndNoPaintHappensMinimized,
                            KeysGoToTheFocusWindowAndTapsCarryClientPixels, ATimerTicksOneAtATimeUntilKilled,
                            ClassesNameTheProcedureAndTheCaption);

} // namespace windowsuite
