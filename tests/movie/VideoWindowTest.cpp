// The video window without a running graph: the picture's place on the surface, the buttons'
// sizes for each screen, the toolbar and the position bar's three cases, the recording buttons
// through their mask, taps just inside and outside every button, frame steps, and the hand-over
// of pictures from a streaming thread.
#include "MovieFixture.h"

#include "media/framework/ObjectFactory.h"
#include "FakeGrabberControl.h"
#include "support/CaptureFixture.h"
#include "support/TestSample.h"

#include <future>
#include <thread>

namespace movie_test {
namespace {

using platform::ColorToRgb565;
using platform::RGB;

const uint16_t kBlack = 0;
const uint16_t kWhite = 0xFFFF;
const uint16_t kPicture = ColorToRgb565(RGB(200, 120, 40));
const uint16_t kPlayed = ColorToRgb565(RGB(102, 102, 102));
const uint16_t kSelection = ColorToRgb565(RGB(153, 170, 153));
const uint16_t kPlayedSelection = ColorToRgb565(RGB(34, 68, 34));

// Duration and position as a test sets them; the positions put are kept.
class FakePosition : public IMediaPosition {
public:
    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT get_Duration(REFTIME* length) override
    {
        *length = duration;
        return S_OK;
    }
    HRESULT put_CurrentPosition(REFTIME time) override
    {
        puts.push_back(time);
        position = time;
        return S_OK;
    }
    HRESULT get_CurrentPosition(REFTIME* time) override
    {
        *time = position;
        return S_OK;
    }
    HRESULT get_StopTime(REFTIME*) override { return E_NOTIMPL; }
    HRESULT put_StopTime(REFTIME) override { return E_NOTIMPL; }
    HRESULT get_Rate(double*) override { return E_NOTIMPL; }
    HRESULT put_Rate(double) override { return E_NOTIMPL; }

    double duration = 10;
    double position = 0;
    std::vector<double> puts;
};

class FakeControl : public IMediaControl {
public:
    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Run() override { return S_OK; }
    HRESULT Pause() override { return S_OK; }
    HRESULT Stop() override { return S_OK; }
    HRESULT GetState(LONG, OAFilterState*) override { return E_NOTIMPL; }
};

// A context with a w x h bitmap of one colour selected.
platform::HDC Picture(int32_t w, int32_t h, uint16_t color)
{
    platform::HDC dc = platform::CreateCompatibleDC(nullptr);
    platform::HBITMAP bitmap = platform::CreateCompatibleBitmap(dc, w, h);
    std::vector<uint16_t> pixels(static_cast<size_t>(w) * h, color);
    platform::SetBitmapBits(bitmap, static_cast<uint32_t>(pixels.size() * 2), pixels.data());
    platform::SelectObject(dc, bitmap);
    return dc;
}

class VideoWindowTest : public MovieFixture {
protected:
    void TearDown() override
    {
        MovieState& movie = Movie();
        movie.mediaControl.Reset();
        movie.mediaPosition.Reset();
        movie.fileReader.Reset();
        movie.sampleGrabber.Reset();
        movie.playbackContext.reset();
        movie.kind = MovieKind::None;
        FreeBitmaps();
        movie.videoWidth = movie.videoHeight = 0;
        movie.videoSizeKnown = false;
        MovieFixture::TearDown();
    }

    void Resize(int32_t width, int32_t height)
    {
        platform::MoveWindow(dialog, 0, 0, width, height, false);
        ResizeWindow(true);
        platform::ShowWindow(VideoWindow(), platform::SW_SHOWNORMAL);
    }

    void Paint()
    {
        platform::InvalidateRect(VideoWindow(), nullptr, false);
        ApplyVideoSize(); // as the window procedure does before painting
        PaintVideoWindow();
    }

    // Loaded but not running: playback state without a graph.
    ComPtr<CFileReader> LoadedReader()
    {
        testing_support::CaptureSpec spec;
        spec.frameTime = 100000; // 0.1 s
        spec.startTime = 133000000000000000ull;
        spec.endTime = spec.startTime + 16 * 1000000ull;
        const std::string path = home.File("Video/capture.cpt");
        std::vector<std::vector<uint8_t>> frames;
        for (int i = 0; i < 16; ++i) {
            frames.push_back(testing_support::JpegFrame(64, 48, 10 * i));
        }
        EXPECT_TRUE(testing_support::WriteCaptureFile(path, spec, frames));
        ComPtr<CFileReader> reader(new CFileReader());
        EXPECT_EQ(reader->Load(Util::AnsiToUnicode(path).c_str()), S_OK);
        return reader;
    }

