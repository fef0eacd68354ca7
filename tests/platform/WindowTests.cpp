// The in-process window queue: posting across threads, peeking for one window, timers, quit.
#include "platform/Window.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace platform;

TEST(QueueWindowSystem, MessagesPostedFromAnotherThreadReachTheirWindowInOrder)
{
    QueueWindowSystem windows;
    std::vector<uint32_t> seen;
    // The procedure records each message it receives.
    HWND window = windows.CreateWindow([&](HWND, uint32_t message, WPARAM w, LPARAM l) {
        seen.push_back(message);
        return LRESULT(w + l);
    });
    std::thread poster([&] {
        for (uint32_t m = 1; m <= 3; ++m) {
            EXPECT_TRUE(windows.PostMessage(window, WM_USER + m, m, 0));
        }
        // The quit comes after the three posts, so GetMessage returns false only once all three
        // are handled.
        windows.PostQuitMessage(0);
    });
    Message message;
    while (windows.GetMessage(message)) {
        windows.DispatchMessage(message);
    }
    poster.join();
    EXPECT_EQ(seen, (std::vector<uint32_t>{WM_USER + 1, WM_USER + 2, WM_USER + 3}));
    // A handle that is no window takes no message.
    EXPECT_FALSE(windows.PostMessage(reinterpret_cast<HWND>(&seen), WM_USER, 0, 0));
}

TEST(QueueWindowSystem, PeekTakesOnlyTheNamedWindowsMessages)
{
    QueueWindowSystem windows;
    HWND a = windows.CreateWindow(nullptr);
    HWND b = windows.CreateWindow(nullptr);
    windows.PostMessage(a, WM_USER + 1, 0, 0);
    windows.PostMessage(b, WM_USER + 2, 0, 0);
    windows.PostMessage(a, WM_USER + 3, 0, 0);
    Message message;
    // Only a's two messages are taken; b's stays queued.
    while (windows.PeekMessage(message, a, true)) {
        EXPECT_EQ(message.window, a);
    }
    // A null window matches any window; false leaves the message queued.
    ASSERT_TRUE(windows.PeekMessage(message, nullptr, false));
    EXPECT_EQ(message.message, WM_USER + 2u);
    windows.DestroyWindow(b);
    // Destroying b drops its queued message, leaving the queue empty.
    EXPECT_FALSE(windows.PeekMessage(message, nullptr, true));
    EXPECT_FALSE(windows.IsWindow(b));
}

TEST(QueueWindowSystem, TimerTicksUntilKilled)
{
    QueueWindowSystem windows;
    HWND window = windows.CreateWindow(nullptr);
    // The timer's id is the one given.
    EXPECT_EQ(windows.SetTimer(window, 4567, 5), 4567u);
    Message message;
    for (int tick = 0; tick < 2; ++tick) {
        // A 5 ms timer ticks repeatedly; each tick is given up to 2000 ms.
        ASSERT_TRUE(windows.WaitMessage(message, 2000));
        EXPECT_EQ(message.message, WM_TIMER);
        EXPECT_EQ(message.wParam, 4567u);
    }
    EXPECT_TRUE(windows.KillTimer(window, 4567));
    // No tick arrives after the kill, and a second kill fails.
    EXPECT_FALSE(windows.WaitMessage(message, 30));
    EXPECT_FALSE(windows.KillTimer(window, 4567));
}
