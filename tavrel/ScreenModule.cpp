// The screen module's entries: the application with its main dialog, and windows for the play
// command, on Qt Widgets.
#include "platform/qt/QtWindowSystem.h"
#include "tavrel/AppStopSignals.h"
#include "tavrel/dialog/MainDialog.h"
#include "tavrel/dialog/MessageBox.h"
#include "tavrel/dialog/MovieRoutines.h"
#include "tavrel/Screen.h"
#include "tavrel/SingleInstance.h"
#include "tavrel/Tavrel.h"

#include <QApplication>

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr char kCaption[] = "Morvika"; // the main window's caption, and the name copies meet by

int RunApplication(int argc, char** argv)
{
    QApplication application(argc, argv);
    // From here on a stop signal ends every loop, and what was started unwinds in order.
    AppStopSignals stopSignals;
    // A copy that is running already is brought forward and this one ends untouched.
    SingleInstance guard(kCaption);
    if (guard.BringFirstForward()) {
        return 0;
    }
    // Windows of ours (the video window) live in Qt from here on, the dialog among them.
    platform::qt::QtWindowSystem windows;
    platform::SetWindowSystem(&windows);
    MovieRoutines movie(windows);
    CTavrelApp app([&](StartupScope& services) {
        if (!services.SettingsProblem().empty() && !AppStopSignals::Requested()) {
            ShowMessageBox(nullptr, MessageRequest{services.SettingsProblem(), kCaption, MessageButtons::Ok,
                                                   MessageIcon::Warning});
        }
        if (!AppStopSignals::Requested()) {
            RunMainDialog(services, guard, movie);
        }
    });
    // A `tavrel record` holds the program folder: say so where the user looks, and end.
    app.SetRefusalStep([](const std::string& reason) {
        std::fprintf(stderr, "tavrel: %s\n", reason.c_str());
        ShowMessageBox(nullptr, {"The recorder cannot start: " + reason + ".", "Recorder running", MessageButtons::Ok,
                                 MessageIcon::Warning});
    });
    app.InitInstance();
    platform::SetWindowSystem(nullptr);
    return app.Refused() ? 1 : 0;
}

// The Qt application (unless the process has one) and the Qt window system, in that order, so
// that the windows go before the application.
class QtScreenSession final : public ScreenSession {
public:
    QtScreenSession()
    {
        static int argc = 1;
        static char programName[] = "tavrel";
        static char* argv[] = {programName, nullptr};
        if (!QApplication::instance()) {
            application = std::make_unique<QApplication>(argc, argv);
        }
        windows = std::make_unique<platform::qt::QtWindowSystem>();
        platform::SetWindowSystem(windows.get());
    }
    ~QtScreenSession() override
    {
        platform::SetWindowSystem(nullptr);
        windows.reset();
        // Destroyed windows leave their widgets to deleteLater; no event loop runs after the
        // command's own, so they are deleted here, before the application goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private:
    std::unique_ptr<QApplication> application;
    std::unique_ptr<platform::qt::QtWindowSystem> windows;
};

std::unique_ptr<ScreenSession> OpenWindows()
{
    return std::make_unique<QtScreenSession>();
}

[[maybe_unused]] const bool registered = (RegisterScreen({&RunApplication, &OpenWindows}), true);

} // namespace
