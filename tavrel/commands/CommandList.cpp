// "tavrel list [--json]": the recordings as the recordings list shows them, numbered for export and
// delete, with the distance and top speed of those that have a track.
#include "platform/Files.h"
#include "playback/DriveTrack.h"
#include "playback/FileInfo.h"
#include "recording/StorageLimits.h"
#include "tavrel/commands/Commands.h"
#include "tavrel/commands/RecordingCommands.h"
#include "tavrel/Tavrel.h"

#include <cstdio>

namespace {

// "  12.4 km, top 87 km/h" for a recording with a track, else empty.
std::string DriveText(const FileInfo& entry, bool metric)
{
    // Summary is empty when the files carry no track. In that case no leading spaces are added.
    const std::string summary = DriveTrack::ForFiles(entry.Files()).Summary(metric);
    return summary.empty() ? summary : "  " + summary;
}

// The JSON array is written by hand: every object after the first is preceded by a comma, each
// object starts on its own line, and an empty list prints as [].
void PrintJson(const std::vector<FileInfo>& entries)
{
    std::printf("[");
    for (size_t i = 0; i < entries.size(); ++i) {
        const FileInfo& entry = entries[i];
        const DriveTrack track = DriveTrack::ForFiles(entry.Files());
        // distanceMetres and topSpeedMs are null without a track; otherwise they are whole metres
        // and two decimals. The Format temporaries live until printf returns, so their c_str()
        // pointers stay valid. The text field goes through JsonString for its quoting.
        std::printf("%s\n {\"number\": %zu, \"start\": %llu, \"end\": %llu, \"text\": %s, \"files\": %zu, \"bytes\": %llu, "
                    "\"protected\": %s, \"live\": %s, \"distanceMetres\": %s, \"topSpeedMs\": %s, \"impacts\": %zu}",
                    i ? "," : "", i + 1, static_cast<unsigned long long>(entry.startTime),
                    static_cast<unsigned long long>(entry.endTime), Util::JsonString(entry.Text()).c_str(), entry.Files().size(),
                    static_cast<unsigned long long>(Recordings::Bytes(entry)),
                    entry.isProtected ? "true" : "false", entry.live ? "true" : "false",
                    track.Empty() ? "null" : Util::Format("%.0f", track.Distance()).c_str(),
                    track.Empty() ? "null" : Util::Format("%.2f", track.TopSpeed()).c_str(), track.Impacts().size());
    }
    std::printf("%s]\n", entries.empty() ? "" : "\n");
}

// Only --json is accepted, any number of times. Any other argument is a usage error.
int RunList(const std::vector<std::string>& args)
{
    using namespace RecordingCommands;
    bool json = false;
    for (const std::string& arg : args) {
        if (arg != "--json") {
            return Fail("list", kExitUsage, "unknown argument '" + arg + "' (tavrel list [--json])");
        }
        json = true;
    }
    StartupScope services(platform::ProgramFolder(), StartupScope::Role::Command);
    std::vector<FileInfo> entries;
    // When found is false, there are no capture files at all. When it is true but entries is
    // empty, files exist but none could be read. The JSON output gives [] in both cases.
    const bool found = Recordings::Fill(services.VideoFolder(), entries);
    if (json) {
        PrintJson(entries);
        return kExitOk;
    }
    // The heading with the free space is printed even when there is nothing to list.
    std::printf("Recordings in %s: %s\n", services.VideoFolder().c_str(),
                StorageLimits::FreeSpaceText(services.VideoFolder()).c_str());
    if (!found) {
        std::printf("No captured video files found\n");
        return kExitOk;
    }
    if (entries.empty()) {
        std::printf("No readable capture files (details in %slog.txt)\n", services.ProgramFolder().c_str());
        return kExitOk;
    }
    // The units are read once for all rows.
    const bool metric = DriveTrack::MetricUnits();
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t files = entries[i].Files().size();
        // Rows are numbered from 1 in list order, and that number is the N that export, delete and
        // play take.
        std::printf("%3zu  %s  %zu file%s  %s%s%s\n", i + 1, entries[i].Text().c_str(), files, files == 1 ? "" : "s",
                    SizeText(Recordings::Bytes(entries[i])).c_str(),
                    DriveText(entries[i], metric).c_str(),
                    entries[i].isProtected ? "  protected" : "");
    }
    return kExitOk;
}

CommandRegistration reg{{"list", "list [--json]", "the recordings, numbered, with their time spans, sizes, distance and top speed",
                         RunList}};

} // namespace
