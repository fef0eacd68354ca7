// The subcommands of the tavrel executable, for a recorder without a screen. Each command file
// registers itself with a static CommandRegistration.
#pragma once

#include <string>
#include <vector>

struct Command {
    std::string name;
    std::string usage;   // "export N [--from SECONDS] [--to SECONDS] --out FOLDER"
    std::string summary; // one line for --help
    // Arguments after the command name; returns the process exit code.
    int (*run)(const std::vector<std::string>& args);
};

const std::vector<Command>& Commands();
const Command* FindCommand(const std::string& name);

struct CommandRegistration {
    explicit CommandRegistration(Command command);
};

// Prints the usage text of all commands to standard output.
void PrintUsage();
