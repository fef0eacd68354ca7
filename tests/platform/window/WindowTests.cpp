// The window-layer suite over the in-process system, and what only the in-process system has:
// the headless screen size.
#include "platform/window/WindowSuite.h"

namespace {

using namespace platform;

// Backend type for the typed window suite. While an instance lives, its queue system is the
// installed window system, so free functions such as GetSystemMetrics and PostMessage reach it.
// The destructor body uninstalls it before the member is destroyed.
class InProcessBackend {
public:
    InProcessBackend() { SetWindowSystem(&windows); }
    ~InProcessBackend() { SetWindowSystem(nullptr); }
    WindowSystem& System() { return windows; }
    // A failed ASSERT_TRUE in a void helper ends only this helper, and the calling test goes on.
    void PressKey(WPARAM virtualKey) { ASSERT_TRUE(windows.PressKey(virtualKey)); }
    void Tap(HWND window, int32_t x, int32_t y) { ASSERT_TRUE(windows.Tap(window, x, y)); }
    uint16_t ShownPixel(HWND window, int32_t x, int32_t y)
    {
        HBITMAP surface = windows.GetWindowSurface(window);
        // The surface is read under its lock, which is released when the function returns.
        auto lock = surface->Lock();
        return surface->Pixel(x, y);
    }

    QueueWindowSystem windows;
};

} // namespace

namespace windowsuite {
INSTANTIATE_TYPED_TEST_SUITE_P(InProcess, WindowSuite, ::InProcessBackend);
}

namespace {

TEST(QueueWindowSystem, ReportsTheScreenSizeItWasGivenAndTheFreeFunctionsReachTheInstalledSystem)
{
    InProcessBackend backend;
    backend.windows.SetScreenSize(320, 240);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 320);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 240);
    HWND window = backend.windows.CreateWindow(nullptr);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_TRUE(PostMessage(window, WM_FRAMEREADY, 0, 0));
    Message message;
    ASSERT_TRUE(PeekMessage(message, window, true));
    EXPECT_EQ(message.message, WM_USER + 14);
    EXPECT_FALSE(backend.windows.PressKey(VK_RETURN)) << "no window has the focus";
}

} // namespace
