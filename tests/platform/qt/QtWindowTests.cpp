// The window-layer suite over the Qt system, and what only the Qt system has: the key map, the
// blit as the widget shows it, a foreign widget as parent, and Qt's own events flowing while a
// fetch waits.
#include "platform/qt/KeyMap.h"
#include "platform/qt/QtWindowSystem.h"

#include "platform/window/WindowSuite.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace {

using namespace platform;
using platform::qt::QtWindowSystem;
using platform::qt::VirtualKeyFromQtKey;

// The Qt key a user presses for a virtual key.
Qt::Key QtKeyFor(WPARAM virtualKey)
{
    switch (virtualKey) {
    case VK_RETURN: return Qt::Key_Return;
    case VK_F1: return Qt::Key_F1;
    case VK_F2: return Qt::Key_F2;
    case VK_LEFT: return Qt::Key_Left;
    case VK_UP: return Qt::Key_Up;
    case VK_RIGHT: return Qt::Key_Right;
    case VK_DOWN: return Qt::Key_Down;
    default: return Qt::Key_Escape;
    }
}

uint16_t ShownRgb565(const QImage& image, int32_t x, int32_t y)
{
    const QRgb pixel = image.pixel(x, y);
    return ColorToRgb565(RGB(qRed(pixel), qGreen(pixel), qBlue(pixel)));
}

class QtBackend {
public:
    QtBackend() : system(std::make_unique<QtWindowSystem>()), windows(*system) { SetWindowSystem(&windows); }
    ~QtBackend()
    {
        // The system takes every window it made with it, and puts the in-process system back:
        // no top-level widget is left behind.
        const WindowSystem* installed = system.get();
        system.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty()) << QApplication::topLevelWidgets().size() << " left";
        EXPECT_NE(&platform::Windows(), installed);
    }
    WindowSystem& System() { return windows; }
    void PressKey(WPARAM virtualKey)
    {
        QWidget* widget = windows.Widget(windows.GetFocus());
        ASSERT_NE(widget, nullptr);
        QTest::keyClick(widget, QtKeyFor(virtualKey));
    }
    void Tap(HWND window, int32_t x, int32_t y)
    {
        QWidget* widget = windows.Widget(window);
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    }
    // What the widget shows: its own rendering, grabbed.
    uint16_t ShownPixel(HWND window, int32_t x, int32_t y)
    {
        QWidget* widget = windows.Widget(window);
        return widget ? ShownRgb565(widget->grab().toImage(), x, y) : 0;
    }

    std::unique_ptr<QtWindowSystem> system;
    QtWindowSystem& windows;
};

} // namespace

namespace windowsuite {
INSTANTIATE_TYPED_TEST_SUITE_P(Qt, WindowSuite, ::QtBackend);
}

