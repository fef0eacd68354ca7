// The one record of the running movie (graph objects, mode flags, the video window and its
// pictures, the playback selection), and the movie-control functions that read and change it.
//
// Threads: the UI thread builds (OpenClip), runs the loop, paints and closes (CloseClip). Two
// streaming threads reach in: the camera's (GrabberCallback, under the grabber's lock) and the
// reader's worker (OnBitmapFrame). They read only fields that stay fixed from OpenClip to the
// graph's Stop in CloseClip (sampleGrabber, kind, mainWindow, previewPeriod), the
// atomics (minimized, previewCounter, previewMissingTold), bitmapData (theirs alone while the
// graph runs), and hand pictures and sizes over through `handover`, which has its own lock.
// Everything else is the UI thread's.
#pragma once

#include "media/framework/Interfaces.h"
#include "media/framework/Unknown.h"
#include "movie/DriveOverlay.h"
#include "movie/FrameHandover.h"
#include "platform/window/Drawing.h"
#include "platform/window/Window.h"
#include "playback/FileReader.h"
#include "recording/DriveSensors.h"
#include "recording/SampleGrabber.h"

#include <atomic>
#include <future>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using platform::WM_CLOSEMOVIE;  // WM_USER + 15: end the movie loop
using platform::WM_FRAMEREADY;  // WM_USER + 14: a picture was handed over
using platform::WM_GRAPHNOTIFY; // WM_USER + 13: graph events are waiting

constexpr uintptr_t kMemoryTimerId = 4567;       // the 60-second memory report
constexpr uint32_t kMemoryTimerPeriodMs = 60000;
constexpr uintptr_t kReopenTimerId = 4568;       // a lost camera is opened again
constexpr uint32_t kReopenPeriodMs = 3000;
constexpr uintptr_t kStatusTimerId = 4569;       // a passing status line ("Recording resumed") goes
constexpr uint32_t kStatusShownMs = 5000;

// What a movie shows; decided once, in OpenClip, from the source name, and read everywhere else.
enum class MovieKind {
    None,              // no movie runs
    Camera,            // "CAM": the camera recorded into capture files, with a preview
    ForeignFile,       // an ".avi" or ".wmv" file converted into capture files, with a preview
    RecordingPlayback, // capture files played through the reader into the video window
};

// The kind of movie a source name asks for.
MovieKind MovieKindOf(const std::string& source);

struct MovieState {
    // Graph objects.
    ComPtr<IGraphBuilder> graphBuilder;
    ComPtr<ICaptureGraphBuilder2> capture;         // camera and foreign files
    ComPtr<IMediaControl> mediaControl;
    ComPtr<IMediaEventEx> mediaEvent;              // recordings
    ComPtr<IBasicVideo> basicVideo;
    ComPtr<IMediaPosition> mediaPosition;          // recordings
    ComPtr<ISampleGrabberControl> sampleGrabber;   // camera and foreign files
    ComPtr<CFileReader> fileReader;                // recordings

    // Mode.
    MovieKind kind = MovieKind::None;
    bool backlightLock = false;    // "USR/Application/Backlight.lock" when the movie started
    bool stopRequested = false;    // the end of the stream ends the movie instead of pausing it
    bool streamEnded = false;      // the graph reported the end or an error of the stream
    bool skipNextPaint = false;
    bool cameraLost = false;       // the camera movie waits for its camera to come back
    std::string statusLine;        // what the window says over the picture, empty for nothing
    std::string failure;           // why the last movie could not start, empty when it ran
    std::atomic<bool> minimized{false};
    uintptr_t pressedKey = 0;      // the key last pressed in the video window, until released
    bool blanked = false;          // hidden without a window manager: the window shows black

