// Entry of the tavrel executable: the application without arguments, a subcommand otherwise.
#include "tavrel/commands/Commands.h"
#include "tavrel/SingleInstance.h"
#include "tavrel/Tavrel.h"

#include <cstdio>
#include <string>
#include <vector>

#ifndef TAVREL_VERSION
#define TAVREL_VERSION "0.0.0"
#endif

namespace {
constexpr char kCaption[] = "Morvika"; // the main window's caption, and the name copies meet by

// The recorder's dialog is not part of this build yet: say so and which commands there are.
void NoUserInterface(StartupScope& services)
{
    std::printf("tavrel: this build has no user interface yet (program folder %s).\n",
                services.ProgramFolder().c_str());
    PrintUsage();
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        // A copy that is running already is brought forward and this one ends untouched.
        SingleInstance guard(kCaption);
        if (guard.BringFirstForward()) {
            return 0;
        }
        CTavrelApp app(NoUserInterface);
        app.InitInstance();
        return app.Refused() ? 1 : 0; // a `tavrel record` holds the program folder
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
