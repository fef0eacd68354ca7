// Whole movies through the movie loop on the in-process window system: the camera recording with
// its preview, a played recording driven by taps and keys, and a graph that cannot be built.
#include "MovieFixture.h"

#include "media/framework/ObjectFactory.h"
#include "movie/Icons.h"
#include "platform/Files.h"
#include "playback/BitmapSink.h"
#include "recording/CaptureFormat.h"
#include "recording/ClipProtection.h"
#include "recording/DriveSensors.h"
#include "recording/FileCapturer.h"
#include "support/CaptureFixture.h"
#include "support/JpegEncode.h"

#include <cmath>

namespace movie_test {
namespace {

constexpr int kFrames = 16;
constexpr double kDuration = 1.6; // s: 16 frames of 0.1 s

// A flat grey JPEG whose RGB565 red field is 2 id + 1, whatever the rounding.
std::vector<uint8_t> GreyFrame(int id)
{
    const int grey = 16 * id + 12;
    std::vector<uint8_t> rgb(64 * 48 * 3, static_cast<uint8_t>(grey));
    testing_support::JpegOptions options;
    options.quality = 95;
    return testing_support::EncodeRgbJpeg(rgb, 64, 48, options);
}

class MovieRunTest : public MovieFixture {
protected:
    // One capture file of kFrames frames at 10 fps; the recording's names text.
    std::string WriteRecording()
    {
        testing_support::CaptureSpec spec;
        spec.width = 64;
        spec.height = 48;
        spec.frameTime = 100000;
        spec.startTime = 133000000000000000ull;
        spec.endTime = spec.startTime + kFrames * 1000000ull;
        std::vector<std::vector<uint8_t>> frames;
        for (int i = 0; i < kFrames; ++i) {
            frames.push_back(GreyFrame(i));
        }
        const std::string path = home.File("Video/capture 2022.06.01 10-00-00 - 2022.06.01 10-00-01.cpt");
        EXPECT_TRUE(testing_support::WriteCaptureFile(path, spec, frames));
        return path;
    }

    // UI thread: which frame the picture's centre shows (64 x 48 centred one button higher).
    int ShownFrame() { return ((SurfacePixel(400, 208) >> 11) - 1) / 2; }

    double Position()
    {
        REFTIME position = -1;
        if (Movie().mediaPosition) {
            Movie().mediaPosition->get_CurrentPosition(&position);
        }
        return position;
    }

    bool AtEnd() { return Movie().fileReader && !Movie().fileReader->IsPlaying() && Position() >= kDuration - 1e-6; }

    // From the script: the reader's position comes to rest at seconds (a seek shows its frame).
    bool SettlesAt(double seconds)
    {
        return driver->WaitFor([&] { return std::fabs(Position() - seconds) < 0.01; }, 5000);
    }

    void Tap(int x, int y)
    {
        driver->Invoke([&] { windows.Tap(VideoWindow(), x, y); });
    }

