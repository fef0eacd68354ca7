// Entry of the tavrel executable: the application without arguments, a subcommand otherwise.
#include "platform/qt/QtWindowSystem.h"
#include "tavrel/commands/Commands.h"
#include "tavrel/dialog/MainDialog.h"
#include "tavrel/dialog/MessageBox.h"
#include "tavrel/dialog/MovieRoutines.h"
#include "tavrel/SingleInstance.h"
#include "tavrel/Tavrel.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef TAVREL_VERSION
#define TAVREL_VERSION "0.0.0"
#endif

namespace {
constexpr char kCaption[] = "Morvika"; // the main window's caption, and the name copies meet by

bool Set(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// Qt ends the process when its platform cannot open a screen; say what is missing instead.
bool HasScreen()
{
    return Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

int RunApplication(int argc, char** argv)
{
    if (!HasScreen()) {
        std::fprintf(stderr,
                     "tavrel: no screen to show the recorder on. Start it in an X11 or Wayland session "
                     "(DISPLAY or WAYLAND_DISPLAY set), or on a framebuffer with QT_QPA_PLATFORM=linuxfb. "
                     "Without a screen use the commands (tavrel --help).\n");
        return 1;
    }
    QApplication application(argc, argv);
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
        if (!services.SettingsProblem().empty()) {
            ShowMessageBox(nullptr, MessageRequest{services.SettingsProblem(), kCaption, MessageButtons::Ok,
                                                   MessageIcon::Warning});
        }
        RunMainDialog(services, guard, movie);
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
} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return RunApplication(argc, argv);
    }
    const std::string& first = args.front();
    if (first == "--help" || first == "-h" || first == "help") {
        PrintUsage();
        return 0;
    }
    if (first == "--version") {
        std::printf("tavrel %s\n", TAVREL_VERSION);
        return 0;
    }
    const Command* command = FindCommand(first);
    if (!command) {
        std::fprintf(stderr, "tavrel: unknown command '%s' (tavrel --help lists them)\n", first.c_str());
        return 2;
    }
    return command->run(std::vector<std::string>(args.begin() + 1, args.end()));
}
