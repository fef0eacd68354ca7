// "tavrel list": the recordings as the recordings list shows them, numbered for export and delete.
#include "platform/Files.h"
#include "playback/FileInfo.h"
#include "recording/StorageLimits.h"
#include "tavrel/commands/Commands.h"
#include "tavrel/commands/RecordingCommands.h"
#include "tavrel/Tavrel.h"

#include <cstdio>

namespace {

int RunList(const std::vector<std::string>& args)
{
    using namespace RecordingCommands;
    if (!args.empty()) {
        return Fail("list", kExitUsage, "takes no arguments");
    }
    StartupScope services(platform::ProgramFolder(), StartupScope::Role::Command);
    std::printf("Recordings in %s: %s\n", services.VideoFolder().c_str(),
                StorageLimits::FreeSpaceText(services.VideoFolder()).c_str());
    std::vector<FileInfo> entries;
    if (!Recordings::Fill(services.VideoFolder(), entries)) {
        std::printf("No captured video files found\n");
        return kExitOk;
    }
    if (entries.empty()) {
        std::printf("No readable capture files (details in %slog.txt)\n", services.ProgramFolder().c_str());
        return kExitOk;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t files = entries[i].Files().size();
        std::printf("%3zu  %s  %zu file%s  %s%s\n", i + 1, entries[i].Text().c_str(), files, files == 1 ? "" : "s",
                    SizeText(Recordings::Bytes(entries[i])).c_str(), entries[i].isProtected ? "  protected" : "");
    }
    return kExitOk;
}

CommandRegistration reg{{"list", "list", "the recordings, numbered, with their time spans and sizes", RunList}};

} // namespace