    // Toolbar places in the 800 x 480 window (32-pixel buttons).
    static constexpr int kRow = 470;
};

TEST_F(MovieRunTest, RecordingPlaysToItsEndAndHoldsTheLastPicture)
{
    const std::string recording = WriteRecording();
    RunMovie(recording, [&] {
        ASSERT_TRUE(driver->WaitFor([&] { return AtEnd(); }));
        ASSERT_TRUE(driver->WaitFor([&] { return ShownFrame() == kFrames - 1; }));
        EXPECT_TRUE(driver->Invoke([&] { return windows.IsWindowVisible(VideoWindow()); }));
        Tap(790, 10); // close
    });
    EXPECT_EQ(selectionStart, 0);
    EXPECT_EQ(selectionEnd, 0);
    EXPECT_FALSE(windows.IsWindowVisible(VideoWindow()));
    EXPECT_FALSE(Movie().graphBuilder);
    EXPECT_TRUE(log.Contains("+++ Playback closed"));

    // Again, finished with the done button: the whole recording is the selection.
    RunMovie(recording, [&] {
        ASSERT_TRUE(driver->WaitFor([&] { return AtEnd(); }));
        Tap(790, kRow); // done
    });
    EXPECT_EQ(selectionStart, 0);
    EXPECT_NEAR(selectionEnd, kDuration, 1e-3);
}

TEST_F(MovieRunTest, MarksTapsAndKeysOnARecording)
{
    const std::string recording = WriteRecording();
    RunMovie(recording, [&] {
        ASSERT_TRUE(driver->WaitFor([&] { return Movie().playbackContext != nullptr; }));
        driver->Invoke([&] { windows.PressKey(platform::VK_RETURN); }); // pause
        ASSERT_TRUE(driver->WaitFor([&] { return !Movie().fileReader->IsPlaying(); }));

        // A tap on the picture seeks to its share of the width: 3/4 of 1.6 s.
        Tap(600, 200);
        ASSERT_TRUE(SettlesAt(1.2));
        const int b = Movie().toolbarButtonSize; // columns from the left and from the right
        Tap(800 - 5 * b / 2, kRow); // mark start at 1.2
        // A tap on the button row's top edge, between buttons, does not seek.
        Tap(400, 480 - b);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(SettlesAt(1.2));
        Tap(200, 100); // seek to 0.4
        ASSERT_TRUE(SettlesAt(0.4));
        Tap(800 - 3 * b / 2, kRow); // mark end at 0.4: the marks are exchanged

        // Frame steps by key: one back, two forward.
        driver->Invoke([&] { windows.PressKey(platform::VK_LEFT); });
        EXPECT_TRUE(SettlesAt(0.3));
        driver->Invoke([&] { windows.PressKey(platform::VK_RIGHT); });
        EXPECT_TRUE(SettlesAt(0.4));
        driver->Invoke([&] { windows.PressKey(platform::VK_RIGHT); });
        EXPECT_TRUE(SettlesAt(0.5));

        // Fast play on and off through its button.
        Tap(3 * b / 2, kRow);
        EXPECT_EQ(driver->Invoke([&] { return Movie().fileReader->IsFastPlay(); }), S_OK);
        Tap(3 * b / 2, kRow);
        Tap(790, kRow); // done, keeping the marks
    });
    EXPECT_LT(selectionStart, selectionEnd);
    EXPECT_NEAR(selectionStart, 0.4, 0.01);
    EXPECT_NEAR(selectionEnd, 1.2, 0.01);
}

TEST_F(MovieRunTest, TheBacklightLockKeepsTheDeviceAwakeOnlyWhenSet)
{
    const std::string recording = WriteRecording();
    for (const bool lock : {true, false}) {
        SCOPED_TRACE(lock ? "lock on" : "lock off");
        config.SetAttribute("USR/Application/Backlight", "lock", lock);
        config.SetAttribute("USR/Application/Backlight", "devices", "CAM1,BKL1");
        const uint64_t keysBefore = platform::SilentKeyCount();
        const uint64_t resetsBefore = platform::IdleTimerResetCount();
        const int acquiresBefore = power.Inhibition().acquires;
        std::vector<std::string> held;
        RunMovie(recording, [&] {
            ASSERT_TRUE(driver->WaitFor([&] { return Movie().playbackContext != nullptr; }));
            held = driver->Invoke([] { return platform::ActivePowerRequirements(); });
            Tap(790, 10);
        });
        const std::vector<std::string> expected =
            lock ? std::vector<std::string>{"CAM1: D0 forced", "BKL1: D0 forced"} : std::vector<std::string>{};
        EXPECT_EQ(held, expected);
        EXPECT_EQ(power.Inhibition().acquires - acquiresBefore, lock ? 1 : 0); // sleep and idle
        EXPECT_FALSE(power.Inhibition().held);
        EXPECT_EQ(platform::SilentKeyCount() > keysBefore, lock);
        EXPECT_EQ(platform::IdleTimerResetCount() > resetsBefore, lock);
        EXPECT_TRUE(platform::ActivePowerRequirements().empty());
    }
}

TEST_F(MovieRunTest, CameraMovieRecordsWithPreviewUntilStoppedByItsButton)
{
    config.SetAttribute("USR/Application/Preview", "period", 2);
    Movie().previewPeriod.store(0); // read again
    RunMovie("CAM", [&] {
        const bool previewShown =
            driver->WaitFor([&] { return Movie().grabbedBitmap && SurfacePixel(400, 240) != 0; });
        ASSERT_TRUE(previewShown);
        // The size came with the graph: the bitmap was there before the first picture.
        EXPECT_EQ(log.Count("!!! Frame capture FAILED: bitmap is not ready"), 0u);
        // A resize frees the preview bitmap: the next picture finds none, once, and it is made anew.
        driver->Invoke([&] {
            platform::MoveWindow(dialog, 0, 0, 640, 480, false);
            platform::SendMessage(VideoWindow(), platform::WM_SIZE, 0, 0);
            // The next camera picture comes before the repaint of the new size.
            platform::ValidateRect(VideoWindow(), nullptr);
        });
        const bool madeAnew = driver->WaitFor([&] {
            return log.Count("!!! Frame capture FAILED: bitmap is not ready") == 1 && Movie().grabbedBitmap;
        });
        ASSERT_TRUE(madeAnew);
        // Button 1 hides the application and the preview with it; restoring brings both back.
        bool fullScreen = true;
        driver->Invoke([&] { SetFullScreenHandler([&](bool on) { fullScreen = on; }); });
        Tap(500, 440); // the window is 640 wide now
        EXPECT_TRUE(driver->Invoke([&] { return IsMovieMinimized() && windows.IsIconic(dialog) && !fullScreen; }));
        driver->Invoke([&] { RestoreMovie(); });
        EXPECT_TRUE(driver->Invoke([&] { return !IsMovieMinimized() && !windows.IsIconic(dialog) && fullScreen; }));
        driver->Invoke([&] { SetFullScreenHandler(nullptr); });
        // F3 protects the last minute and the next half: everything this movie records. A sign
        // in the top left corner says so.
        const int32_t sign = Movie().recordingButtonHeight, signLeft = sign / 4 + 2, signMiddle = sign / 4 + sign / 2;
        const uint16_t amber = platform::ColorToRgb565(Icons::kProtectedAmber);
        EXPECT_NE(SurfacePixel(signLeft, signMiddle), amber);
        driver->Invoke([&] { windows.PressKey(platform::VK_F3); });
        EXPECT_TRUE(driver->WaitFor([&] { return SurfacePixel(signLeft, signMiddle) == amber; }));
        Tap(100, 440); // button 0: stop recording
    });
    ClipProtection::Forget(); // the span reaches past this test
    EXPECT_TRUE(log.Contains("+++ Using camera as video source"));
    EXPECT_FALSE(log.Contains("SUCCEEDED( __hares")) << "a step failed";
    EXPECT_TRUE(log.Contains("+++ Protecting the recording from "));
    std::vector<std::string> names;
    EXPECT_FALSE(platform::FindFiles(home.File("Video/*.cpt"), names)) << "left unprotected: " << names.front();
    ASSERT_TRUE(platform::FindFiles(home.File("Video/Protected/*.cpt"), names));
    for (const std::string& name : names) {
        EXPECT_EQ(name.find("7777"), std::string::npos) << "left with its placeholder name: " << name;
        platform::File file(home.File("Video/Protected/" + name), platform::File::Mode::Read);
        CaptureFormat::Header header;
        ASSERT_EQ(CaptureFormat::ReadHeader(file, header), CaptureFormat::HeaderStatus::Ok);
        EXPECT_GT(header.endTime, header.startTime);
    }
    EXPECT_FALSE(Movie().sampleGrabber);
    EXPECT_FALSE(Movie().grabbedBitmap);
}

// An impact the sensors report protects the moment by itself; the camera movie shows the same
// sign as after F3.
TEST_F(MovieRunTest, AnImpactShowsTheProtectionSignOfACameraMovie)
{
    config.SetAttribute("USR/Application/Preview", "period", 2);
    Movie().previewPeriod.store(0);
    RunMovie("CAM", [&] {
        ASSERT_TRUE(driver->WaitFor([&] { return Movie().grabbedBitmap && SurfacePixel(400, 240) != 0; }));
        const int32_t sign = Movie().recordingButtonHeight, signLeft = sign / 4 + 2, signMiddle = sign / 4 + sign / 2;
        const uint16_t amber = platform::ColorToRgb565(Icons::kProtectedAmber);
        EXPECT_NE(SurfacePixel(signLeft, signMiddle), amber);
        DriveSensors::ReportImpact(3.0, Nmea::ImpactSource::Accelerometer);
        EXPECT_TRUE(driver->WaitFor([&] { return SurfacePixel(signLeft, signMiddle) == amber; }));
        Tap(100, 440); // stop recording
    });
    ClipProtection::Forget(); // the span reaches past this test
    EXPECT_TRUE(log.Contains("Impact of 3.0 g (accelerometer): protecting the moment"));
    EXPECT_TRUE(log.Contains("+++ Protecting the recording from "));
}

// A board with hardware keys only and no preview: the size comes from the graph, so F2, F3 and
// F1 answer from the start; and without a window manager F2 blanks the window (nothing would
// hide it) until the next key, which only brings it back.
TEST_F(MovieRunTest, KeysWorkWithoutAPreviewAndHidingBlanksWithoutAWindowManager)
{
    config.SetAttribute("USR/Application/Preview", "show", false);
    windows.SetWindowManager(false);
    RunMovie("CAM", [&] {
        ASSERT_TRUE(driver->WaitFor([&] { return log.Contains("Opening capture file"); }));
        EXPECT_TRUE(log.Contains("+++ Video size: width = 320, height = 240"));
        const uint16_t before = driver->Invoke([&] { return SurfacePixel(100, 440); }); // the stop button
        EXPECT_NE(before, 0);
        driver->Invoke([&] { windows.PressKey(platform::VK_F2); });
        EXPECT_TRUE(driver->WaitFor([&] { return IsMovieMinimized() && SurfacePixel(100, 440) == 0; }));
        EXPECT_FALSE(driver->Invoke([&] { return windows.IsIconic(dialog); }));
        driver->Invoke([&] { windows.PressKey(platform::VK_F1); }); // brings it back, stops nothing
        EXPECT_TRUE(driver->WaitFor([&] { return !IsMovieMinimized() && SurfacePixel(100, 440) == before; }));
        driver->Invoke([&] { windows.PressKey(platform::VK_F3); });
        EXPECT_TRUE(driver->WaitFor([&] { return log.Contains("+++ Protecting the recording from "); }));
        driver->Invoke([&] { windows.PressKey(platform::VK_F1); });
    });
    windows.SetWindowManager(true);
    ClipProtection::Forget();
    EXPECT_TRUE(log.Contains("Hidden without a window manager: picture blanked"));
    EXPECT_FALSE(Movie().blanked);
    EXPECT_EQ(log.Count("!!! Frame capture FAILED: bitmap is not ready"), 0u) << "no preview was asked for";
}

// The camera movie hears its graph: a lost camera is said on the window and opened again by
// itself, into a new file; capture files that cannot be written hold recording up until they can.
TEST_F(MovieRunTest, CameraMovieSaysWhatItsGraphReportsAndOpensALostCameraAgain)
{
    std::vector<std::string> lines; // what the window said, in order
    SetStatusLineHandler([&](const std::string& text) { lines.push_back(text); });
    auto notify = [&](LONG code, HRESULT result) {
        driver->Invoke([&] {
            ComPtr<IMediaEventSink> sink;
            ASSERT_TRUE(SUCCEEDED(Movie().graphBuilder.As(IID_IMediaEventSink, sink)));
            sink->Notify(code, result, 0);
        });
    };
    RunMovie("CAM", [&] {
        // Pictures reach the file before the camera goes.
        ASSERT_TRUE(driver->WaitFor([&] { return Movie().previewCounter.load() > 10; }));
        notify(EC_ERRORABORT, E_FAIL);
        ASSERT_TRUE(driver->WaitFor([&] { return log.Contains("The camera is back: recording again"); }));
        ASSERT_TRUE(driver->WaitFor([&] { return Movie().previewCounter.load() > 10; })) << "pictures again";
        notify(EC_CAPTURE_STORAGE_FAILED, E_FAIL);
        notify(EC_CAPTURE_STORAGE_FAILED, E_FAIL); // said once
        notify(EC_CAPTURE_STORAGE_RESUMED, S_OK);
        ASSERT_TRUE(driver->WaitFor([&] { return lines.size() == 4; }));
        driver->Invoke([&] { windows.PressKey(platform::VK_F1); });
    });
    SetStatusLineHandler(nullptr);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Camera lost, trying again");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2].rfind("Recording held up: capture files cannot be written (0x80004005", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "Recording resumed");
    EXPECT_EQ(lines[4], "") << "the end of the movie takes the line away";
    EXPECT_EQ(log.Count("Camera lost, trying again"), 1u);
    std::vector<std::string> names;
    ASSERT_TRUE(platform::FindFiles(home.File("Video/*.cpt"), names));
    EXPECT_EQ(names.size(), 2u) << "one file before the loss, one after";
    for (const std::string& name : names) {
        EXPECT_EQ(name.find("7777"), std::string::npos) << "left with its placeholder name: " << name;
    }
}

TEST_F(MovieRunTest, AFailedBuildNeverShowsTheWindowAndReleasesEverything)
{
    UnregisterClass(CLSID_FileReader);
    // The sink the movie makes gets one reference of the test's: when the test lets go of it
    // last, the movie and its graph have let go of theirs.
    static CUnknown* sink = nullptr;
    sink = nullptr;
    RegisterClass(ClassEntry{CLSID_BitmapSink, L"BitmapSink",
                             [](IUnknown* outer, HRESULT* result) -> CUnknown* {
                                 sink = CBitmapSink::CreateInstance(outer, result);
                                 if (sink) {
                                     sink->NonDelegatingAddRef();
                                 }
                                 return sink;
                             },
                             0,
                             {}});
    const std::string recording = WriteRecording();
    selectionStart = selectionEnd = 7;
    Movie().selectionStart = Movie().selectionEnd = 7; // the marks come back unchanged
    RunMovie(recording, [] {});
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(sink->NonDelegatingRelease(), 0u) << "the movie kept a reference to its sink";
    EXPECT_TRUE(log.Contains("ASSERT FileReader creation failed."));
    EXPECT_TRUE(log.Contains("Condition: fileReader"));
    EXPECT_FALSE(log.Contains("+++ Showing main window"));
    EXPECT_FALSE(windows.IsWindowVisible(VideoWindow()));
    EXPECT_EQ(selectionStart, 7);
    EXPECT_EQ(selectionEnd, 7);
    MovieState& movie = Movie();
    EXPECT_FALSE(movie.graphBuilder || movie.mediaControl || movie.fileReader || movie.basicVideo);
    EXPECT_TRUE(log.Contains("+++ Releasing COM objects"));
    RegisterFilters();
}

} // namespace
} // namespace movie_test