    FakePosition position;
    FakeControl control;
};

TEST_F(VideoWindowTest, PictureIsScaledToFitCentredAndKeepsTheToolbarClearInPlayback)
{
    struct Case {
        int32_t w, h, windowWidth, windowHeight;
        bool playback;
        int32_t x, y, width, height; // where the picture lands
    };
    const Case cases[] = {
        {320, 240, 240, 320, false, 0, 70, 240, 180},
        {240, 320, 320, 240, false, 70, 0, 180, 240},
        {100, 50, 800, 480, false, 0, 40, 800, 400},      // smaller: enlarged to the width
        {176, 144, 1920, 1080, false, 300, 0, 1320, 1080}, // enlarged to the height
        {320, 240, 800, 480, true, 160, 0, 480, 360},     // above the position bar and the toolbar (2 x 60)
    };
    MovieState& movie = Movie();
    const int32_t toolbar = movie.toolbarButtonSize;
    movie.toolbarButtonSize = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " in " << c.windowWidth << "x" << c.windowHeight);
        movie.videoWidth = c.w;
        movie.videoHeight = c.h;
        Resize(c.windowWidth, c.windowHeight); // frees the pictures of the window's last size
        movie.playbackContext.reset();
        movie.kind = c.playback ? MovieKind::RecordingPlayback : MovieKind::Camera;
        if (c.playback) {
            movie.playbackContext = Picture(c.w, c.h, kPicture);
        } else {
            movie.grabbedBitmapContext = Picture(c.w, c.h, kPicture);
        }
        Paint();
        EXPECT_EQ(SurfacePixel(c.x, c.y), kPicture);
        EXPECT_EQ(SurfacePixel(c.x + c.width - 1, c.y + c.height - 1), kPicture);
        if (c.x > 0) {
            EXPECT_EQ(SurfacePixel(c.x - 1, c.y), kBlack);
            EXPECT_EQ(SurfacePixel(c.x + c.width, c.y), kBlack);
        }
        if (c.y > 0) {
            EXPECT_EQ(SurfacePixel(c.x, c.y - 1), kBlack);
        }
        if (c.y + c.height < c.windowHeight && !c.playback) {
            EXPECT_EQ(SurfacePixel(c.x, c.y + c.height), kBlack);
        }
    }
    movie.toolbarButtonSize = toolbar;
}

// Thumb-sized buttons on every screen from 320x240 to 1920x1080: an eighth of the height, never
// below about 7 mm, never above a sixth of the height or what seven columns leave of the width.
TEST(ButtonSizes, GrowWithTheScreen)
{
    struct Case {
        int32_t width, height;
        int32_t toolbar, recordingWidth, recordingHeight;
    };
    const Case cases[] = {
        {320, 240, 39, 135, 39},   {800, 480, 60, 208, 60},   {1920, 1080, 135, 468, 135},
        {160, 120, 20, 69, 20},    {1280, 200, 33, 114, 33}, // too small for 7 mm: a sixth of the height
        {240, 320, 30, 104, 30},   {480, 800, 60, 208, 60},   {300, 1000, 37, 128, 37}, // narrow: seven columns fit
    };
    for (const Case& c : cases) {
        const ButtonSizes sizes = SizeButtonsForScreen(c.width, c.height);
        EXPECT_EQ(sizes.toolbar, c.toolbar) << c.width << "x" << c.height;
        EXPECT_EQ(sizes.recordingWidth, c.recordingWidth) << c.width << "x" << c.height;
        EXPECT_EQ(sizes.recordingHeight, c.recordingHeight) << c.width << "x" << c.height;
        EXPECT_LE(2 * sizes.recordingWidth + 10, c.width) << "both recording buttons fit side by side";
    }
}

TEST_F(VideoWindowTest, PositionBarShowsPlayedSelectionAndRest)
{
    MovieState& movie = Movie();
    movie.kind = MovieKind::RecordingPlayback;
    movie.mediaControl = &control;
    movie.mediaPosition = &position;
    movie.fileReader = LoadedReader();
    movie.videoWidth = 64;
    movie.videoHeight = 48;
    movie.playbackContext = Picture(64, 48, kPicture);
    Resize(800, 480);
    position.duration = 10; // X(t) = 80 t

    struct Span {
        int32_t from, to; // x
        uint16_t color;
    };
    struct Case {
        double position, start, end;
        std::vector<Span> spans;
    };
    const Case cases[] = {
        {2, 4, 8, {{0, 160, kPlayed}, {160, 320, kWhite}, {320, 640, kSelection}, {640, 800, kWhite}}},
        {9, 2, 6, {{0, 160, kPlayed}, {160, 480, kPlayedSelection}, {480, 720, kPlayed}, {720, 800, kWhite}}},
        {5, 2, 8, {{0, 160, kPlayed}, {160, 400, kPlayedSelection}, {400, 640, kSelection}, {640, 800, kWhite}}},
    };
    const int32_t b = movie.toolbarButtonSize; // 60 on the fixture's 800 x 480 screen
    const int32_t barTop = 480 - 2 * b;
    const int32_t barBottom = 480 - b - 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "position " << c.position);
        position.position = c.position;
        movie.selectionStart = c.start;
        movie.selectionEnd = c.end;
        Paint();
        for (const Span& span : c.spans) {
            EXPECT_EQ(SurfacePixel(span.from, barTop + 8), span.color) << "x " << span.from;
            EXPECT_EQ(SurfacePixel(span.to - 1, barBottom - 1), span.color) << "x " << span.to - 1;
        }
        // The two framing lines across the full width.
        EXPECT_EQ(SurfacePixel(0, barTop), kBlack);
        EXPECT_EQ(SurfacePixel(799, barBottom), kBlack);
    }
    // The close button's cross in the top right corner, the play icon bottom left.
    EXPECT_EQ(SurfacePixel(800 - b / 2, b / 2), ColorToRgb565(RGB(210, 20, 20)));
    EXPECT_EQ(SurfacePixel(b / 2, 480 - b / 2), kBlack);
    EXPECT_EQ(SurfacePixel(b / 8, 480 - b * 7 / 8), kWhite);
}

