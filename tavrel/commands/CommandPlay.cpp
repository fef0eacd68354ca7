// "tavrel play N [--from SECONDS] [--seconds SECONDS]": plays recording N of the list in a
// window of its own (the video window inside a plain top-level window standing in for the
// dialog), with the toolbar and keys, and prints the selection the user marked when it ends.
#include "movie/Movie.h"
#include "movie/MovieState.h"
#include "platform/Files.h"
#include "playback/FileInfo.h"
#include "tavrel/commands/Commands.h"
#include "tavrel/commands/RecordingCommands.h"
#include "tavrel/Screen.h"
#include "tavrel/Tavrel.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

constexpr char kName[] = "play";
constexpr uint32_t WM_STARTAT = platform::WM_USER + 300; // seek once the movie runs
constexpr uintptr_t kEndTimerId = 77;                    // --seconds

struct PlayOptions {
    double from = 0;    // s from the recording's start
    double seconds = 0; // 0: until the user ends it
};

// The stand-in for the dialog: a plain top-level window the size of the screen, whose own
// messages come through the movie loop while the movie runs.
platform::LRESULT HostProc(platform::HWND window, uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam)
{
    if (message == WM_STARTAT) {
        MovieState& movie = Movie();
        const double from = static_cast<double>(lParam) / 1000.0;
        if (movie.mediaPosition && from > 0) {
            movie.mediaPosition->put_CurrentPosition(from);
        }
        return 0;
    }
    if (message == platform::WM_TIMER && wParam == kEndTimerId) {
        platform::KillTimer(window, kEndTimerId);
        StopMovie();
        return 0;
    }
    if (message == platform::WM_CLOSE) {
        // Closing the window ends the movie; the window goes with the command. Left to the
        // default, it would go at once and the movie's end could no longer reach its loop.
        StopMovie();
        return 0;
    }
    return platform::DefWindowProc(window, message, wParam, lParam);
}

int RunPlay(const std::vector<std::string>& args)
{
    using namespace RecordingCommands;
    std::string numberText;
    PlayOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--from" || arg == "--seconds") {
            double value = 0;
            if (i + 1 >= args.size() || !ParseSeconds(args[++i], value)) {
                return Fail(kName, kExitUsage, arg + " takes seconds (a number, 0 or more)");
            }
            (arg == "--from" ? options.from : options.seconds) = value;
        } else if (const int code = TakeNumberArgument(kName, arg, numberText); code != kExitOk) {
            return code;
        }
    }
    if (numberText.empty()) {
        return Fail(kName, kExitUsage, "which recording? (tavrel play N, numbers from tavrel list)");
    }

    StartupScope services(platform::ProgramFolder(), StartupScope::Role::Command);
    std::vector<FileInfo> entries;
    size_t index = 0;
    if (const int code = FindEntry(kName, services.VideoFolder(), numberText, entries, index); code != kExitOk) {
        return code;
    }
    const FileInfo& entry = entries[index];
    const double length = entry.endTime > entry.startTime ? (entry.endTime - entry.startTime) / 1e7 : 0;
    if (options.from > 0 && options.from >= length) {
        return Fail(kName, kExitUsage, "--from lies at or after the recording's end");
    }

    if (!HaveScreen()) {
        return Fail(kName, kExitFailed,
                    "no screen to play on (a desktop session, QT_QPA_PLATFORM=linuxfb on a framebuffer, or "
                    "QT_QPA_PLATFORM=offscreen without a screen)");
    }
    std::string why;
    const ScreenEntries* screen = LoadScreen(why);
    if (!screen) {
        return Fail(kName, kExitFailed, "the screen cannot be shown: " + why);
    }
    // The movie's windows are Qt widgets for as long as the command runs.
    const std::unique_ptr<ScreenSession> windows = screen->openWindows();

    platform::HWND host = platform::Windows().CreateWindow(&HostProc, nullptr);
    const int width = platform::GetSystemMetrics(platform::SM_CXSCREEN);
    const int height = platform::GetSystemMetrics(platform::SM_CYSCREEN);
    platform::MoveWindow(host, 0, 0, width, height, false);
    platform::ShowWindow(host, platform::SW_SHOWNORMAL);
    PrepareRoutines(host);
    if (!platform::IsWindow(VideoWindow())) {
        platform::DestroyWindow(host);
        return Fail(kName, kExitFailed, "the video window could not be made (see log.txt)");
    }
    platform::PostMessage(host, WM_STARTAT, 0, static_cast<platform::LPARAM>(options.from * 1000));
    // A span longer than the timer can count (about 49 days) is no limit: the user ends the play.
    if (options.seconds > 0 && options.seconds * 1000 <= static_cast<double>(UINT32_MAX)) {
        platform::SetTimer(host, kEndTimerId, static_cast<uint32_t>(options.seconds * 1000));
    }

    double start = 0;
    double end = 0;
    RunRoutines(entry.names, start, end);
    platform::KillTimer(host, kEndTimerId);
    platform::DestroyWindow(host); // and the video window inside it

    if (start < end) {
        std::printf("selection %.1f - %.1f s\n", start, end);
    } else {
        std::printf("no selection\n");
    }
    return kExitOk;
}

const CommandRegistration registration{
    {kName, "play N [--from SECONDS] [--seconds SECONDS]",
     "plays recording N in a window (toolbar, keys); prints the marked selection", &RunPlay}};

} // namespace
