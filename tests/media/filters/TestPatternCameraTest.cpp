// The test-pattern camera on its own: formats, live pacing on the platform clock, the moving,
// numbered picture, its orientation, zoom and missed frames.
#include "PlatformFilterSupport.h"

#include "media/filters/ColourConversion.h"
#include "media/filters/TestPatternCamera.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

using media::PixelFormat;
using media::VideoFormat;
using platformfilters::AsYV12;

namespace {

constexpr int64_t k15 = kUnitsPerSecond / 15, k30 = kUnitsPerSecond / 30;

// Column of the darkest luma on the row through the picture's middle: the moving bar.
int DarkestColumn(const std::vector<uint8_t>& yv12, int w, int h)
{
    const uint8_t* row = yv12.data() + static_cast<size_t>(h / 2) * w;
    return static_cast<int>(std::min_element(row, row + w) - row);
}

media::Rgb PixelRgb(const std::vector<uint8_t>& rgb565, int w, int x, int y)
{
    const uint8_t* p = rgb565.data() + (static_cast<size_t>(y) * w + x) * 2;
    return media::UnpackRgb565(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

} // namespace

TEST(TestPatternCamera, OffersTheHandheldFormats)
{
    const std::vector<VideoFormat> formats = media::TestPatternCamera::AllFormats();
    EXPECT_EQ(formats.size(), 20u); // 4 pixel formats x (3 sizes at 15 + 2 sizes at 30)
    EXPECT_EQ(formats.front(), (VideoFormat{PixelFormat::UYVY, 176, 144, k15}));
    media::TestPatternCamera camera;
    EXPECT_TRUE(camera.SetFormat({PixelFormat::RGB565, 320, 240, k30}));
    EXPECT_EQ(camera.Format(), (VideoFormat{PixelFormat::RGB565, 320, 240, k30}));
    EXPECT_FALSE(camera.SetFormat({PixelFormat::YV12, 640, 480, k30})); // 30 only at the smaller sizes
    EXPECT_FALSE(camera.SetFormat({PixelFormat::MJPEG, 320, 240, k15}));
    EXPECT_EQ(camera.Format().format, PixelFormat::RGB565);
}

TEST(TestPatternCamera, PacedNumberedMovingPicturesInEveryFormat)
{
    testing_support::ManualClock clock;
    for (const VideoFormat& format : media::TestPatternCamera::AllFormats()) {
        if (format.width == 320) {
            continue; // the other two sizes cover both rates and keep the test short
        }
        media::TestPatternCamera camera;
        ASSERT_TRUE(camera.SetFormat(format));
        ASSERT_TRUE(camera.Start());
        const int64_t startCounter = clock.Counter();
        std::vector<uint8_t> picture(media::ImageBytes(format.format, format.width, format.height));
        int previousBar = -1000;
        for (uint32_t n = 0; n < 4; ++n) {
            size_t bytes = 0;
            int64_t time = -1;
            ASSERT_EQ(camera.ReadFrame(picture.data(), picture.size(), bytes, time), media::FrameResult::Frame);
            EXPECT_EQ(bytes, picture.size());
            // Frame n is taken n frame times after the start (the clock moves in whole ms).
            EXPECT_NEAR(static_cast<double>(time), static_cast<double>(n * format.frameTime), 10000.0);
            EXPECT_EQ((clock.Counter() - startCounter) * 10, time);
            const std::vector<uint8_t> yv12 = AsYV12(format.format, picture, format.width, format.height);
            uint32_t counter = 0;
            ASSERT_TRUE(media::ReadTestPatternCounter(yv12.data(), format.width, format.height, counter))
                << media::NameOf(format.format) << " " << format.width;
            EXPECT_EQ(counter, n);
            const int bar = DarkestColumn(yv12, format.width, format.height);
            EXPECT_EQ(bar, media::TestPatternBarPosition(n, format.width));
            EXPECT_GT(bar, previousBar);
            previousBar = bar;
        }
    }
}

TEST(TestPatternCamera, ASlowReaderMissesFramesAndTheCounterShowsIt)
{
    testing_support::ManualClock clock;
    media::TestPatternCamera camera;
    ASSERT_TRUE(camera.SetFormat({PixelFormat::YV12, 176, 144, k30}));
    ASSERT_TRUE(camera.Start());
    std::vector<uint8_t> picture(media::ImageBytes(PixelFormat::YV12, 176, 144));
    size_t bytes = 0;
    int64_t time = 0;
    uint32_t counter = 0;
    ASSERT_EQ(camera.ReadFrame(picture.data(), picture.size(), bytes, time), media::FrameResult::Frame);
    clock.Advance(110); // three and a bit frame times go by unread
    ASSERT_EQ(camera.ReadFrame(picture.data(), picture.size(), bytes, time), media::FrameResult::Frame);
    ASSERT_TRUE(media::ReadTestPatternCounter(picture.data(), 176, 144, counter));
    EXPECT_EQ(counter, 3u);
    EXPECT_EQ(time, 1100000);
    // And a picture that is not the pattern has no counter.
    std::vector<uint8_t> grey(picture.size(), 128);
    EXPECT_FALSE(media::ReadTestPatternCounter(grey.data(), 176, 144, counter));
}

TEST(TestPatternCamera, CornersShowOrientationAndZoomMagnifies)
{
    const int w = 320, h = 240;
    std::vector<uint8_t> rgb(media::ImageBytes(PixelFormat::RGB565, w, h));
    media::RenderTestPattern(PixelFormat::RGB565, w, h, 0, 100, rgb.data());
    const media::Rgb tl = PixelRgb(rgb, w, 2, 2), tr = PixelRgb(rgb, w, w - 3, 2), bl = PixelRgb(rgb, w, 2, h - 3),
                     br = PixelRgb(rgb, w, w - 3, h - 3);
    EXPECT_TRUE(tl.r > 200 && tl.g < 50 && tl.b < 50) << "red top left";
    EXPECT_TRUE(tr.g > 200 && tr.r < 50 && tr.b < 50) << "green top right";
    EXPECT_TRUE(bl.b > 200 && bl.r < 50 && bl.g < 50) << "blue bottom left";
    EXPECT_TRUE(br.r > 240 && br.g > 240 && br.b > 240) << "white bottom right";

    media::TestPatternCamera camera;
    media::ZoomRange range;
    ASSERT_TRUE(camera.GetZoomRange(range));
    EXPECT_EQ(range.min, 100);
    EXPECT_EQ(range.max, 400);
    EXPECT_EQ(range.defaultValue, 100);
    EXPECT_FALSE(camera.SetZoom(99));
    EXPECT_FALSE(camera.SetZoom(401));
    EXPECT_FALSE(camera.SetZoom(105)); // off the step
    ASSERT_TRUE(camera.SetZoom(200));
    long zoom = 0;
    EXPECT_TRUE(camera.GetZoom(zoom));
    EXPECT_EQ(zoom, 200);

    // At 200 % the corners leave the picture, the counter stays.
    testing_support::ManualClock clock;
    ASSERT_TRUE(camera.SetFormat({PixelFormat::RGB565, w, h, k15}));
    ASSERT_TRUE(camera.Start());
    size_t bytes = 0;
    int64_t time = 0;
    ASSERT_EQ(camera.ReadFrame(rgb.data(), rgb.size(), bytes, time), media::FrameResult::Frame);
    const media::Rgb zoomedCorner = PixelRgb(rgb, w, 2, 2);
    EXPECT_FALSE(zoomedCorner.r > 200 && zoomedCorner.g < 50);
    uint32_t counter = 99;
    EXPECT_TRUE(media::ReadTestPatternCounter(AsYV12(PixelFormat::RGB565, rgb, w, h).data(), w, h, counter));
    EXPECT_EQ(counter, 0u);
}

TEST(TestPatternCamera, AbortEndsAWaitAndSmallBuffersAreRefused)
{
    testing_support::ManualClock clock;
    media::TestPatternCamera camera;
    ASSERT_TRUE(camera.Start());
    std::vector<uint8_t> picture(media::ImageBytes(camera.Format().format, 320, 240));
    size_t bytes = 0;
    int64_t time = 0;
    ASSERT_EQ(camera.ReadFrame(picture.data(), picture.size(), bytes, time), media::FrameResult::Frame);
    camera.Abort(); // the next frame is not due yet
    EXPECT_EQ(camera.ReadFrame(picture.data(), picture.size(), bytes, time), media::FrameResult::Aborted);
    ASSERT_TRUE(camera.Start());
    EXPECT_EQ(camera.ReadFrame(picture.data(), picture.size() - 1, bytes, time), media::FrameResult::Lost);
}