namespace {

TEST(QtWindowSystem, KeysMapToTheirVirtualKeysAndOthersAreLeftToQt)
{
    const struct {
        int qtKey;
        WPARAM virtualKey;
    } table[] = {
        {Qt::Key_Return, 0x0D}, {Qt::Key_Enter, 0x0D}, {Qt::Key_F1, 0x70},    {Qt::Key_F2, 0x71},
        {Qt::Key_Left, 0x25},   {Qt::Key_Up, 0x26},    {Qt::Key_Right, 0x27}, {Qt::Key_Down, 0x28},
        {Qt::Key_Escape, 0xC4}, {Qt::Key_F3, 0x72},    {Qt::Key_A, 0},        {Qt::Key_F4, 0},
        {Qt::Key_Space, 0},
    };
    for (const auto& row : table) {
        EXPECT_EQ(VirtualKeyFromQtKey(row.qtKey), row.virtualKey) << std::hex << row.qtKey;
    }

    // Through a widget: press and release become key down and key up; an unmapped key reaches
    // nobody of ours.
    QtBackend backend;
    std::vector<std::pair<uint32_t, WPARAM>> keys;
    HWND window = backend.windows.CreateWindow([&](HWND, uint32_t message, WPARAM w, LPARAM) -> LRESULT {
        if (message == WM_KEYDOWN || message == WM_KEYUP) {
            keys.emplace_back(message, w);
        }
        return 0;
    });
    backend.windows.ShowWindow(window, SW_SHOWNORMAL);
    QWidget* widget = backend.windows.Widget(window);
    for (const auto& row : table) {
        QTest::keyClick(widget, static_cast<Qt::Key>(row.qtKey));
    }
    Message message;
    while (backend.windows.PeekMessage(message, nullptr, true)) {
        backend.windows.DispatchMessage(message);
    }
    ASSERT_EQ(keys.size(), 20u);
    for (size_t n = 0; n < 10; ++n) {
        EXPECT_EQ(keys[2 * n], std::make_pair(WM_KEYDOWN, table[n].virtualKey));
        EXPECT_EQ(keys[2 * n + 1], std::make_pair(WM_KEYUP, table[n].virtualKey));
    }
    backend.windows.DestroyWindow(window);
}

TEST(QtWindowSystem, APaintedSurfaceIsWhatTheWidgetShows)
{
    QtBackend backend;
    auto& windows = backend.windows;
    HWND window = windows.CreateWindow([&](HWND target, uint32_t message, WPARAM w, LPARAM l) -> LRESULT {
        if (message != WM_PAINT) {
            return windows.DefWindowProc(target, message, w, l);
        }
        // Every pixel different: x and y in red and green, a fixed blue.
        PAINTSTRUCT paint;
        HDC dc = windows.BeginPaint(target, &paint);
        HBITMAP surface = dc->Selected();
        auto lock = surface->Lock();
        for (int32_t y = 0; y < surface->Height(); ++y) {
            for (int32_t x = 0; x < surface->Width(); ++x) {
                surface->Pixels()[y * surface->Width() + x] = uint16_t((x % 32) << 11 | (y % 64) << 5 | 0x15);
            }
        }
        lock.unlock();
        windows.EndPaint(target, &paint);
        return 0;
    });
    windows.MoveWindow(window, 0, 0, 45, 71, false);
    windows.ShowWindow(window, SW_SHOWNORMAL);
    windows.UpdateWindow(window);
    const QImage shown = windows.Widget(window)->grab().toImage();
    ASSERT_EQ(shown.width(), 45);
    ASSERT_EQ(shown.height(), 71);
    for (int32_t y = 0; y < 71; ++y) {
        for (int32_t x = 0; x < 45; ++x) {
            ASSERT_EQ(ShownRgb565(shown, x, y), uint16_t((x % 32) << 11 | (y % 64) << 5 | 0x15)) << x << "," << y;
        }
    }
    windows.DestroyWindow(window);
}

TEST(QtWindowSystem, AWrappedWidgetIsTheParentOfAWindowAndItsHandleGoesWithIt)
{
    QtBackend backend;
    auto& windows = backend.windows;
    auto* dialog = new QWidget;
    dialog->setGeometry(30, 40, 400, 240);
    int dialogMessages = 0;
    HWND dialogWindow = windows.AttachWidget(dialog, [&](HWND, uint32_t message, WPARAM, LPARAM) -> LRESULT {
        dialogMessages += message == WM_USER;
        return 0;
    });
    ASSERT_NE(dialogWindow, nullptr);
    RECT rect;
    ASSERT_TRUE(windows.GetClientRect(dialogWindow, &rect));
    EXPECT_EQ(rect, (RECT{0, 0, 400, 240}));

    HWND video = windows.CreateWindow(nullptr, dialogWindow);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(windows.Widget(video)->parentWidget(), dialog);
    EXPECT_EQ(windows.GetParent(video), dialogWindow);
    windows.MoveWindow(video, 0, 0, rect.right, rect.bottom, false);
    EXPECT_EQ(windows.Widget(video)->geometry(), QRect(0, 0, 400, 240));

    // The dialog is placed by Qt: the record follows.
    dialog->resize(320, 200);
    ASSERT_TRUE(windows.GetClientRect(dialogWindow, &rect));
    EXPECT_EQ(rect, (RECT{0, 0, 320, 200}));

    // Messages posted to the dialog reach its procedure through Qt's own loop.
    windows.PostMessage(dialogWindow, WM_USER, 0, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialogMessages == 1; }, 5000));

    delete dialog;
    EXPECT_FALSE(windows.IsWindow(dialogWindow));
    EXPECT_FALSE(windows.IsWindow(video));
    EXPECT_FALSE(windows.PostMessage(video, WM_USER, 0, 0));
}

TEST(QtWindowSystem, QtsOwnEventsFlowWhileAFetchWaits)
{
    QtBackend backend;
    auto& windows = backend.windows;
    HWND window = windows.CreateWindow(nullptr);
    // A plain Qt timer, as the rest of the screen has them, fires while the loop waits for ours.
    int qtTicks = 0;
    QTimer other;
    QObject::connect(&other, &QTimer::timeout, [&] {
        if (++qtTicks == 3) {
            windows.PostMessage(window, WM_CLOSEMOVIE, 0, 0);
        }
    });
    other.start(5);
    Message message;
    ASSERT_TRUE(windows.GetMessage(message));
    EXPECT_EQ(message.message, WM_CLOSEMOVIE);
    EXPECT_EQ(qtTicks, 3);

    // A quit posted while nobody fetches ends the application's loop.
    windows.PostQuitMessage(7);
    QTimer::singleShot(5000, [] { QCoreApplication::exit(-1); });
    EXPECT_EQ(QCoreApplication::exec(), 7);

    // The application quitting ends a fetch that waits (and the next one at once), not a spin.
    QTimer::singleShot(5, [] { QCoreApplication::exit(0); });
    EXPECT_FALSE(windows.GetMessage(message));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_FALSE(windows.WaitMessage(message, 5000));
    // QCoreApplication::exec starts the application's loops afresh for the tests that follow.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    windows.DestroyWindow(window);
}

TEST(QtWindowSystem, ClosingATopLevelWidgetAsksItsWindowProcedure)
{
    QtBackend backend;
    auto& windows = backend.windows;
    HWND window = windows.CreateWindow(nullptr);
    windows.ShowWindow(window, SW_SHOWNORMAL);
    windows.Widget(window)->close();
    Message message;
    ASSERT_TRUE(windows.WaitMessage(message, 5000));
    EXPECT_EQ(message.message, WM_CLOSE);
    EXPECT_TRUE(windows.IsWindow(window));
    windows.DispatchMessage(message); // DefWindowProc destroys it
    EXPECT_FALSE(windows.IsWindow(window));
}

} // namespace