TEST_F(VideoWindowTest, RecordingButtonsKeepThePictureOutsideTheirMask)
{
    MovieState& movie = Movie();
    movie.kind = MovieKind::Camera;
    ASSERT_EQ(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_ISampleGrabberControl,
                               reinterpret_cast<void**>(&movie.sampleGrabber)),
              S_OK);
    movie.videoWidth = 800;
    movie.videoHeight = 480;
    Resize(800, 480);
    Paint(); // makes the preview bitmap
    ASSERT_TRUE(movie.grabbedBitmap);
    std::vector<uint16_t> pixels(800 * 480, kPicture);
    platform::SetBitmapBits(movie.grabbedBitmap, static_cast<uint32_t>(pixels.size() * 2), pixels.data());
    Paint();

    // Button 0 spans (5, 415) to (213, 475), button 1 (587, 415) to (795, 475).
    EXPECT_EQ(SurfacePixel(109, 445), kWhite);                               // the stop square
    EXPECT_EQ(SurfacePixel(12, 445), ColorToRgb565(RGB(200, 24, 24)));       // the red face
    EXPECT_EQ(SurfacePixel(5, 415), kPicture);                               // cut corner: white AND picture
    EXPECT_EQ(SurfacePixel(4, 445), kPicture);                               // beside the button
    EXPECT_EQ(SurfacePixel(600, 445), ColorToRgb565(RGB(56, 56, 56)));       // the hide button's face
    EXPECT_EQ(SurfacePixel(794, 474), kPicture);
}

TEST_F(VideoWindowTest, TapsJustInsideAndOutsideEachButton)
{
    MovieState& movie = Movie();
    Resize(800, 480);
    struct Case {
        bool playback;
        int x, y, button;
    };
    const int b = movie.toolbarButtonSize; // 60 on the fixture's 800 x 480 screen
    ASSERT_EQ(b, 60);
    const Case cases[] = {
        // Playback toolbar, b-pixel buttons in an 800 x 480 window.
        {true, 0, 479, 0}, {true, b - 1, 480 - b, 0}, {true, b, 480 - b, 2}, {true, 2 * b, 470, 7},
        {true, 4 * b - 1, 470, 8}, {true, 4 * b, 470, -1}, {true, 800 - 3 * b - 1, 470, -1},
        {true, 800 - 3 * b, 470, 3}, {true, 800 - b - 1, 479, 4}, {true, 800 - b, 479, 5}, {true, 799, 480 - b, 5},
        {true, 10, 480 - b - 1, -1}, {true, 10, 480, 0}, {true, 800 - b, b - 1, 9}, {true, 800 - b, b, -1},
        {true, 800 - b - 1, 0, -1},
        // Recording buttons, 208 x 60.
        {false, 5, 415, 0}, {false, 4, 415, -1}, {false, 212, 474, 0}, {false, 213, 474, -1},
        {false, 5, 414, -1}, {false, 5, 475, -1}, {false, 587, 420, 1}, {false, 586, 420, -1},
        {false, 794, 474, 1}, {false, 795, 474, -1},
    };
    ComPtr<CFileReader> reader = LoadedReader();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.playback ? "playback " : "camera ") << c.x << ", " << c.y);
        movie.kind = c.playback ? MovieKind::RecordingPlayback : MovieKind::Camera;
        movie.fileReader = c.playback ? reader : nullptr;
        EXPECT_EQ(HitTestButton(c.x, c.y), c.button);
    }
}

