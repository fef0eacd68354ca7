// The movie loop: one movie from power lock to selection, its message loop, closing the graph,
// graph events, the video window's procedure with its key and tap tables, and the user's
// actions.
#include "movie/Movie.h"
#include "movie/MovieState.h"
#include "foundation/Config.h"
#include "foundation/Log.h"
#include "foundation/Profiler.h"
#include "foundation/Report.h"
#include "foundation/SuspendKiller.h"
#include "foundation/Util.h"
#include "platform/Backlight.h"
#include "platform/Clock.h"
#include "platform/Power.h"
#include "platform/ScreenSaver.h"
#include "graph/RecordingGraph.h"
#include "recording/ClipProtection.h"
#include "recording/DriveSensors.h"
#include "recording/FileCapturer.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace platform;

namespace {

constexpr int64_t kProtectedSignSeconds = 3;

std::function<void(bool)>& FullScreenHandler()
{
    static std::function<void(bool)> handler;
    return handler;
}

void SetFullScreen(bool on)
{
    if (FullScreenHandler()) {
        FullScreenHandler()(on);
    }
}

// The UI thread runs above normal from its first movie on, so painting and input keep up with the
// streaming threads. The priority is not lowered again when the movie ends: the dialog runs
// raised afterwards too. Raising needs the right to; without it the thread stays at normal.
void RaiseThreadPriority()
{
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    if (setpriority(PRIO_PROCESS, thread, -5) != 0) {
        Log::Writef(Log::Detail, "Thread priority not raised (nice -5): %s", std::strerror(errno));
    }
}

std::function<void(const std::string&)>& StatusLineHandler()
{
    static std::function<void(const std::string&)> handler;
    return handler;
}

// The camera stopped delivering (unplugged, a driver fault): what was recorded is closed and
// named, the movie stays up with a line saying so, and the camera is tried every few seconds.
void OnCameraLost(MovieState& movie, HRESULT result)
{
    Log::Writef(Log::Warning, "The camera stopped delivering pictures (0x%08X)", static_cast<uint32_t>(result));
    ReleaseGraph(movie);
    movie.cameraLost = true;
    ShowStatusLine(movie, "Camera lost, trying again");
    SetTimer(movie.mainWindow, kReopenTimerId, kReopenPeriodMs);
}

// On the re-open timer: the camera graph is built again; a camera that is back records into a
// new file.
void ReopenCamera(MovieState& movie)
{
    FreeBitmaps(); // the camera may come back with another size
    movie.handover.Reset();
    movie.videoWidth = 0;
    movie.videoHeight = 0;
    movie.videoSizeKnown = false;
    movie.previewCounter.store(0);
    const HRESULT hr = PlayMovie(kCameraSource);
    if (FAILED(hr) || !movie.mediaControl || FAILED(movie.mediaControl->Run())) {
        ReleaseGraph(movie); // the timer tries again
        return;
    }
    KillTimer(movie.mainWindow, kReopenTimerId);
    movie.cameraLost = false;
    Log::Write(Log::Info, "The camera is back: recording again");
    ShowStatusLine(movie, "");
}

// Events of a camera (or foreign file) movie: a lost camera, capture files that cannot be
// written, and writing that goes on again; as `tavrel record` reports them.
void OnRecordingGraphEvent(MovieState& movie, LONG code, LONG_PTR param1)
{
    if (code == EC_ERRORABORT && movie.kind == MovieKind::Camera) {
        OnCameraLost(movie, static_cast<HRESULT>(param1));
    } else if (code == EC_ERRORABORT || code == EC_COMPLETE) {
        movie.streamEnded = true;
        Log::Writef(Log::Info, "The video file ended (0x%08X)", static_cast<uint32_t>(param1));
    } else if (code == EC_CAPTURE_STORAGE_FAILED) {
        KillTimer(movie.mainWindow, kStatusTimerId);
        ShowStatusLine(movie, Util::Format("Recording held up: capture files cannot be written (0x%08X, disk full "
                                           "or card removed)",
                                           static_cast<uint32_t>(param1)));
    } else if (code == EC_CAPTURE_STORAGE_RESUMED) {
        ShowStatusLine(movie, "Recording resumed");
        SetTimer(movie.mainWindow, kStatusTimerId, kStatusShownMs);
    }
}

void PutSelectionInOrder(MovieState& movie)
{
    if (movie.selectionEnd < movie.selectionStart) {
        std::swap(movie.selectionStart, movie.selectionEnd);
    }
}

double CurrentPosition(MovieState& movie)
{
    REFTIME position = 0;
    movie.mediaPosition->get_CurrentPosition(&position);
    return position;
}

// The blanked window: black, nothing else.
void PaintBlank(HWND window)
{
    PAINTSTRUCT paint{};
    HDC context = BeginPaint(window, &paint);
    platform::RECT client{};
    GetClientRect(window, &client);
    static const HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    FillRect(context, &client, black);
    EndPaint(window, &paint);
}

// Asks the reader to end its stream; its end event closes the movie. A stream that has ended
// already (a damaged file) sends no further event, so the movie is closed directly.
void EndStream(MovieState& movie)
{
    movie.fileReader->RequestStop();
    if (movie.streamEnded) {
        PostMessage(movie.mainWindow, WM_CLOSEMOVIE, 0, 0);
    }
}

void TogglePlaying(MovieState& movie) { movie.fileReader->SetPlaying(!movie.fileReader->IsPlaying()); }

// F3 in a camera movie: the recording around now is kept out of storage cleaning, as with
// `tavrel protect` and its default span, and a sign says so for a few seconds. The sign shows at
// once; the protection (a sync, header reads, moves, the cleaning lock) runs on a worker.
void ProtectTheMoment(MovieState& movie)
{
    if (movie.protection.valid()) {
        if (movie.protection.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            Log::Write(Log::Info, "F3: the last protection is still being made");
            return;
        }
        movie.protection.get();
    }
    movie.protectedBadgeUntil =
        platform::QueryPerformanceCounter() + kProtectedSignSeconds * platform::QueryPerformanceFrequency();
    InvalidateRect(movie.mainWindow, nullptr, false);
    movie.protection = std::async(std::launch::async, [] {
        ClipProtection::Outcome outcome;
        if (!ClipProtection::ProtectAroundNow(ClipProtection::kDefaultBefore, ClipProtection::kDefaultAfter, outcome)) {
            Log::Write(Log::Warning, "F3: nothing is being recorded, so nothing was protected");
        }
    });
}

// An impact protected the moment by itself (DriveSensors): the same sign as after F3.
void ShowImpactSign(MovieState& movie)
{
    const uint64_t impacts = DriveSensors::ImpactCount();
    if (impacts == movie.impactsSeen) {
        return;
    }
    movie.impactsSeen = impacts;
    movie.protectedBadgeUntil =
        platform::QueryPerformanceCounter() + kProtectedSignSeconds * platform::QueryPerformanceFrequency();
}

LRESULT OnKeyUp(HWND window, uint32_t message, WPARAM key, LPARAM lParam)
{
    MovieState& movie = Movie();
    if (movie.blanked) {
        RestoreMovie(); // any key brings a blanked movie back, and does nothing else
        return 0;
    }
    if (movie.minimized.load()) {
        return 0;
    }
    // Only a key pressed in the movie counts: the release of the Enter that started it does not.
    if (movie.pressedKey != key) {
        return 0;
    }
    movie.pressedKey = 0;
    switch (movie.kind) {
    case MovieKind::Camera:
    case MovieKind::ForeignFile:
        if (!movie.cameraLost && (!movie.sampleGrabber || !movie.mediaControl)) {
            return 0; // keys count once the graph is built, with or without a preview
        }
        if (key == VK_RETURN || key == VK_F1) {
            StopMovie();
        } else if (key == VK_F2) {
            MinimizeMovie();
        } else if (key == VK_F3 && movie.kind == MovieKind::Camera) {
            ProtectTheMoment(movie);
        } else if (key == VK_APPLICATION_KEY) {
            StopMovie();
            return DefWindowProc(window, message, key, lParam);
        }
        return 0;
    case MovieKind::RecordingPlayback:
        if (!movie.playbackContext || !movie.fileReader) {
            return 0; // keys count once the first picture is shown
        }
        if (key == VK_RETURN) {
            TogglePlaying(movie);
        } else if (key == VK_RIGHT) {
            StepFrame(true);
        } else if (key == VK_LEFT) {
            StepFrame(false);
        } else if (key == VK_F2 || key == VK_APPLICATION_KEY) {
            StopMovie();
            return DefWindowProc(window, message, key, lParam);
        }
        return 0;
    case MovieKind::None:
        break;
    }
    return 0;
}

void OnPlaybackButton(MovieState& movie, int button)
{
    switch (button) {
    case 0:
        TogglePlaying(movie);
        break;
    case 2:
        movie.fileReader->SetFastPlay(movie.fileReader->IsFastPlay() != S_OK);
        break;
    case 3:
        movie.selectionStart = CurrentPosition(movie);
        break;
    case 4:
        movie.selectionEnd = CurrentPosition(movie);
        break;
    case 5:
        // The stream ends and the movie closes with the selection kept.
        movie.stopRequested = true;
        EndStream(movie);
        break;
    case 7:
        StepFrame(false);
        break;
    case 8:
        StepFrame(true);
        break;
    case 9:
        StopMovie();
        break;
    default:
        break;
    }
    PutSelectionInOrder(movie);
}

LRESULT OnTap(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    MovieState& movie = Movie();
    if (movie.blanked) {
        RestoreMovie(); // any tap brings a blanked movie back, and does nothing else
        return 0;
    }
    if (movie.minimized.load()) {
        return DefWindowProc(window, message, wParam, lParam);
    }
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);
    // A recording's toolbar answers once its graph is built; of the recording buttons, only the
    // camera's answer taps.
    const bool playbackReady = movie.mediaControl && movie.fileReader && movie.mediaPosition;
    if (movie.kind == MovieKind::RecordingPlayback && playbackReady) {
        const int button = HitTestButton(x, y);
        if (button >= 0) {
            OnPlaybackButton(movie, button);
            InvalidateRect(window, nullptr, false);
            return 0;
        }
        platform::RECT client{};
        GetClientRect(window, &client);
        if (y >= client.bottom - movie.toolbarButtonSize) {
            return DefWindowProc(window, message, wParam, lParam); // the button row between buttons
        }
        if (client.right > 0) {
            REFTIME duration = 0;
            movie.mediaPosition->get_Duration(&duration);
            movie.mediaPosition->put_CurrentPosition(duration * x / client.right);
            InvalidateRect(window, nullptr, false);
        }
        return 0;
    }
    if (movie.kind == MovieKind::Camera) {
        const int button = HitTestButton(x, y);
        if (button == 0) {
            StopMovie();
            return 0;
        }
        if (button == 1) {
            MinimizeMovie();
            return 0;
        }
    }
    return DefWindowProc(window, message, wParam, lParam);
}

} // namespace

