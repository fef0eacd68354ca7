// "tavrel export N [--from SECONDS] [--to SECONDS] --out FOLDER": recording N, or a span of it, to
// an AVI file in FOLDER, with a progress bar on the terminal.
#include "platform/Files.h"
#include "playback/FileInfo.h"
#include "playback/VideoConverter.h"
#include "tavrel/commands/Commands.h"
#include "tavrel/commands/RecordingCommands.h"
#include "tavrel/Tavrel.h"

#include <cstdio>
#include <unistd.h>

namespace {

// The run of '#' in DrawProgress must be at least this long, since %.*s cuts it to the filled
// part.
constexpr int kBarWidth = 40; // characters

// The progress bar on standard error: redrawn in place on a terminal when the percentage
// changes, one line per tenth otherwise.
struct ProgressBar {
    // Starts at -1 so that the first call, even at 0%, always draws.
    int shownPercent = -1;
    // This is decided once, when the bar is made. On a pipe or a log file there is no
    // carriage-return redraw.
    bool terminal = isatty(STDERR_FILENO) != 0;
};

// This is the ConvertVideos callback, with the ProgressBar as context. The fraction is clamped to
// 0..1 and truncated to a percent: 0.237 gives 23% and 9 of 40 '#', or 20% off a terminal.
void DrawProgress(void* context, float fraction)
{
    auto* bar = static_cast<ProgressBar*>(context);
    const float clamped = fraction < 0 ? 0 : (fraction > 1 ? 1 : fraction);
    int percent = static_cast<int>(clamped * 100);
    if (!bar->terminal) {
        percent -= percent % 10; // a log file gets a line per tenth, not per percent
    }
    if (percent == bar->shownPercent) {
        return;
    }
    bar->shownPercent = percent;
    const int filled = static_cast<int>(clamped * kBarWidth);
    // On a terminal, \r returns to the start of the line and only 100% ends it. Elsewhere, every
    // drawn line ends with a newline. %*s pads the rest of the bar with spaces.
    std::fprintf(stderr, "%s[%.*s%*s] %3d%%%s", bar->terminal ? "\r" : "", filled,
                 "########################################", kBarWidth - filled, "", percent,
                 bar->terminal && percent < 100 ? "" : "\n");
    std::fflush(stderr);
}

int RunExport(const std::vector<std::string>& args)
{
    using namespace RecordingCommands;
    std::string numberText, outFolder;
    double from = 0, to = 0;
    bool hasFrom = false, hasTo = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // --from, --to and --out each consume the next argument. A missing value is a usage error
        // before anything else is read.
        const bool takesValue = arg == "--from" || arg == "--to" || arg == "--out";
        if (takesValue && i + 1 >= args.size()) {
            return Fail("export", kExitUsage, arg + " needs a value");
        }
        if (arg == "--from" || arg == "--to") {
            // A repeated --from or --to keeps the last value given.
            double& value = arg == "--from" ? from : to;
            if (!ParseSeconds(args[++i], value)) {
                return Fail("export", kExitUsage, arg + " takes seconds (a number, 0 or more), not '" + args[i] + "'");
            }
            (arg == "--from" ? hasFrom : hasTo) = true;
        } else if (arg == "--out") {
            outFolder = args[++i];
        } else if (const int code = TakeNumberArgument("export", arg, numberText); code != kExitOk) {
            return code;
        }
    }
    if (numberText.empty()) {
        return Fail("export", kExitUsage, "which recording? (tavrel export N --out FOLDER, numbers from tavrel list)");
    }
    if (outFolder.empty()) {
        return Fail("export", kExitUsage, "--out FOLDER is required");
    }
    // The folder is checked before StartupScope, so a wrong path fails without opening the log or
    // the settings.
    if (!platform::DirectoryExists(outFolder)) {
        return Fail("export", kExitFailed, "output folder '" + outFolder + "' does not exist");
    }
    // This applies only when both are given. A lone --from is checked against the recording's
    // length below.
    if (hasFrom && hasTo && from >= to) {
        return Fail("export", kExitUsage, "--from must be below --to");
    }

    StartupScope services(platform::ProgramFolder(), StartupScope::Role::Command);
    std::vector<FileInfo> entries;
    size_t index = 0;
    if (const int code = FindEntry("export", services.VideoFolder(), numberText, entries, index); code != kExitOk) {
        return code;
    }
    const FileInfo& entry = entries[index];
    if (hasFrom || hasTo) {
        // An open end, or one past the recording, is the end of the recording.
        const double length = entry.endTime > entry.startTime ? (entry.endTime - entry.startTime) / 1e7 : 0;
        // startTime and endTime count 100 ns units, hence / 1e7. For a 90 s recording, --to 120
        // becomes 90, and --from 95 then fails. An entry whose end is not after its start has
        // length 0, so any span fails.
        if (!hasTo || to > length) {
            to = length;
        }
        if (from >= to) {
            return Fail("export", kExitUsage, "--from lies at or after the recording's end");
        }
    }

    ProgressBar bar;
    const ConvertOutcome outcome = ConvertVideos(entry.names, outFolder, DrawProgress, &bar, from, to);
    // A terminal bar left below 100% by a failed or cut-short conversion still needs its newline
    // before the error message.
    if (bar.terminal && bar.shownPercent >= 0 && bar.shownPercent < 100) {
        std::fprintf(stderr, "\n");
    }
    if (!outcome.complete) {
        std::string text = outcome.error.empty() ? "export failed" : outcome.error;
        // The partial file is named so that the user can find it.
        if (!outcome.outputPath.empty()) {
            text += "; partial file '" + outcome.outputPath + "'";
        }
        return Fail("export", kExitFailed, text + " (details in " + services.ProgramFolder() + "log.txt)");
    }
    // On success only the output path goes to standard output, since the progress went to standard
    // error, so a script can capture the path alone.
    std::printf("%s\n", outcome.outputPath.c_str());
    return kExitOk;
}

CommandRegistration reg{{"export", "export N [--from SECONDS] [--to SECONDS] --out FOLDER",
                         "writes recording N (or a span of it) as an AVI file into FOLDER", RunExport}};

} // namespace
