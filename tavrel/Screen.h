// The screen: the main dialog and the Qt window system live in the module libtavrel_screen.so,
// loaded only when something is shown, so that recording and the other commands start without
// Qt and its libraries. The module registers its entries as it loads; a program that links the
// screen in (the tests) has them registered from its start.
//
// Threads: LoadScreen and RegisterScreen from any thread; the entries themselves on the thread
// that shows things (the process's main thread).
#pragma once

#include <memory>
#include <string>

// Windows on the screen for as long as it lives: the Qt window system is platform::Windows().
class ScreenSession {
public:
    virtual ~ScreenSession() = default;
};

struct ScreenEntries {
    // The application: start-up, the main dialog until it closes, shutdown; the exit code.
    int (*runApplication)(int argc, char** argv) = nullptr;
    // Windows for a command that shows a movie of its own (play): makes the Qt application
    // when there is none yet and installs the Qt window system until the session ends.
    std::unique_ptr<ScreenSession> (*openWindows)() = nullptr;
};

void RegisterScreen(const ScreenEntries& entries);

// The screen's entries, loading the module on first use; null, with the reason in why, when it
// cannot be loaded.
const ScreenEntries* LoadScreen(std::string& why);

// Whether there is a screen to show things on: a desktop session, or a Qt platform named
// outright (linuxfb on a board, offscreen for runs without one). Qt ends the process when its
// platform cannot open a screen, so callers ask first.
bool HaveScreen();