    // The video window and its pictures.
    platform::HWND mainWindow = nullptr; // the video window (a child of the dialog), not the dialog
    uintptr_t timerId = 0;         // the memory report's timer, 0 when none
    int32_t videoWidth = 0;        // pixels, as shown (turned); 0 when unknown
    int32_t videoHeight = 0;       // pixels
    bool videoSizeKnown = false;   // the window is laid out for the current video size (ApplyVideoSize)
    platform::HDC playbackContext;   // the sink's picture, a share taken from the hand-over
    platform::HBITMAP playbackBitmap;
    platform::HBITMAP grabbedBitmap; // preview of the video size; also published in handover
    platform::HDC grabbedBitmapContext;
    platform::HBITMAP backbufferBitmap;
    platform::HDC backbufferBitmapContext;
    platform::HDC toolbarStripContext;   // the ten playback icons, made at the first paint
    platform::HDC recordingStripContext; // the two recording buttons
    platform::HBITMAP recordingMask;     // their monochrome mask
    platform::HDC protectedBadgeContext; // the sign a protection shows, made with the strips
    int64_t protectedBadgeUntil = 0;     // performance counter; the sign shows until then
    uint64_t impactsSeen = 0;            // DriveSensors::ImpactCount when the movie last looked
    std::unique_ptr<DriveOverlay> drive; // speed and position of a recording playback; null without a track
    std::unique_ptr<DriveSensors> sensors; // GPS and accelerometer while the camera records
    std::future<void> protection;        // F3's protection, made on a worker; waited for in CloseClip
    std::vector<uint8_t> bitmapData;     // the last preview picture, RGB565; the camera's thread
    std::atomic<uint32_t> previewCounter{0};
    std::atomic<bool> previewMissingTold{false}; // the missing preview bitmap was logged
    std::atomic<int32_t> previewPeriod{0}; // read by OpenClip for each movie; 0 until then
    FrameHandover handover;

    // Playback selection, seconds.
    double selectionStart = 0;
    double selectionEnd = 0;

    // Screen metrics, set by PrepareRoutines.
    bool largeScreen = false;
    int32_t toolbarButtonSize = 16;   // pixels, square
    int32_t recordingButtonWidth = 104;
    int32_t recordingButtonHeight = 30;
};

// The process's movie.
MovieState& Movie();

// Building and starting (MovieGraph.cpp). OpenClip decides the kind, then PlayMovie builds it.
HRESULT PlayMovie(const std::string& name);
void OpenClip(const std::string& name);

// The video window (VideoWindow.cpp).
// Puts the window over its parent when force or when it is out of place, and frees its pictures
// then; they are made again before the next paint.
void ResizeWindow(bool force);
// The one step that applies a new window or video size, on the UI thread before each paint: lays
// the window out again when a new video size came (ResizeWindow), then makes what is missing:
// the back buffer of the window's size, the preview bitmap of the video size (published to the
// camera's thread) and the button strips.
void ApplyVideoSize();
// Paints the back buffer from the pictures and state as they are, changing neither.
void PaintVideoWindow();
void FreeBitmaps();
HRESULT GrabberCallback(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, bool typeChanged);
HRESULT OnBitmapFrame(const platform::HDC& context, const platform::HBITMAP& bitmap, int32_t width, int32_t height);
int HitTestButton(int x, int y);

// Where a picture of w x h goes in a window of windowWidth x windowHeight: scaled up or down to
// the largest size of its own shape that fits above the bottom `keepClear` pixels (the playback
// picture keeps the position bar and the toolbar clear), and centred there.
struct PictureBox {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};
PictureBox FitPicture(int32_t w, int32_t h, int32_t windowWidth, int32_t windowHeight, int32_t keepClear);

// The buttons' sizes on a screen: the toolbar's square buttons an eighth of the screen height (a
// sixth at most, and at least kThumbPixels), held so the toolbar's seven columns fit across; the
// recording buttons as high as a toolbar button and 52/15 as wide, two to a row.
// 7 mm at 140 dots per inch, as the dialog counts a thumb: a 2.8-inch 320x240 panel has 140, and
// panels often report a desktop's 96 or nothing.
constexpr int32_t kThumbPixels = 39;
struct ButtonSizes {
    int32_t toolbar = 0;
    int32_t recordingWidth = 0;
    int32_t recordingHeight = 0;
};
ButtonSizes SizeButtonsForScreen(int32_t screenWidth, int32_t screenHeight);
// The one rectangle of each button, used by painting and by taps. Toolbar buttons 0..9 (1 and 6
// share the places of 0 and 2); recording buttons 0 (bottom left) and 1 (bottom right).
platform::RECT ToolbarButtonRect(int index, int32_t width, int32_t height, int32_t buttonSize);
platform::RECT RecordingButtonRect(int index, int32_t width, int32_t height, int32_t buttonWidth,
                                   int32_t buttonHeight);
// WM_FRAMEREADY on the window thread: takes what the streaming thread handed over.
void TakeHandedOverFrame();

// The loop, closing, events and input (MovieLoop.cpp).
int CloseClip();
// Stops the graph and lets go of it (the capturer closes and names its last file); the window,
// its pictures and the loop stay.
void ReleaseGraph(MovieState& movie);
void HandleGraphEvent();
// The status line over the picture: shown (and logged) when it changes, hidden when empty.
void ShowStatusLine(MovieState& movie, const std::string& text);
platform::LRESULT VideoWindowProc(platform::HWND window, uint32_t message, platform::WPARAM wParam,
                                  platform::LPARAM lParam);
