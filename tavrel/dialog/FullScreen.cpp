// Full-screen placement of the main window. Staying on top is the window's own hint, given when
// it is made; raising it is for the moments it must come forward (a second copy started).
#include "tavrel/dialog/FullScreen.h"

#include "platform/Display.h"

#include <QGuiApplication>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace {
struct State {
    QPointer<QWidget> mainWindow;
    bool setUp = false;
    std::function<QRect()> source;
    std::function<double()> densitySource;
};

State& Mode()
{
    static State state;
    return state;
}

QScreen* MainScreen()
{
    State& mode = Mode();
    return mode.mainWindow ? mode.mainWindow->screen() : QGuiApplication::primaryScreen();
}
} // namespace

QRect ScreenArea()
{
    State& mode = Mode();
    if (mode.source) {
        return mode.source();
    }
    const QScreen* screen = MainScreen();
    return screen ? screen->geometry() : QRect();
}

void SetScreenAreaSource(std::function<QRect()> source) { Mode().source = std::move(source); }

double ScreenDensity()
{
    State& mode = Mode();
    if (mode.densitySource) {
        return mode.densitySource();
    }
    const QScreen* screen = MainScreen();
    return screen && screen->physicalSize().height() > 0 ? screen->physicalDotsPerInchY() : 0;
}

void SetScreenDensitySource(std::function<double()> source) { Mode().densitySource = std::move(source); }

void SetupFullScreen(QWidget* mainWindow)
{
    State& mode = Mode();
    mode.mainWindow = mainWindow;
    mode.setUp = mainWindow != nullptr;
}

void SetFullScreen(bool on)
{
    State& mode = Mode();
    if (!mode.setUp || !mode.mainWindow || platform::IsRotationInProgress()) {
        return;
    }
    QWidget* window = mode.mainWindow;
    if (on) {
        const QRect area = ScreenArea();
        if (area.isEmpty()) {
            return;
        }
        // The window manager's own full-screen state covers panels on X11 and Wayland; a chosen
        // screen area (not the real screen) is only a geometry.
        const bool wholeScreen = !mode.source;
        if (wholeScreen && window->isVisible() && !(window->windowState() & Qt::WindowFullScreen)) {
            window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowFullScreen);
        }
        if (window->geometry() != area) {
            window->setGeometry(area);
        }
    } else {
        if (window->windowState() & Qt::WindowFullScreen) {
            window->setWindowState(window->windowState() & ~Qt::WindowFullScreen);
        }
        window->lower();
    }
}