MovieState& Movie()
{
    static MovieState movie;
    return movie;
}

bool IsMovieMinimized() { return Movie().minimized.load(); }

void SetFullScreenHandler(std::function<void(bool on)> handler) { FullScreenHandler() = std::move(handler); }

void SetStatusLineHandler(std::function<void(const std::string& text)> handler)
{
    StatusLineHandler() = std::move(handler);
}

const std::string& MovieFailure() { return Movie().failure; }

void RunRoutines(const std::string& source, double& selectionStart, double& selectionEnd)
{
    MovieState& movie = Movie();
    if (!IsWindow(movie.mainWindow)) {
        // Nothing could end the loop without the window: the movie does not start.
        Log::Write(Log::Error, "No video window: the movie cannot run");
        selectionStart = movie.selectionStart;
        selectionEnd = movie.selectionEnd;
        return;
    }
    // A close message left by the previous movie would end this one at once.
    Message stale;
    while (PeekMessage(stale, movie.mainWindow, true)) {
    }

    PowerLock powerLock; // suspend preventer and the devices' power requirements
    powerLock.Begin();
    movie.backlightLock = powerLock.IsLocked();
    ScreenSaverInhibitor screenSaver; // keeps the display lit where a desktop would blank it
    if (movie.backlightLock) {
        std::string reason;
        if (!screenSaver.Acquire("tavrel", "a movie is running", reason)) {
            Log::Writef(Log::Warning, "The screen saver is not held off during the movie: %s", reason.c_str());
        }
    }

    ProfileScope common(Profiler::Common);
    movie.stopRequested = false;
    movie.streamEnded = false;
    movie.pressedKey = 0;
    RestoreMovie();
    OpenClip(source);
    Log::Write(Log::Info, "Running message loop");
    RaiseThreadPriority();

    Message message;
    while (GetMessage(message) && message.message != WM_CLOSEMOVIE) {
        DispatchMessage(message);
    }

    // The loop may have outlived the window (the dialog closing under it).
    if (IsWindow(movie.mainWindow)) {
        ShowWindow(movie.mainWindow, SW_HIDE);
    }
    CloseClip();
    selectionStart = movie.selectionStart;
    selectionEnd = movie.selectionEnd;

    screenSaver.Release();
    powerLock.End();
    common.Stop();
    Profiler::DumpStats();
    Profiler::Reset();
}

