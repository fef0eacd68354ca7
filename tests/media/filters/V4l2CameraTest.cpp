// The Video4Linux2 camera over scripted devices: capability listing, format choice, zoom,
// streaming through mapped buffers, time stamps and a camera that disappears.
#include "media/filters/CaptureTimestamps.h"
#include "media/filters/V4l2Camera.h"
#include "media/filters/V4l2Formats.h"
#include "support/media/FakeVideoDevices.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

using media::PixelFormat;
using media::VideoFormat;
using testing_support::FakeCamera;

namespace {

// 1/30 s and 1/15 s in 100 ns units, truncated.
constexpr int64_t k30 = 333333, k15 = 666666; // frame times, 100 ns

FakeCamera Webcam()
{
    FakeCamera c;
    // Each entry lists a V4L2 pixel format with its sizes, and each size with frame intervals as
    // {numerator, denominator} seconds.
    c.formats = {
        {V4L2_PIX_FMT_YUYV, {{640, 480, {{1, 30}, {1, 15}}}, {320, 240, {{1, 30}}}}},
        {V4L2_PIX_FMT_H264, {{640, 480, {{1, 30}}}}}, // not ours: skipped
        {V4L2_PIX_FMT_MJPEG, {{1280, 720, {}}}},      // no intervals: the current rate
        {V4L2_PIX_FMT_UYVY, {{176, 144, {{1, 15}}}}},
        {V4L2_PIX_FMT_YVU420, {{176, 144, {{2, 25}}}}},
        {V4L2_PIX_FMT_RGB565, {{176, 144, {{1, 30}}}}},
    };
    return c;
}

// Just enough of a device record for V4l2Camera: the device node and a card name.
platform::CameraDevice Device(const std::string& node)
{
    platform::CameraDevice d;
    d.deviceName = node;
    d.cardName = "Fake camera";
    return d;
}

} // namespace

TEST(V4l2Formats, ListsFormatsSizesAndIntervalsInDeviceOrder)
{
    testing_support::FakeVideoDevices devices;
    devices.Add("/dev/video0", Webcam());
    platform::VideoDeviceHandle handle("/dev/video0");
    // The list follows the device's order; H264 is dropped, MJPEG without intervals gets 30 fps,
    // and YVU420 becomes YV12 at 2/25 s = 800000.
    const std::vector<VideoFormat> expected = {
        {PixelFormat::YUY2, 640, 480, k30},  {PixelFormat::YUY2, 640, 480, k15},
        {PixelFormat::YUY2, 320, 240, k30},  {PixelFormat::MJPEG, 1280, 720, k30},
        {PixelFormat::UYVY, 176, 144, k15},  {PixelFormat::YV12, 176, 144, 800000},
        {PixelFormat::RGB565, 176, 144, k30},
    };
    EXPECT_EQ(media::ListV4l2Formats(handle), expected);
}

TEST(V4l2Formats, RangeOfSizesOffersTheCommonOnesInside)
{
    testing_support::FakeVideoDevices devices;
    FakeCamera c;
    FakeCamera::Format f{V4L2_PIX_FMT_YUYV, {}};
    f.stepwise = true;
    // Read as width 160 to 800 in steps of 32 and height 120 to 600 in steps of 8, since 352 = 160
    // + 6 x 32 and 288 = 120 + 21 x 8 fit that grid.
    f.range = {160, 800, 32, 120, 600, 8};
    c.formats = {f};
    devices.Add("/dev/video0", c);
    platform::VideoDeviceHandle handle("/dev/video0");
    std::vector<std::pair<int, int>> sizes;
    for (const VideoFormat& v : media::ListV4l2Formats(handle)) {
        sizes.emplace_back(v.width, v.height);
        EXPECT_EQ(v.frameTime, k30); // no intervals for a range: the current rate
    }
    // 176 is off the 32-pixel grid that starts at 160; the largest size is offered as well.
    const std::vector<std::pair<int, int>> expected = {{320, 240}, {352, 288}, {640, 480}, {800, 600}};
    // Only the common sizes that fit the grid are offered, smallest first, with the range's
    // largest size last.
    EXPECT_EQ(sizes, expected);
}

