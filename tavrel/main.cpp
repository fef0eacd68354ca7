// Entry of the tavrel executable: the application without arguments, a subcommand otherwise.
#include "tavrel/commands/Commands.h"
#include "tavrel/Screen.h"
#include "Version.h" // generated from the project version

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Shows the recorder's window. Returns 1 with a message on stderr when HaveScreen finds no screen
// or LoadScreen cannot load the screen code; otherwise it returns whatever the screen's
// runApplication returns.
int RunApplication(int argc, char** argv)
{
    if (!HaveScreen()) {
        std::fprintf(stderr,
                     "tavrel: no screen to show the recorder on. Start it in an X11 or Wayland session "
                     "(DISPLAY or WAYLAND_DISPLAY set), or on a framebuffer with QT_QPA_PLATFORM=linuxfb. "
                     "Without a screen use the commands (tavrel --help).\n");
        return 1;
    }
    std::string why;
    // A null result means the screen cannot be used, and `why` then holds the reason, which is
    // printed as given.
    const ScreenEntries* screen = LoadScreen(why);
    if (!screen) {
        std::fprintf(stderr, "tavrel: the screen cannot be shown: %s\n", why.c_str());
        return 1;
    }
    return screen->runApplication(argc, argv);
}

} // namespace

int main(int argc, char** argv)
{
    // The arguments after the program name. With none the application starts; otherwise the first
    // one picks help, the version or a named command.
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
        std::printf("tavrel %s\n", kTavrelVersion);
        return 0;
    }
    const Command* command = FindCommand(first);
    if (!command) {
        // Exit code 2 marks an unknown command, apart from the 1 given for a missing screen.
        std::fprintf(stderr, "tavrel: unknown command '%s' (tavrel --help lists them)\n", first.c_str());
        return 2;
    }
    // The command gets only the arguments after its own name.
    return command->run(std::vector<std::string>(args.begin() + 1, args.end()));
}