int CloseClip()
{
    MovieState& movie = Movie();
    Log::Write(Log::Info, "Closing playback");
    SetCursor(Cursor::Wait);
    if (movie.timerId != 0) {
        KillTimer(movie.mainWindow, movie.timerId);
        movie.timerId = 0;
    }
    KillTimer(movie.mainWindow, kReopenTimerId);
    KillTimer(movie.mainWindow, kStatusTimerId);
    movie.cameraLost = false;
    ShowStatusLine(movie, "");
    if (movie.blanked) {
        RestoreMovie(); // the backlight comes back on with the end of the movie
    }
    if (movie.protection.valid()) {
        movie.protection.get(); // its span reaches the files the capturer closes below
    }
    ReleaseGraph(movie);

    FreeBitmaps();
    movie.playbackContext.reset();
    movie.playbackBitmap.reset();
    movie.handover.Reset();
    movie.videoWidth = 0;
    movie.videoHeight = 0;
    movie.videoSizeKnown = false;
    movie.kind = MovieKind::None;
    movie.drive.reset();
    movie.bitmapData.clear();
    Log::Write(Log::Info, "Playback closed");
    PostMessage(movie.mainWindow, WM_CLOSEMOVIE, 0, 0);
    SetCursor(Cursor::None);
    return 0;
}