TEST(CaptureTimestamps, DriverStampsWhileTheyMoveForwardThenTheClock)
{
    testing_support::ManualClock clock;
    clock.AdvanceMicroseconds(5000000);
    media::CaptureTimestamps stamps;
    // Stream times are measured from the clock's value at Reset, here 5 s.
    stamps.Reset(); // stream starts at 5 s
    clock.AdvanceMicroseconds(40000);
    // The driver stamp 5.033 s minus the 5 s start is 33 ms, which becomes 330000, even though the
    // clock has moved 40 ms.
    EXPECT_EQ(stamps.FrameTime(5033000, true), 330000); // the driver's 33 ms, in 100 ns
    clock.AdvanceMicroseconds(33000);
    EXPECT_EQ(stamps.FrameTime(5066000, true), 660000);
    EXPECT_TRUE(stamps.UsingDriverStamps());
    clock.AdvanceMicroseconds(33000);
    // A stamp that goes back: from now on the clock (now = 5.106 s).
    EXPECT_EQ(stamps.FrameTime(5010000, true), 1060000);
    EXPECT_FALSE(stamps.UsingDriverStamps());
    clock.AdvanceMicroseconds(33000);
    // The clock now reads 5.139 s, 139 ms after the start.
    EXPECT_EQ(stamps.FrameTime(5139000, true), 1390000); // a good stamp again changes nothing
}

TEST(CaptureTimestamps, UnusableStampsFallBackToTheClock)
{
    testing_support::ManualClock clock;
    // The clock keeps moving across cases, but each case calls Reset, so every time is measured
    // from its own start.
    clock.AdvanceMicroseconds(1000000);
    struct Case {
        const char* what;
        int64_t stamp;
        bool monotonic;
    };
    // One stamp flagged as not monotonic, one of zero, and one 8 s ahead of the clock; each one
    // falls back to the clock's 20 ms.
    const Case cases[] = {{"wall-clock stamp", 1033000, false}, {"zero", 0, true}, {"in the future", 9000000, true}};
    for (const Case& c : cases) {
        media::CaptureTimestamps stamps;
        stamps.Reset();
        clock.AdvanceMicroseconds(20000);
        const int64_t t = stamps.FrameTime(c.stamp, c.monotonic);
        EXPECT_EQ(t, 200000) << c.what;
        EXPECT_FALSE(stamps.UsingDriverStamps()) << c.what;
        // Times still rise when the clock stands still.
        EXPECT_GT(stamps.FrameTime(c.stamp, c.monotonic), t) << c.what;
    }
}

TEST(V4l2Camera, StreamsFramesThroughMappedBuffersAndReleasesThem)
{
    testing_support::FakeVideoDevices devices;
    // Add returns a reference to the fake the devices keep, so its state can be checked while the
    // camera works.
    FakeCamera& fake = devices.Add("/dev/video0", Webcam());
    {
        media::V4l2Camera camera(Device("/dev/video0"));
        ASSERT_TRUE(camera.Open());
        // Open takes the device's current format, here the first listed size and rate.
        EXPECT_EQ(camera.Format(), (VideoFormat{PixelFormat::YUY2, 640, 480, k30})); // the device's current one
        const VideoFormat small{PixelFormat::YUY2, 320, 240, k30};
        ASSERT_TRUE(camera.SetFormat(small));
        ASSERT_TRUE(camera.Start());
        // The fake's width shows the new size reached the device by the time streaming began.
        EXPECT_EQ(fake.width, 320u);
        std::vector<uint8_t> buffer(media::ImageBytes(PixelFormat::YUY2, 320, 240));
        int64_t last = -1;
        for (int n = 0; n < 10; ++n) { // more frames than buffers: each is given back
            size_t bytes = 0;
            int64_t time = 0;
            ASSERT_EQ(camera.ReadFrame(buffer.data(), buffer.size(), bytes, time), media::FrameResult::Frame);
            EXPECT_EQ(bytes, buffer.size());
            // The fake writes the picture's number into its first byte.
            EXPECT_EQ(buffer[0], n); // the fake numbers its pictures
            EXPECT_GT(time, last);
            last = time;
        }
        // Stop must end streaming, unmap every buffer and free the buffers.
        camera.Stop();
        EXPECT_FALSE(fake.streaming);
        EXPECT_EQ(fake.maps, 0);
        EXPECT_TRUE(fake.buffers.empty()); // released with a request of zero buffers
    }
    // After destruction no file descriptor of the fake devices stays open.
    EXPECT_EQ(devices.OpenDescriptors(), 0);
}

