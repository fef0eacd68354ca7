// Movies on the Qt window system, on screens of 320x240, 800x480 and 1920x1080: a played
// recording and the camera preview reach the video window's widget. The grabbed pictures are
// saved into the build folder's pages/ (800x480-movie-playback.png, ...) for people to look at.
#include "MovieFixture.h"

#include "movie/Icons.h"
#include "platform/qt/QtWindowSystem.h"
#include "recording/ClipProtection.h"
#include "sensors/Nmea.h"
#include "support/CaptureFixture.h"

#include <QDir>

#include <algorithm>
#include <QImage>
#include <QSize>
#include <QWidget>

#include <cmath>

// The screen sizes in the tests' names.
inline void PrintTo(const QSize& size, std::ostream* out) { *out << size.width() << "x" << size.height(); }

namespace movie_test {
namespace {

class MovieQtTest : public MovieFixtureOf<platform::qt::QtWindowSystem>, public ::testing::WithParamInterface<QSize> {
protected:
    // The dialog, and so the movie's window, at the screen's size.
    MovieQtTest()
    {
        screenWidth = GetParam().width();
        screenHeight = GetParam().height();
    }

    // UI thread: what the video window's widget shows.
    QImage Grab() { return windows.Widget(VideoWindow())->grab().toImage(); }

    static uint16_t Rgb565(const QImage& image, int x, int y)
    {
        const QRgb pixel = image.pixel(x, y);
        return static_cast<uint16_t>(((qRed(pixel) >> 3) << 11) | ((qGreen(pixel) >> 2) << 5) | (qBlue(pixel) >> 3));
    }

    // From the script: grabs the widget, saves it as name (after the screen's size) in the build
    // folder's pages/, and checks that it shows the surface the movie painted at a few places.
    void GrabAndCompare(const std::string& name)
    {
        const int32_t w = screenWidth;
        const int32_t h = screenHeight;
        driver->Invoke([&] {
            const QImage shot = Grab();
            ASSERT_EQ(shot.width(), w);
            ASSERT_EQ(shot.height(), h);
            const QString folder = QString(TAVREL_PICTURE_DIR) + "/pages";
            QDir().mkpath(folder);
            EXPECT_TRUE(shot.save(QString("%1/%2x%3-%4").arg(folder).arg(w).arg(h).arg(QString::fromStdString(name))));
            for (const auto& [x, y] : {std::pair{w / 2, h / 2}, std::pair{w / 50, h - h / 30}, std::pair{w - w / 50, h / 30},
                                       std::pair{w / 8, h * 445 / 480}}) {
                EXPECT_EQ(Rgb565(shot, x, y), SurfacePixel(x, y)) << name << " at " << x << ", " << y;
            }
        });
    }
};

TEST_P(MovieQtTest, RecordingAndCameraMoviesShowOnTheWidget)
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
                   SurfacePixel(screenWidth / 2, screenHeight / 3) != 0;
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
            const int32_t scale = std::max(1, screenHeight / 240); // the band's, from the stamp's size
            int white = 0;
            for (int y = screenHeight - 2 * b - b / 2 - 18 * scale; y < screenHeight - 2 * b - b / 2; ++y) {
                for (int x = b / 2; x < std::min(screenWidth, b / 2 + 150 * scale); ++x) {
                    white += SurfacePixel(x, y) == 0xFFFF;
                }
            }
            EXPECT_GT(white, 25 * scale * scale) << "the band's text";
        });
        GrabAndCompare("movie-playback.png");
        driver->Invoke([&] {
            const int32_t b = Movie().toolbarButtonSize;
            windows.Tap(VideoWindow(), screenWidth - b / 2, b / 2); // close
        });
    });

    config.SetAttribute("USR/Application/Preview", "period", 2);
    Movie().previewPeriod.store(0);
    RunMovie("CAM", [&] {
        ASSERT_TRUE(driver->WaitFor(
            [&] { return Movie().grabbedBitmap && SurfacePixel(screenWidth / 2, screenHeight / 3) != 0; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        GrabAndCompare("movie-recording.png");
        // F3: the moment is protected and the sign shows in the top left corner.
        driver->Invoke([&] { windows.PressKey(platform::VK_F3); });
        const int32_t sign = Movie().recordingButtonHeight;
        ASSERT_TRUE(driver->WaitFor([&] {
            return SurfacePixel(sign / 4 + 2, sign * 3 / 4) == platform::ColorToRgb565(Icons::kProtectedAmber);
        }));
        GrabAndCompare("movie-protected.png");
        driver->Invoke([&] {
            // stop recording: the left button
            windows.Tap(VideoWindow(), 5 + Movie().recordingButtonWidth / 2,
                        screenHeight - 5 - Movie().recordingButtonHeight / 2);
        });
    });
    ClipProtection::Forget(); // the span reaches past this test
    EXPECT_FALSE(Movie().graphBuilder);
}

INSTANTIATE_TEST_SUITE_P(Screens, MovieQtTest, ::testing::Values(QSize(320, 240), QSize(800, 480), QSize(1920, 1080)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

} // namespace
} // namespace movie_test