void ReleaseGraph(MovieState& movie)
{
    // Offers from here on post nothing.
    movie.handover.Close();
    if (movie.mediaControl) {
        REPORT_HR_TEXT(movie.mediaControl->Stop(), "mediaControl->Stop()");
    }
    // No streaming thread runs from here on.
    Log::Write(Log::Info, "Releasing COM objects");
    if (movie.mediaEvent) {
        movie.mediaEvent->SetNotifyWindow(0, 0, 0);
    }
    movie.basicVideo.Reset();
    movie.mediaControl.Reset();
    movie.mediaEvent.Reset();
    movie.mediaPosition.Reset();
    movie.sampleGrabber.Reset();
    movie.graphBuilder.Reset();
    movie.fileReader.Reset();
    movie.capture.Reset();
    movie.sensors.reset(); // after the capturer closed its last file and that file's track
}

void ShowStatusLine(MovieState& movie, const std::string& text)
{
    if (movie.statusLine == text) {
        return;
    }
    movie.statusLine = text;
    if (!text.empty()) {
        Log::Write(Log::Warning, text);
    }
    if (StatusLineHandler()) {
        StatusLineHandler()(text);
    }
}

void HandleGraphEvent()
{
    MovieState& movie = Movie();
    if (!movie.mediaEvent) {
        return;
    }
    LONG code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    while (movie.mediaEvent && movie.mediaEvent->GetEvent(&code, &param1, &param2, 0) == S_OK) {
        REPORT_HR_TEXT(movie.mediaEvent->FreeEventParams(code, param1, param2),
                       "mediaEvent->FreeEventParams( code, param1, param2 )");
        if (movie.kind != MovieKind::RecordingPlayback) {
            OnRecordingGraphEvent(movie, code, param1);
        } else if (code == EC_COMPLETE || code == EC_ERRORABORT) {
            movie.streamEnded = true;
            if (movie.stopRequested) {
                PostMessage(movie.mainWindow, WM_CLOSEMOVIE, 0, 0);
            } else if (movie.mediaControl) {
                // A recording that reached its end stays on its last picture.
                movie.mediaControl->Pause();
            }
        }
    }
}