TEST(V4l2Camera, CameraUnpluggedWhileStreamingIsLostNotCrashed)
{
    testing_support::FakeVideoDevices devices;
    FakeCamera c = Webcam();
    // The fake delivers three pictures and then acts as unplugged.
    c.unplugAfterFrames = 3;
    FakeCamera& fake = devices.Add("/dev/video0", c);
    media::V4l2Camera camera(Device("/dev/video0"));
    ASSERT_TRUE(camera.Open());
    ASSERT_TRUE(camera.Start());
    std::vector<uint8_t> buffer(media::ImageBytes(PixelFormat::YUY2, 640, 480));
    size_t bytes = 0;
    int64_t time = 0;
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(camera.ReadFrame(buffer.data(), buffer.size(), bytes, time), media::FrameResult::Frame);
    }
    // The fourth read gives Lost rather than an error that ends the process.
    EXPECT_EQ(camera.ReadFrame(buffer.data(), buffer.size(), bytes, time), media::FrameResult::Lost);
    camera.Stop();
    // Mapped buffers are released by Stop even after the device is gone.
    EXPECT_EQ(fake.maps, 0);
}

TEST(V4l2Camera, RefusedFormatZoomAndAbort)
{
    testing_support::FakeVideoDevices devices;
    FakeCamera c = Webcam();
    c.refuseSetFormat = true;
    c.hasZoom = true;
    c.zoomMin = 100;
    c.zoomMax = 500;
    c.zoomStep = 1;
    c.zoomDefault = 100;
    FakeCamera& fake = devices.Add("/dev/video0", c);
    media::V4l2Camera camera(Device("/dev/video0"));
    ASSERT_TRUE(camera.Open());
    const VideoFormat before = camera.Format();
    EXPECT_FALSE(camera.SetFormat({PixelFormat::YUY2, 320, 240, k30}));
    // A format the device refuses leaves the camera's format as it was.
    EXPECT_EQ(camera.Format(), before);

    media::ZoomRange range;
    ASSERT_TRUE(camera.GetZoomRange(range));
    EXPECT_EQ(range.min, 100);
    EXPECT_EQ(range.max, 500);
    EXPECT_TRUE(camera.SetZoom(250));
    // The fake shows that the value was written to the device's control.
    EXPECT_EQ(fake.zoom, 250);
    EXPECT_FALSE(camera.SetZoom(501));
    long zoom = 0;
    EXPECT_TRUE(camera.GetZoom(zoom));
    EXPECT_EQ(zoom, 250);

    // A camera that never gives a picture: Abort ends the wait.
    fake.buffersGranted = 2;
    fake.refuseSetFormat = false;
    ASSERT_TRUE(camera.SetFormat({PixelFormat::YUY2, 320, 240, k30}));
    ASSERT_TRUE(camera.Start());
    // With nothing queued no picture can arrive, so ReadFrame would wait for good unless aborted.
    fake.queued.clear();
    // Abort comes before the read and still ends it.
    camera.Abort();
    std::vector<uint8_t> buffer(media::ImageBytes(PixelFormat::YUY2, 320, 240));
    size_t bytes = 0;
    int64_t time = 0;
    EXPECT_EQ(camera.ReadFrame(buffer.data(), buffer.size(), bytes, time), media::FrameResult::Aborted);
}

TEST(V4l2Camera, WithoutZoomControl)
{
    testing_support::FakeVideoDevices devices;
    devices.Add("/dev/video0", Webcam());
    media::V4l2Camera camera(Device("/dev/video0"));
    ASSERT_TRUE(camera.Open());
    media::ZoomRange range;
    EXPECT_FALSE(camera.GetZoomRange(range));
    // Without a zoom control both zoom calls fail, whatever the value.
    EXPECT_FALSE(camera.SetZoom(0));
}
