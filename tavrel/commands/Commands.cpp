/*
 * Keeps one name-sorted list of subcommands. The static CommandRegistration objects of the command
 * files fill it while the program starts, and lookups and the --help text are answered from it.
 * FindCommand and PrintUsage see a command only once its registration has run.
 */
#include "tavrel/commands/Commands.h"

#include <algorithm>
#include <cstdio>

namespace {
std::vector<Command>& Registry()
{
    // A function-local static is built on first use, so registrations from other files find it
    // ready whatever order those files are initialised in.
    static std::vector<Command> commands;
    return commands;
}
} // namespace

CommandRegistration::CommandRegistration(Command command)
{
    auto& commands = Registry();
    commands.push_back(std::move(command));
    // Sorting after each insert keeps --help alphabetical. A duplicate name stays in twice, and
    // FindCommand returns the first of the two.
    std::sort(commands.begin(), commands.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
}

const std::vector<Command>& Commands() { return Registry(); }

const Command* FindCommand(const std::string& name)
{
    for (const Command& command : Registry()) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

void PrintUsage()
{
    std::printf("Usage: tavrel [COMMAND [ARGS]]\n\n"
                "Without a command tavrel starts the recorder application.\n\n"
                "Options:\n"
                "  --help       this text\n"
                "  --version    the program's version\n");
    if (!Registry().empty()) {
        std::printf("\nCommands:\n");
        for (const Command& command : Registry()) {
            std::printf("  %-50s %s\n", command.usage.c_str(), command.summary.c_str());
        }
    }
    std::printf("\nFiles: log.txt, config.xml and the Video folder live in the program folder\n"
                "(the folder of this executable, or $TAVREL_HOME when set; installed from the\n"
                "package: $XDG_DATA_HOME/tavrel or ~/.local/share/tavrel, /var/lib/tavrel for\n"
                "the service's user tavrel).\n");
}
