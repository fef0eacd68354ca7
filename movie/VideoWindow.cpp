// The video window: made once, kept the size of its parent, fed pictures by the streaming
// threads through the hand-over, laid out and given its pictures by ApplyVideoSize before each
// paint, and painted from a back buffer with the playback toolbar and position bar or the
// recording buttons; painting only reads.
#include "movie/Icons.h"
#include "movie/Movie.h"
#include "movie/MovieState.h"
#include "foundation/Config.h"
#include "foundation/Log.h"
#include "foundation/Profiler.h"
#include "foundation/Report.h"
#include "foundation/Util.h"
#include "platform/Clock.h"
#include "playback/FormatConverter.h"
#include "recording/AutoRotator.h"

#include <algorithm>

using namespace platform;

namespace {

// Drawing resources of the whole process.
struct Resources {
    // Brushes for the position bar's spans: played time outside the selection, selection not yet
    // played, and selection already played. Then the white toolbar background, the black fill of
    // the whole window, and the pen for the toolbar's two divider lines.
    HBRUSH played = CreateSolidBrush(RGB(102, 102, 102));
    HBRUSH selection = CreateSolidBrush(RGB(153, 170, 153));
    HBRUSH playedSelection = CreateSolidBrush(RGB(34, 68, 34));
    HBRUSH toolbar = CreateSolidBrush(RGB(255, 255, 255));
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    HPEN line = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
};

// Made on the first call and kept for the process. As a function-local static, it is initialised
// once even if the first calls come from several threads.
Resources& Drawing()
{
    static Resources resources;
    return resources;
}

// Place of one toolbar button: a column counted in button sizes, and whether it sits at the top of
// the window (the close button) or in the bottom row below the position bar.
struct ToolbarButton {
    int column;   // from the left when >= 0, from the right when < 0 (toolbar-button units)
    bool topRow;
};

// Place of each toolbar button by index; 1 and 6 share the places of 0 and 2.
constexpr ToolbarButton kToolbar[10] = {
    {0, false}, {0, false}, {1, false}, {-3, false}, {-2, false}, {-1, false}, {1, false}, {2, false}, {3, false},
    {-1, true},
};
// The buttons painted, in painting order (9 is the close button in the top row).
constexpr int kPaintedButtons[] = {9, 0, 2, 7, 8, 3, 4, 5};

// The icon a toolbar button shows now.
int ToolbarIconOf(const MovieState& movie, int index)
{
    // While the file reader plays, the play button shows Pause. Without a file reader it shows
    // Play and Fast. Indices 1, 6 and 9 fall to the default and show Close, but only 9 of them is
    // ever painted.
    switch (index) {
    case 0:
        return movie.fileReader && movie.fileReader->IsPlaying() ? Icons::Pause : Icons::Play;
    case 2:
        return movie.fileReader && movie.fileReader->IsFastPlay() == S_OK ? Icons::FastOn : Icons::Fast;
    case 3:
        return Icons::MarkStart;
    case 4:
        return Icons::MarkEnd;
    case 5:
        return Icons::Done;
    case 7:
        return Icons::FrameBack;
    case 8:
        return Icons::FrameForward;
    default:
        return Icons::Close;
    }
}

// X(t) of the position bar: the integer part of width / duration x t.
int32_t PositionX(int32_t width, double duration, double t)
{
    // Zero when the duration is not positive, so an unknown duration maps every time to x = 0 and
    // no span is filled. Example: width 320, duration 10 s, t = 2.5 s gives 320 / 10 × 2.5 = 80.
    return duration > 0 ? static_cast<int32_t>(width / duration * t) : 0;
}

void FillSpan(const HDC& dc, int32_t left, int32_t right, int32_t top, int32_t bottom, const HBRUSH& brush)
{
    // Spans with right <= left are skipped, so a position at 0 or an empty selection paints
    // nothing.
    if (right > left) {
        platform::RECT rect{left, top, right, bottom};
        FillRect(dc, &rect, brush);
    }
}

void DrawPositionBar(const MovieState& movie, const HDC& dc, int32_t width, int32_t height)
{
    const int32_t b = movie.toolbarButtonSize;
    REFTIME duration = 0;
    REFTIME position = 0;
    movie.mediaPosition->get_Duration(&duration);
    movie.mediaPosition->get_CurrentPosition(&position);
    const double s = movie.selectionStart;
    const double e = movie.selectionEnd;
    // The bar is the upper of the toolbar's two rows, from height - 2b up to height - b; the row
    // below holds the buttons. If get_Duration fails, duration stays 0 and PositionX maps
    // everything to 0.
    const int32_t top = height - 2 * b;
    const int32_t bottom = height - b; // the row's last line is height - b - 1
    auto x = [&](double t) { return PositionX(width, duration, t); };
    Resources& res = Drawing();
    // Three cases by where the position lies against the selection [s, e]. Before it, the played
    // part runs up to the position, then the unplayed selection. Example: width 300, duration 30,
    // s 10, e 20, position 5: played spans 0–50 and the selection spans 100–200.
    if (position < s) {
        FillSpan(dc, 0, x(position), top, bottom, res.played);
        FillSpan(dc, x(s), x(e), top, bottom, res.selection);
        return;
    }
    // From here the position is at or past s, so everything before the selection counts as played.
    FillSpan(dc, 0, x(s), top, bottom, res.played);
    // Past e, the whole selection is played and the played fill continues from e to the position.
    // Otherwise the selection is split at the position into played and unplayed parts.
    if (position > e) {
        FillSpan(dc, x(s), x(e), top, bottom, res.playedSelection);
        FillSpan(dc, x(e), x(position), top, bottom, res.played);
    } else {
        FillSpan(dc, x(s), x(position), top, bottom, res.playedSelection);
        FillSpan(dc, x(position), x(e), top, bottom, res.selection);
    }
}

void DrawToolbar(const MovieState& movie, const HDC& dc, int32_t width, int32_t height)
{
    const int32_t b = movie.toolbarButtonSize;
    Resources& res = Drawing();
    platform::RECT bar{0, height - 2 * b, width, height};
    // The white background covers both rows before the buttons and the position bar are drawn over
    // it.
    FillRect(dc, &bar, res.toolbar);
    for (const int index : kPaintedButtons) {
        const platform::RECT place = ToolbarButtonRect(index, width, height, b);
        // Each icon is a b × b cell of the toolbar strip, read from x = icon × b; with b = 60, an
        // icon value of 3 is read from x = 180.
        BitBlt(dc, place.left, place.top, b, b, movie.toolbarStripContext, ToolbarIconOf(movie, index) * b, 0,
               SRCCOPY);
    }
    // The position bar needs the media position interface; without it, its row stays white.
    if (movie.mediaPosition) {
        DrawPositionBar(movie, dc, width, height);
    }
    // The first line marks the top of the position bar's row. The second is that row's last line
    // (height - b - 1), which separates the bar from the buttons.
    SelectObject(dc, res.line);
    MoveToEx(dc, 0, height - 2 * b, nullptr);
    LineTo(dc, width, height - 2 * b);
    MoveToEx(dc, 0, height - b - 1, nullptr);
    LineTo(dc, width, height - b - 1);
}

void DrawRecordingButtons(const MovieState& movie, const HDC& dc, int32_t width, int32_t height)
{
    // The mask is the last strip MakeStrips makes, so nothing is drawn before the strips exist.
    if (!movie.recordingMask) {
        return;
    }
    for (int button = 0; button < 2; ++button) {
        const platform::RECT place = RecordingButtonRect(button, width, height, movie.recordingButtonWidth,
                                               movie.recordingButtonHeight);
        // With MAKEROP4(SRCCOPY, SRCAND), the button's pixel is copied where the mask bit is 1,
        // and the back buffer is ANDed with it where the bit is 0. Button n is read at x = n ×
        // button width in both the strip and the mask.
        MaskBlt(dc, place.left, place.top, movie.recordingButtonWidth, movie.recordingButtonHeight,
                movie.recordingStripContext, button * movie.recordingButtonWidth, 0, movie.recordingMask,
                button * movie.recordingButtonWidth, 0, MAKEROP4(SRCCOPY, SRCAND));
    }
}

// The strips for this screen size, made at the first layout and kept for the process.
void MakeStrips(MovieState& movie)
{
    // FreeBitmaps never touches the strips, so they survive every resize and are made only once.
    if (movie.toolbarStripContext) {
        return;
    }
    // The strips are sized from the button sizes PrepareRoutines sets, so PrepareRoutines must
    // have run first.
    movie.toolbarStripContext = CreateCompatibleDC(nullptr);
    SelectObject(movie.toolbarStripContext, Icons::MakeToolbarStrip(movie.toolbarButtonSize));
    movie.recordingStripContext = CreateCompatibleDC(nullptr);
    SelectObject(movie.recordingStripContext,
                 Icons::MakeRecordingButtons(movie.recordingButtonWidth, movie.recordingButtonHeight));
    movie.recordingMask = Icons::MakeRecordingMask(movie.recordingButtonWidth, movie.recordingButtonHeight);
    movie.protectedBadgeContext = CreateCompatibleDC(nullptr);
    SelectObject(movie.protectedBadgeContext, Icons::MakeProtectedBadge(movie.recordingButtonHeight));
}

// After F3, the sign in the top left corner tells the driver the moment is kept.
void DrawProtectedBadge(const MovieState& movie, const HDC& dc)
{
    // protectedBadgeUntil is a performance-counter value. The badge shows until the counter
    // reaches it; painting only reads it, so the badge disappears at the first paint after that
    // moment.
    if (!movie.protectedBadgeContext || platform::QueryPerformanceCounter() >= movie.protectedBadgeUntil) {
        return;
    }
    const int32_t size = movie.recordingButtonHeight;
    // Inset by a quarter of its size: a height of 60 gives a 15-pixel margin from the top and the
    // left.
    const int32_t margin = size / 4;
    BitBlt(dc, margin, margin, size, size, movie.protectedBadgeContext, 0, 0, SRCCOPY);
}

// A memory context with a bitmap of width x height selected.
bool MakeOffscreen(int32_t width, int32_t height, HDC& context, HBITMAP& bitmap)
{
    // Both are made compatible with the screen (null device), so the bitmap takes the screen's
    // colour format. If either fails, both are reset, so the caller never keeps half a pair.
    context = CreateCompatibleDC(nullptr);
    bitmap = CreateCompatibleBitmap(nullptr, width, height);
    if (!REPORT_API_TEXT(context && bitmap, "CreateCompatibleBitmap( hdc, width, height )", "bitmap")) {
        context.reset();
        bitmap.reset();
        return false;
    }
    // The bitmap stays selected in the context until FreeBitmaps deletes both.
    SelectObject(context, bitmap);
    return true;
}

// What the window lacks for its size and the video size: the preview bitmap (camera and foreign
// files, published to the camera's thread), the back buffer and the strips.
void MakeBitmaps(MovieState& movie)
{
    platform::RECT client{};
    GetClientRect(movie.mainWindow, &client);
    // The preview bitmap needs the video size that the streaming thread offers through the
    // handover. It is made once per size, because a size change clears the context through
    // FreeBitmaps.
    if (movie.sampleGrabber && movie.videoSizeKnown && !movie.grabbedBitmapContext) {
        Log::Write(Log::Info, "Creating grabber context and bitmap");
        if (MakeOffscreen(movie.videoWidth, movie.videoHeight, movie.grabbedBitmapContext, movie.grabbedBitmap)) {
            // The bitmap is published only after it exists; from then on the streaming thread
            // writes pictures into it.
            movie.handover.SetPreviewBitmap(movie.grabbedBitmap);
        }
    }
    // The back buffer takes the client size. A client area with no size leaves it unmade, and
    // PaintVideoWindow then shows nothing.
    if (!movie.backbufferBitmap && client.right > 0 && client.bottom > 0) {
        Log::Write(Log::Info, "Creating backbuffer context and bitmap");
        MakeOffscreen(client.right, client.bottom, movie.backbufferBitmapContext, movie.backbufferBitmap);
    }
    MakeStrips(movie);
}

// Copies the picture into the back buffer, scaled to fit and centred.
void DrawPicture(const MovieState& movie, const HDC& picture, bool playback, int32_t width, int32_t height)
{
    const int32_t w = movie.videoWidth;
    const int32_t h = movie.videoHeight;
    // Without a picture or a known video size, only the black fill remains.
    if (!picture || w == 0 || h == 0) {
        return;
    }
    // In playback, the lowest 2 × toolbar button size lines are kept clear for the toolbar.
    const PictureBox box = FitPicture(w, h, width, height, playback ? 2 * movie.toolbarButtonSize : 0);
    // Copied one to one when the fitted box equals the video size; otherwise stretched.
    if (box.width == w && box.height == h) {
        BitBlt(movie.backbufferBitmapContext, box.x, box.y, w, h, picture, 0, 0, SRCCOPY);
    } else {
        StretchBlt(movie.backbufferBitmapContext, box.x, box.y, box.width, box.height, picture, 0, 0, w, h, SRCCOPY);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Geometry shared by painting and taps

PictureBox FitPicture(int32_t w, int32_t h, int32_t windowWidth, int32_t windowHeight, int32_t keepClear)
{
    PictureBox box;
    // The picture area is the window minus the kept-clear strip and is at least 1 line high. A
    // default box is returned for an unusable video or window width.
    const int32_t areaHeight = std::max(windowHeight - std::max(keepClear, 0), 1);
    if (w <= 0 || h <= 0 || windowWidth <= 0) {
        return box;
    }
    // The smaller of the two scales, in exact integer steps: the other side then fits too.
    if (static_cast<int64_t>(windowWidth) * h <= static_cast<int64_t>(areaHeight) * w) {
        // Width-bound case, example: 640×480 video, window 320 wide, area 480 high. 320 × 480 =
        // 153600 <= 480 × 640 = 307200, so the box is 320 × 240 at y = 120.
        box.width = windowWidth;
        box.height = static_cast<int32_t>(static_cast<int64_t>(windowWidth) * h / w);
    } else {
        // Height-bound case, example: 640×480 video in an 800×600 window with 120 kept clear, so
        // the area is 480 high. 384000 > 307200 gives 640 × 480 at x = 80, y = 0.
        box.height = areaHeight;
        box.width = static_cast<int32_t>(static_cast<int64_t>(areaHeight) * w / h);
    }
    // Centred in the area, which starts at the window's top, so the kept-clear strip stays below
    // the picture.
    box.x = (windowWidth - box.width) / 2;
    box.y = (areaHeight - box.height) / 2;
    return box;
}

ButtonSizes SizeButtonsForScreen(int32_t screenWidth, int32_t screenHeight)
{
    constexpr int32_t kToolbarColumns = 7;
    ButtonSizes sizes;
    // The largest button is a sixth of the height, or the width split into eight (seven toolbar
    // columns plus one), whichever is smaller. The preferred size is an eighth of the height, at
    // least kThumbPixels, capped by that largest and kept at least 1.
    const int32_t largest = std::min(screenHeight / 6, screenWidth / (kToolbarColumns + 1));
    sizes.toolbar = std::max(std::min(std::max(screenHeight / 8, kThumbPixels), largest), 1);
    sizes.recordingHeight = sizes.toolbar;
    // Recording buttons are as high as toolbar buttons and 52/15 as wide, capped so two of them
    // plus three 5-pixel gaps fit across the screen. Example 800×480 with kThumbPixels at most 60:
    // toolbar 60, recording width min(208, 392) = 208.
    sizes.recordingWidth = std::max(std::min(sizes.toolbar * 52 / 15, (screenWidth - 15) / 2), 1);
    return sizes;
}

platform::RECT ToolbarButtonRect(int index, int32_t width, int32_t height, int32_t buttonSize)
{
    // Indices are clamped, so -1 maps to button 0 and 10 to the close button.
    const ToolbarButton& button = kToolbar[std::clamp(index, 0, 9)];
    // Example: width 800, buttonSize 60. Column -2 gives left = 800 - 120 = 680; column 1 gives
    // 60.
    const int32_t left = button.column >= 0 ? button.column * buttonSize : width + button.column * buttonSize;
    // Bottom-row buttons take the last buttonSize lines, below the position bar's row.
    const int32_t top = button.topRow ? 0 : height - buttonSize;
    return platform::RECT{left, top, left + buttonSize, top + buttonSize};
}

platform::RECT RecordingButtonRect(int index, int32_t width, int32_t height, int32_t buttonWidth, int32_t buttonHeight)
{
    // Anchors (5, -5) and (-5, -5): a negative coordinate counts from the right or bottom edge.
    const int32_t anchorX = index == 0 ? 5 : -5;
    const int32_t anchorY = -5;
    // Example: 800×480 window with 208×60 buttons. Button 0 goes at (5, 415), button 1 at (800 - 5
    // - 208 = 587, 415).
    const int32_t left = anchorX >= 0 ? anchorX : width + anchorX - buttonWidth;
    const int32_t top = anchorY >= 0 ? anchorY : height + anchorY - buttonHeight;
    return platform::RECT{left, top, left + buttonWidth, top + buttonHeight};
}

int HitTestButton(int x, int y)
{
    MovieState& movie = Movie();
    platform::RECT client{};
    GetClientRect(movie.mainWindow, &client);
    const int32_t width = client.right;
    const int32_t height = client.bottom;
    // In recording playback the result is a toolbar index 0–9; otherwise it is a recording button
    // 0 or 1. -1 means no button was hit.
    if (movie.kind == MovieKind::RecordingPlayback) {
        const int32_t b = movie.toolbarButtonSize;
        // The close button is tried first, only within the top b lines, and only its x range is
        // compared.
        if (y < b) {
            const platform::RECT closeButton = ToolbarButtonRect(9, width, height, b);
            if (closeButton.left <= x && x < closeButton.right) {
                return 9;
            }
        }
        if (height - b <= y && y <= height) {
            // Indices are tried in order and the first x range holding x wins. So 1 and 6, which
            // share places with 0 and 2, are never returned.
            for (int index = 0; index <= 8; ++index) {
                const platform::RECT place = ToolbarButtonRect(index, width, height, b);
                if (place.left <= x && x < place.right) {
                    return index;
                }
            }
        }
        return -1;
    }
    // A recording button needs the point inside its full rectangle; button 0 is tried first.
    for (int index = 0; index < 2; ++index) {
        const platform::RECT place =
            RecordingButtonRect(index, width, height, movie.recordingButtonWidth, movie.recordingButtonHeight);
        if (place.left <= x && x < place.right && place.top <= y && y < place.bottom) {
            return index;
        }
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// The window

void PrepareRoutines(HWND parent)
{
    MovieState& movie = Movie();
    Log::Write(Log::Info, "Registering window class");
    WNDCLASS windowClass;
    windowClass.lpfnWndProc = &VideoWindowProc;
    windowClass.lpszClassName = L"GrabberRoutine";
    // If registration fails, the function returns before any button size is set or the window is
    // made.
    if (!REPORT_API_TEXT(RegisterClass(windowClass), "RegisterClass( &windowClass )", "RegisterClassW( &windowClass )")) {
        return;
    }
    Log::Writef(Log::Info, "Desktop color depth: %dbpp", GetDeviceBitsPerPixel(nullptr));

    const int32_t screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int32_t screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // A screen counts as large when its shorter side is at least 480 pixels.
    movie.largeScreen = std::min(screenWidth, screenHeight) >= 480;
    const ButtonSizes sizes = SizeButtonsForScreen(screenWidth, screenHeight);
    movie.toolbarButtonSize = sizes.toolbar;
    movie.recordingButtonWidth = sizes.recordingWidth;
    movie.recordingButtonHeight = sizes.recordingHeight;

    Log::Write(Log::Info, "Creating window");
    // Created as a child without WS_VISIBLE, at default place and size; ResizeWindow later fits it
    // to the parent.
    movie.mainWindow = CreateWindow(L"GrabberRoutine", L"Grabber Routine", WS_CHILD, CW_USEDEFAULT, CW_USEDEFAULT,
                                    CW_USEDEFAULT, CW_USEDEFAULT, parent);
    REPORT_API_TEXT(movie.mainWindow, "mainWindow", "mainWindow");
}

HWND VideoWindow() { return Movie().mainWindow; }

void ResizeWindow(bool force)
{
    MovieState& movie = Movie();
    const HWND parent = GetParent(movie.mainWindow);
    // A window without a parent is left as it is.
    if (!parent) {
        return;
    }
    platform::RECT parentRect{};
    GetWindowRect(parent, &parentRect);
    const int32_t width = parentRect.right - parentRect.left;
    const int32_t height = parentRect.bottom - parentRect.top;
    // Recomputed from the stored size, which TakeHandedOverFrame marks unknown on a change; it
    // becomes true again when both sides are non-zero.
    movie.videoSizeKnown = movie.videoWidth != 0 && movie.videoHeight != 0;

    platform::RECT own{};
    GetWindowRect(movie.mainWindow, &own);
    const bool inPlace = own.left == parentRect.left && own.top == parentRect.top &&
                         own.right - own.left == width && own.bottom - own.top == height;
    // Unless forced, a window that already covers its parent is not moved and its bitmaps are
    // kept.
    if (!force && inPlace) {
        return;
    }
    Log::Write(Log::Info, "Resizing window...");
    // Placed at 0,0 in the parent's client coordinates, with the parent's outer size.
    MoveWindow(movie.mainWindow, 0, 0, width, height, true);
    Log::Writef(Log::Info, "Main window position: x = %d, y = %d, w = %d, h = %d", 0, 0, width, height);
    // Every move drops the preview bitmap and the back buffer, so MakeBitmaps remakes them at the
    // new sizes.
    FreeBitmaps();
}

void ApplyVideoSize()
{
    MovieState& movie = Movie();
    // After a new video size, a forced resize frees the old bitmaps first. With the size known,
    // only missing bitmaps are made.
    if (!movie.videoSizeKnown) {
        ResizeWindow(true);
    }
    MakeBitmaps(movie);
}

void PaintVideoWindow()
{
    ProfileScope section(Profiler::Paint);
    const MovieState& movie = Movie();
    PAINTSTRUCT paint{};
    const HDC hdc = BeginPaint(movie.mainWindow, &paint);
    if (!hdc) {
        return;
    }
    const HDC& back = movie.backbufferBitmapContext;
    if (!back) {
        // Not laid out yet (or the back buffer could not be made): nothing to show.
        EndPaint(movie.mainWindow, &paint);
        return;
    }
    platform::RECT client{};
    GetClientRect(movie.mainWindow, &client);
    const int32_t width = client.right;
    const int32_t height = client.bottom;

    platform::RECT all{0, 0, width, height};
    // The whole back buffer is cleared to black on each paint, so the borders around a fitted
    // picture stay black.
    FillRect(back, &all, Drawing().black);
    switch (movie.kind) {
    case MovieKind::RecordingPlayback:
        DrawPicture(movie, movie.playbackContext, true, width, height);
        // The toolbar comes with the first picture.
        if (movie.mediaControl && movie.fileReader && movie.playbackContext) {
            DrawToolbar(movie, back, width, height);
            // The drive draws over the toolbar, in the same back buffer.
            if (movie.drive) {
                movie.drive->Draw(back, width, height, movie.toolbarButtonSize);
            }
        }
        break;
    case MovieKind::Camera:
    case MovieKind::ForeignFile:
        DrawPicture(movie, movie.grabbedBitmapContext, false, width, height);
        // Recording buttons and the badge appear only once a grabber exists.
        if (movie.sampleGrabber) {
            DrawRecordingButtons(movie, back, width, height);
            DrawProtectedBadge(movie, back);
        }
        break;
    case MovieKind::None:
        break;
    }
    // Only what became invalid needs copying out.
    const platform::RECT& dirty = paint.rcPaint;
    // An empty update rectangle copies the whole buffer; otherwise only the invalid part is
    // copied.
    if (IsRectEmpty(dirty)) {
        BitBlt(hdc, 0, 0, width, height, back, 0, 0, SRCCOPY);
    } else {
        BitBlt(hdc, dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top, back, dirty.left,
               dirty.top, SRCCOPY);
    }
    EndPaint(movie.mainWindow, &paint);
}

void FreeBitmaps()
{
    MovieState& movie = Movie();
    // The camera's thread writes into its own share from now on, never into a freed bitmap.
    movie.handover.SetPreviewBitmap(nullptr);
    // Each handle is deleted and reset only if present, so a second call, or a call before
    // anything was made, only clears the handover's bitmap.
    if (movie.grabbedBitmap) {
        Log::Write(Log::Info, "Freeing grabber bitmap");
        REPORT_API_TEXT(DeleteObject(movie.grabbedBitmap), "DeleteObject(grabbedBitmap)", "DeleteObject(grabbedBitmap)");
        movie.grabbedBitmap.reset();
    }
    if (movie.grabbedBitmapContext) {
        Log::Write(Log::Info, "Freeing grabber context");
        REPORT_API_TEXT(DeleteDC(movie.grabbedBitmapContext), "DeleteDC(grabbedBitmapContext)",
                        "DeleteDC(grabbedBitmapContext)");
        movie.grabbedBitmapContext.reset();
    }
    if (movie.backbufferBitmap) {
        Log::Write(Log::Info, "Freeing backbuffer bitmap");
        REPORT_API_TEXT(DeleteObject(movie.backbufferBitmap), "DeleteObject(backbufferBitmap)",
                        "DeleteObject(backbufferBitmap)");
        movie.backbufferBitmap.reset();
    }
    if (movie.backbufferBitmapContext) {
        Log::Write(Log::Info, "Freeing backbuffer context");
        REPORT_API_TEXT(DeleteDC(movie.backbufferBitmapContext), "DeleteDC(backbufferBitmapContext)",
                        "DeleteDC(backbufferBitmapContext)");
        movie.backbufferBitmapContext.reset();
    }
}

// ---------------------------------------------------------------------------------------------
// Pictures from the streaming threads

HRESULT GrabberCallback(IMediaSample* sample, REFERENCE_TIME*, REFERENCE_TIME*, bool)
{
    MovieState& movie = Movie();
    // The period is loaded from configuration when a picture arrives while it is still 0.
    if (movie.previewPeriod.load() == 0) {
        movie.previewPeriod.store(Config::Value<int>("USR/Application/Preview.period", kDefaultPreviewPeriod));
    }
    ProfileScope section(Profiler::Preview);
    const int32_t period = movie.previewPeriod.load();
    // Example: with period 3, pictures 0, 3, 6 and so on are converted for the preview; the others
    // return at once.
    const uint32_t taken = movie.previewCounter.fetch_add(1);
    // A period of 0 or below would divide by zero: every picture is shown then.
    if ((period > 0 && taken % static_cast<uint32_t>(period) != 0) || movie.minimized.load()) {
        return S_OK;
    }
    if (!movie.sampleGrabber) {
        return S_OK;
    }
    // Copies of the grabber's connection type (the sample's format) and its accepted type.
    // FreeMediaType then releases the format blocks of the structures filled by the queries.
    CMediaType sampleMediaType;
    CMediaType resampleMediaType;
    {
        AM_MEDIA_TYPE connection{};
        AM_MEDIA_TYPE accepted{};
        movie.sampleGrabber->QueryConnectionType(&connection);
        movie.sampleGrabber->GetAcceptedMediaType(&accepted);
        sampleMediaType = connection;
        resampleMediaType = accepted;
        FreeMediaType(connection);
        FreeMediaType(accepted);
    }
    const VIDEOINFOHEADER* info = VideoInfo(sampleMediaType);
    if (!sampleMediaType.pbFormat || !info) {
        Log::Write(Log::Warning, "Frame capture FAILED: inconsistent format");
        return S_OK;
    }

    // The bitmap is read from the handover for each picture, so once FreeBitmaps clears it, this
    // thread stops writing to it.
    if (const HBITMAP bitmap = movie.handover.PreviewBitmap()) {
        // ConvertData turns the sample into the accepted subtype in bitmapData; those bytes are
        // then copied into the preview bitmap.
        REPORT_HR_TEXT(ConvertData(&sampleMediaType, resampleMediaType.subtype, sample, movie.bitmapData, true),
                       "ConvertData( &sampleMediaType, resampleMediaType.subtype, sample, bitmapData, true )");
        if (!movie.bitmapData.empty()) {
            REPORT_API_TEXT(SetBitmapBits(bitmap, static_cast<uint32_t>(movie.bitmapData.size()),
                                          movie.bitmapData.data()),
                            "SetBitmapBits( grabbedBitmap, bitmapData.size(), &bitmapData[0] )",
                            "SetBitmapBits( grabbedBitmap, bitmapData.size(), &bitmapData[0] )");
        }
        // Reset so that the next absence is logged again.
        movie.previewMissingTold.store(false);
    } else {
        // The window thread makes the bitmap from the size handed over below; this picture goes
        // to the file only, and the next is tried for the preview. Said once per absence.
        if (!movie.previewMissingTold.exchange(true)) {
            Log::Write(Log::Warning, "Frame capture FAILED: bitmap is not ready");
        }
        // The counter steps back, so the next picture takes this one's count and is tried for the
        // preview instead.
        movie.previewCounter.fetch_sub(1);
    }

    int32_t width = info->bmiHeader.biWidth;
    // The absolute value is taken because a top-down bitmap has a negative biHeight.
    int32_t height = std::abs(info->bmiHeader.biHeight);
    // Only camera and foreign-file movies have a grabber: their pictures turn with the screen.
    if (VideoSizeSwapped()) {
        std::swap(width, height);
    }
    // WM_FRAMEREADY is posted to the window only when OfferSize returns true.
    if (movie.handover.OfferSize(width, height)) {
        PostMessage(movie.mainWindow, WM_FRAMEREADY, 0, 0);
    }
    return S_OK;
}

HRESULT OnBitmapFrame(const HDC& context, const HBITMAP& bitmap, int32_t width, int32_t height)
{
    ProfileScope section(Profiler::Preview);
    MovieState& movie = Movie();
    // Playback pictures arrive as a ready context and bitmap; the handover holds them until the
    // window's thread takes them.
    if (movie.handover.OfferPicture(context, bitmap, width, height)) {
        PostMessage(movie.mainWindow, WM_FRAMEREADY, 0, 0);
    }
    return S_OK;
}

void TakeHandedOverFrame()
{
    MovieState& movie = Movie();
    // Take returns what was offered since the last call; a picture and a size may come together or
    // apart.
    FrameHandover::Pending pending = movie.handover.Take();
    if (pending.hasPicture) {
        // The handles are moved in, so the shown playback picture is the latest offered one.
        movie.playbackContext = std::move(pending.context);
        movie.playbackBitmap = std::move(pending.bitmap);
        REFTIME seconds = 0;
        if (movie.drive && movie.mediaPosition && SUCCEEDED(movie.mediaPosition->get_CurrentPosition(&seconds))) {
            // REFTIME seconds are converted to 100-nanosecond units: 2.5 s gives 25000000.
            movie.drive->Follow(static_cast<int64_t>(seconds * 1e7));
        }
    }
    // A size equal to the stored one changes nothing.
    if (pending.hasSize && (pending.width != movie.videoWidth || pending.height != movie.videoHeight)) {
        const bool wasKnown = movie.videoWidth != 0 && movie.videoHeight != 0;
        movie.videoWidth = pending.width;
        movie.videoHeight = pending.height;
        movie.videoSizeKnown = false; // laid out again (ApplyVideoSize) before the next paint
        // Only a change from a known size frees the bitmaps; the first size finds nothing to free.
        if (wasKnown && movie.grabbedBitmap) {
            FreeBitmaps(); // the preview bitmap must have the new size
        }
    }
    // While minimized, pictures are still taken but nothing is repainted.
    if (!movie.minimized.load()) {
        InvalidateRect(movie.mainWindow, nullptr, false);
        // InvalidateRect marks the whole client area without erasing it, and the posted WM_PAINT
        // asks for the paint at once.
        PostMessage(movie.mainWindow, WM_PAINT, 0, 0);
    }
}
