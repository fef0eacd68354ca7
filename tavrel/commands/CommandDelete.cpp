// "tavrel delete N [--yes]": deletes every file of recording N after a confirmation.
#include "platform/Files.h"
#include "playback/FileInfo.h"
#include "tavrel/commands/Commands.h"
#include "tavrel/commands/RecordingCommands.h"
#include "tavrel/Tavrel.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace {

// Asks on standard output and reads one line from standard input. Only y, Y, yes, YES or Yes count
// as consent, so an empty line, any other word or the end of input all answer no.
bool Confirm(const FileInfo& entry, size_t number)
{
    const size_t files = entry.Files().size();
    std::printf("Delete recording %zu (%s, %zu file%s)? [y/N] ", number, entry.Text().c_str(), files,
                files == 1 ? "" : "s");
    std::fflush(stdout);
    std::string answer;
    const bool answered = static_cast<bool>(std::getline(std::cin, answer));
    // This also covers the end of input, such as Ctrl+D at the prompt, which likewise leaves the
    // prompt's line open.
    if (!answered || !isatty(STDIN_FILENO)) {
        std::printf("\n"); // the answer did not end the line on the screen
    }
    if (!answered) {
        return false;
    }
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" || answer == "Yes";
}

int RunDelete(const std::vector<std::string>& args)
{
    using namespace RecordingCommands;
    std::string numberText;
    bool yes = false;
    // Options may come before or after the number. Any code other than kExitOk from
    // TakeNumberArgument is returned at once, ending the command.
    for (const std::string& arg : args) {
        if (arg == "--yes" || arg == "-y") {
            yes = true;
        } else if (const int code = TakeNumberArgument("delete", arg, numberText); code != kExitOk) {
            return code;
        }
    }
    if (numberText.empty()) {
        return Fail("delete", kExitUsage, "which recording? (tavrel delete N, numbers from tavrel list)");
    }
    // This runs only after the arguments pass, and as a Command, so a delete beside a running
    // recorder continues the log and leaves capture files as they are.
    StartupScope services(platform::ProgramFolder(), StartupScope::Role::Command);
    std::vector<FileInfo> entries;
    size_t index = 0;
    if (const int code = FindEntry("delete", services.VideoFolder(), numberText, entries, index); code != kExitOk) {
        return code;
    }
    // A recording still being written is refused before the question, so it is never offered for
    // deletion.
    if (entries[index].live) {
        return Fail("delete", kExitFailed,
                    "recording " + numberText + " is still being recorded; stop the recorder to delete it");
    }
    // index + 1 is the 1-based number that tavrel list prints for entry i as i + 1.
    if (!yes && !Confirm(entries[index], index + 1)) {
        return Fail("delete", kExitFailed, "not deleted");
    }
    if (!Recordings::Delete(entries[index])) {
        return Fail("delete", kExitFailed,
                    "some files could not be deleted (details in " + services.ProgramFolder() + "log.txt)");
    }
    std::printf("Deleted recording %zu (%zu files)\n", index + 1, entries[index].Files().size());
    return kExitOk;
}

CommandRegistration reg{{"delete", "delete N [--yes]", "deletes recording N (asks first unless --yes)", RunDelete}};

} // namespace