TEST_F(VideoWindowTest, FrameStepsStayInsideTheRecording)
{
    MovieState& movie = Movie();
    movie.fileReader = LoadedReader(); // frame period 0.1 s
    movie.mediaPosition = &position;
    position.duration = 1.6;
    struct Case {
        bool forward;
        double at;
        bool moves;
        double to;
    };
    const Case cases[] = {
        {false, 0.05, false, 0}, // half a period from the start
        {false, 0.1, true, 0.0}, {true, 1.5, true, 1.6}, {true, 1.55, false, 0}, // would pass the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.forward ? "forward from " : "back from ") << c.at);
        position.puts.clear();
        position.position = c.at;
        movie.skipNextPaint = false;
        StepFrame(c.forward);
        ASSERT_EQ(position.puts.size(), c.moves ? 1u : 0u);
        if (c.moves) {
            EXPECT_NEAR(position.puts[0], c.to, 1e-9);
        }
        EXPECT_EQ(movie.skipNextPaint, c.moves && !c.forward);
    }
    // While playing the first press only pauses.
    movie.fileReader->SetPlaying(true);
    position.puts.clear();
    StepFrame(true);
    EXPECT_FALSE(movie.fileReader->IsPlaying());
    EXPECT_TRUE(position.puts.empty());
}

TEST_F(VideoWindowTest, FramesHandedOverWhileTheWindowIsBusyGiveOneMessageAndTheLastIsPainted)
{
    MovieState& movie = Movie();
    movie.kind = MovieKind::RecordingPlayback;
    Resize(800, 480);
    const uint16_t colors[] = {ColorToRgb565(RGB(255, 0, 0)), ColorToRgb565(RGB(0, 255, 0)), kPicture};
    std::thread stream([&] {
        for (const uint16_t color : colors) {
            const platform::HDC dc = Picture(64, 48, color);
            OnBitmapFrame(dc, dc->Selected(), 64, 48);
        }
    });
    stream.join();
    platform::Message message;
    int frameMessages = 0;
    while (windows.PeekMessage(message, VideoWindow(), true)) {
        if (message.message == WM_FRAMEREADY) {
            ++frameMessages;
            platform::DispatchMessage(message);
        }
    }
    EXPECT_EQ(frameMessages, 1);
    EXPECT_EQ(movie.videoWidth, 64);
    ApplyVideoSize();
    PaintVideoWindow();
    EXPECT_EQ(SurfacePixel(400, 240 - 32), kPicture);
    // The next frame may post again.
    const platform::HDC dc = Picture(64, 48, kWhite);
    OnBitmapFrame(dc, dc->Selected(), 64, 48);
    EXPECT_TRUE(windows.PeekMessage(message, VideoWindow(), false));
    EXPECT_EQ(message.message, WM_FRAMEREADY);
}

// The camera's thread never waits for the window thread: without a preview bitmap the picture
// goes to the file only (the call returns at once) and the next one is tried for the preview.
TEST_F(VideoWindowTest, PreviewConvertsOnePictureInAPeriodAndNeverWaitsForTheBitmap)
{
    MovieState& movie = Movie();
    FakeGrabberControl grabber(64, 48);
    movie.sampleGrabber = &grabber;
    movie.kind = MovieKind::Camera;
    movie.previewPeriod.store(10);
    movie.previewCounter.store(0);
    Resize(800, 480);

    std::vector<int> converted; // samples whose picture went into the preview
    std::vector<uint8_t> last;
    auto offer = [&](int i) {
        testing_support::TestSample sample(FakeGrabberControl::FlatPicture(64, 48, static_cast<uint8_t>(16 + 8 * i)));
        GrabberCallback(&sample, nullptr, nullptr, false);
        if (movie.bitmapData != last) {
            converted.push_back(i);
            last = movie.bitmapData;
        }
    };
    // The window thread (this one) dispatches nothing yet: with a wait, each call would block.
    std::future<void> early = std::async(std::launch::async, [&] {
        for (int i = 0; i < 3; ++i) {
            offer(i);
        }
    });
    ASSERT_EQ(early.wait_for(std::chrono::seconds(3)), std::future_status::ready) << "the camera's thread waited";
    early.get();
    EXPECT_TRUE(converted.empty());
    // The size handed over makes the bitmap at the next paint.
    platform::Message message;
    while (windows.WaitMessage(message, 20)) {
        platform::DispatchMessage(message);
    }
    for (int i = 3; i < 26; ++i) {
        if (i == 25) {
            movie.minimized.store(true); // sample 25 would be due but is not converted
            movie.previewCounter.store(20);
        }
        offer(i);
    }
    movie.minimized.store(false);
    EXPECT_EQ(converted, (std::vector<int>{3, 13, 23}));
    EXPECT_EQ(log.Count("!!! Frame capture FAILED: bitmap is not ready"), 1u) << "said once per absence";
    EXPECT_EQ(movie.videoWidth, 64);
    movie.sampleGrabber.Reset();
}

} // namespace
} // namespace movie_test