LRESULT VideoWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    ProfileScope section(Profiler::MsgLoop);
    MovieState& movie = Movie();
    if (movie.backlightLock) {
        SystemIdleTimerReset();
        if (message != WM_KEYDOWN && message != WM_KEYUP) {
            SendSilentKeyUp(kSilentKey);
        }
    }
    switch (message) {
    case WM_MOVE:
    case WM_SIZE:
        if (!movie.minimized.load()) {
            ResizeWindow(false);
        }
        return DefWindowProc(window, message, wParam, lParam);
    case WM_PAINT:
        if (movie.blanked) {
            PaintBlank(window);
            return 0;
        }
        if (movie.minimized.load()) {
            return DefWindowProc(window, message, wParam, lParam);
        }
        if (movie.skipNextPaint) {
            movie.skipNextPaint = false;
            return DefWindowProc(window, message, wParam, lParam);
        }
        section.Stop(); // painting is timed as a section of its own
        ApplyVideoSize();
        PaintVideoWindow();
        return DefWindowProc(window, message, wParam, lParam);
    case WM_KEYDOWN:
        movie.pressedKey = wParam;
        return 0;
    case WM_KEYUP:
        return OnKeyUp(window, message, wParam, lParam);
    case WM_TIMER:
        if (wParam == kReopenTimerId) {
            ReopenCamera(movie);
        } else if (wParam == kStatusTimerId) {
            KillTimer(window, kStatusTimerId);
            ShowStatusLine(movie, "");
        } else {
            Util::dumpMemoryStats("check...");
        }
        return 0;
    case WM_LBUTTONDOWN:
        return OnTap(window, message, wParam, lParam);
    case WM_GRAPHNOTIFY:
        HandleGraphEvent();
        return 0;
    case WM_FRAMEREADY:
        TakeHandedOverFrame();
        if (Movie().kind == MovieKind::Camera) {
            ShowImpactSign(Movie());
        }
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

void StopMovie()
{
    MovieState& movie = Movie();
    movie.selectionStart = 0;
    movie.selectionEnd = 0;
    movie.stopRequested = true;
    if (movie.fileReader) {
        // The stream ends; its completion event closes the movie.
        EndStream(movie);
    } else {
        PostMessage(movie.mainWindow, WM_CLOSEMOVIE, 0, 0);
    }
}

void MinimizeMovie()
{
    MovieState& movie = Movie();
    if (movie.minimized.load()) {
        return;
    }
    movie.minimized.store(true);
    if (!CanMinimize()) {
        // Nothing would hide the window (no window manager on a board): the picture goes black,
        // the backlight off where the panel allows it, and the next key or tap brings it back.
        movie.blanked = true;
        const bool dark = SetBacklightPower(false);
        Log::Writef(Log::Info, "Hidden without a window manager: picture blanked%s",
                    dark ? ", backlight off" : "");
        InvalidateRect(movie.mainWindow, nullptr, false);
        return;
    }
    SetFullScreen(false);
    ShowWindow(GetParent(movie.mainWindow), SW_MINIMIZE);
}

void RestoreMovie()
{
    MovieState& movie = Movie();
    if (!movie.minimized.load()) {
        return;
    }
    if (movie.blanked) {
        movie.blanked = false;
        SetBacklightPower(true);
        movie.minimized.store(false);
        Log::Write(Log::Info, "Shown again");
        InvalidateRect(movie.mainWindow, nullptr, false);
        return;
    }
    ShowWindow(GetParent(movie.mainWindow), SW_SHOWNORMAL);
    SetFullScreen(true);
    movie.minimized.store(false);
}

void StepFrame(bool forward)
{
    MovieState& movie = Movie();
    if (!movie.fileReader || !movie.mediaPosition) {
        return;
    }
    if (movie.fileReader->IsPlaying()) {
        // The first press only pauses.
        movie.fileReader->SetPlaying(false);
        return;
    }
    REFTIME duration = 0;
    REFTIME position = 0;
    double period = 0;
    movie.mediaPosition->get_Duration(&duration);
    movie.mediaPosition->get_CurrentPosition(&position);
    movie.fileReader->GetFramePeriod(&period);
    if (forward) {
        const double next = position + period;
        if (next <= duration) {
            movie.mediaPosition->put_CurrentPosition(next);
        }
    } else if (position >= period) {
        movie.mediaPosition->put_CurrentPosition(position - period);
        movie.skipNextPaint = true;
    }
}
