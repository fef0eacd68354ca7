// Movies on the Qt window system: a played recording and the camera preview reach the video
// window's widget. The grabbed pictures are saved into the build folder (movie-playback.png,
// movie-recording.png) for people to look at.
#include "MovieFixture.h"

#include "movie/Icons.h"
#include "platform/qt/QtWindowSystem.h"
#include "recording/ClipProtection.h"
#include "sensors/Nmea.h"
#include "support/CaptureFixture.h"

#include <QImage>
#include <QWidget>

#include <cmath>

namespace movie_test {
namespace {

class MovieQtTest : public MovieFixtureOf<platform::qt::QtWindowSystem> {
protected:
    // UI thread: what the video window's widget shows.
    QImage Grab() { return windows.Widget(VideoWindow())->grab().toImage(); }

    static uint16_t Rgb565(const QImage& image, int x, int y)
    {
        const QRgb pixel = image.pixel(x, y);
        return static_cast<uint16_t>(((qRed(pixel) >> 3) << 11) | ((qGreen(pixel) >> 2) << 5) | (qBlue(pixel) >> 3));
    }

    // From the script: grabs the widget, saves it as name in the build folder, and checks that
    // it shows the surface the movie painted at a few places.
    void GrabAndCompare(const std::string& name)
    {
        driver->Invoke([&] {
            const QImage shot = Grab();
            ASSERT_EQ(shot.width(), 800);
            ASSERT_EQ(shot.height(), 480);
            EXPECT_TRUE(shot.save(QString::fromStdString(std::string(TAVREL_PICTURE_DIR) + "/" + name)));
            for (const auto& [x, y] : {std::pair{400, 240}, std::pair{16, 464}, std::pair{784, 16}, std::pair{100, 445}}) {
                EXPECT_EQ(Rgb565(shot, x, y), SurfacePixel(x, y)) << name << " at " << x << ", " << y;
            }
        });
    }
};

TEST_F(MovieQtTest, RecordingAndCameraMoviesShowOnTheWidget)
{
    testing_support::CaptureSpec spec;
    spec.width = 320;
    spec.height = 240;
    spec.frameTime = 100000; // 10 fps
    spec.startTime = 133000000000000000ull;
    spec.endTime = spec.startTime + 20 * 1000000ull;
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 20; ++i) {
        frames.push_back(testing_support::JpegFrame(320, 240, 4 * i));
    }
    const std::string path = home.File("Video/capture 2022.06.01 10-00-00 - 2022.06.01 10-00-02.cpt");
    ASSERT_TRUE(testing_support::WriteCaptureFile(path, spec, frames));
    // Its track: driving east at 36, 54 and 72 km/h, a fix a second.
    std::string track;
    for (int second = 0; second < 3; ++second) {
        GpsFix fix;
        fix.mode = GpsFix::Mode::Fix3D;
        fix.time = spec.startTime + second * 10000000ull;
        fix.latitude = 52.52010;
        fix.longitude = 13.40490 + 0.0002 * second;
        fix.speed = 10.0 + 5.0 * second;
        track += Nmea::FixSentences(fix);
    }
    home.Write("Video/capture 2022.06.01 10-00-00 - 2022.06.01 10-00-02.nmea", track);

    RunMovie(path, [&] {
        ASSERT_TRUE(driver->WaitFor([&] {
            REFTIME position = 0;
            MovieState& movie = Movie();
            if (movie.mediaPosition) {
                movie.mediaPosition->get_CurrentPosition(&position);
            }
            return movie.fileReader && !movie.fileReader->IsPlaying() && position >= 2.0 - 1e-6 &&
                   SurfacePixel(400, 240) != 0;
        }));
        // Marks, so that the position bar shows its colours in the picture.
        driver->Invoke([&] {
            Movie().selectionStart = 0.5;
            Movie().selectionEnd = 1.5;
            platform::InvalidateRect(VideoWindow(), nullptr, false);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The speed and position of the last picture, in the band above the toolbar.
        driver->Invoke([&] {
            ASSERT_TRUE(Movie().drive);
            EXPECT_EQ(Movie().drive->text, "72 km/h  N 52.52010 E 13.40530");
            const int32_t b = Movie().toolbarButtonSize;
            int white = 0;
            for (int y = 480 - 2 * b - b / 2 - 36; y < 480 - 2 * b - b / 2; ++y) {
                for (int x = b / 2; x < 300; ++x) {
                    white += SurfacePixel(x, y) == 0xFFFF;
                }
            }
            EXPECT_GT(white, 100) << "the band's text";
        });
        GrabAndCompare("movie-playback.png");
        driver->Invoke([&] { windows.Tap(VideoWindow(), 790, 10); }); // close
    });

    config.SetAttribute("USR/Application/Preview", "period", 2);
    Movie().previewPeriod.store(0);
    RunMovie("CAM", [&] {
        ASSERT_TRUE(driver->WaitFor([&] { return Movie().grabbedBitmap && SurfacePixel(400, 240) != 0; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        GrabAndCompare("movie-recording.png");
        // F3: the moment is protected and the sign shows in the top left corner.
        driver->Invoke([&] { windows.PressKey(platform::VK_F3); });
        const int32_t sign = Movie().recordingButtonHeight;
        ASSERT_TRUE(driver->WaitFor([&] {
            return SurfacePixel(sign / 4 + 2, sign * 3 / 4) == platform::ColorToRgb565(Icons::kProtectedAmber);
        }));
        GrabAndCompare("movie-protected.png");
        driver->Invoke([&] { windows.Tap(VideoWindow(), 100, 445); }); // stop recording
    });
    ClipProtection::Forget(); // the span reaches past this test
    EXPECT_FALSE(Movie().graphBuilder);
}

} // namespace
} // namespace movie_test
