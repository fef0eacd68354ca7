// The screen module's entries: the application with its main dialog, and windows for the play
// command, on Qt Widgets.
#include "foundation/Log.h"
#include "platform/Files.h"
#include "platform/qt/QtWindowSystem.h"
#include "tavrel/AppStopSignals.h"
#include "tavrel/dialog/MainDialog.h"
#include "tavrel/dialog/MessageBox.h"
#include "tavrel/dialog/MovieRoutines.h"
#include "tavrel/Screen.h"
#include "tavrel/SingleInstance.h"
#include "tavrel/Tavrel.h"

#include <QApplication>
#include <QThreadPool>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr char kCaption[] = "Morvika"; // the main window's caption, and the name copies meet by

// Qt's painter spreads large fills over the global thread pool, whose threads are detached and
// would otherwise end only in the process's exit, racing its last work (a leak check among it).
// They are ended here, while what start-up made still has to unwind.
void EndPaintThreads()
{
    QThreadPool::globalInstance()->waitForDone();
}

// What a second start does while no main dialog is up: the box open over start-up (a settings
// problem, a recorder already running) comes to the front.
void RaiseOpenBox()
{
    if (QWidget* box = QApplication::activeModalWidget()) {
        box->raise();
        box->activateWindow();
    }
}

int RunApplication(int argc, char** argv)
{
    QApplication application(argc, argv);
    // From here on a stop signal ends every loop, and what was started unwinds in order.
    AppStopSignals stopSignals;
    const std::string programFolder = platform::ProgramFolder();
    // A copy running for this program folder, even one still starting up, is brought forward and
    // this one ends untouched. Copies of other program folders do not meet.
    SingleInstance guard(kCaption, programFolder);
    std::string unclaimed;
    switch (guard.Claim(&RaiseOpenBox)) {
    case SingleInstance::Outcome::First:
        break;
    case SingleInstance::Outcome::FirstAnswered:
        return 0;
    case SingleInstance::Outcome::Unavailable:
        // The recorder lock still keeps a second recorder out of the folder.
        unclaimed = "a second start will not find this copy: " + guard.Problem();
        std::fprintf(stderr, "tavrel: %s\n", unclaimed.c_str());
        break;
    }
    // Windows of ours (the video window) live in Qt from here on, the dialog among them.
    platform::qt::QtWindowSystem windows;
    platform::SetWindowSystem(&windows);
    MovieRoutines movie(windows);
    CTavrelApp app(
        [&](StartupScope& services) {
            if (!unclaimed.empty()) {
                Log::Write(Log::Warning, unclaimed);
            }
            if (!services.SettingsProblem().empty() && !AppStopSignals::Requested()) {
                ShowMessageBox(nullptr, MessageRequest{services.SettingsProblem(), kCaption, MessageButtons::Ok,
                                                       MessageIcon::Warning});
            }
            if (!AppStopSignals::Requested()) {
                RunMainDialog(services, guard, movie);
            }
            EndPaintThreads();
        },
        programFolder);
    // A `tavrel record` holds the program folder: say so where the user looks, and end.
    app.SetRefusalStep([](const std::string& reason) {
        std::fprintf(stderr, "tavrel: %s\n", reason.c_str());
        ShowMessageBox(nullptr, {"The recorder cannot start: " + reason + ".", "Recorder running", MessageButtons::Ok,
                                 MessageIcon::Warning});
    });
    app.InitInstance();
    EndPaintThreads();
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
        EndPaintThreads();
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
