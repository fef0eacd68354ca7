// The test-pattern camera on its own: formats, live pacing on the platform clock, the moving,
// numbered picture, its orientation, zoom and missed frames.
#include "PlatformFilterSupport.h"

#include "media/filters/ColourConversion.h"
#include "media/filters/MjpegDecoder.h"
#include "media/filters/TestPatternCamera.h"
#include "platform/Trace.h"
#include "media/filters/TestPatternJpeg.h"
#include "media/filters/TestPatternPainter.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using media::PixelFormat;
using media::VideoFormat;
using platformfilters::AsYV12;

namespace {

// Integer division gives the frame times of 15 and 30 frames a second in the framework's time
// units; the tests compare stamps against these exact values.
constexpr int64_t k15 = kUnitsPerSecond / 15, k30 = kUnitsPerSecond / 30;

// Column of the darkest luma on the row through the picture's middle: the moving bar.
int DarkestColumn(const std::vector<uint8_t>& yv12, int w, int h)
{
    // YV12 begins with the luma plane, one byte per pixel, so row r starts at r * w; for 176 x 144
    // the middle row 72 starts at byte 12672.
    const uint8_t* row = yv12.data() + static_cast<size_t>(h / 2) * w;
    // min_element returns the first of equal minima, so a bar several columns wide reports its
    // leftmost column.
    return static_cast<int>(std::min_element(row, row + w) - row);
}

// RGB565 takes two bytes a pixel, so pixel (x, y) sits at (y * w + x) * 2; for w = 320 the pixel
// (2, 2) is at byte 1284.
media::Rgb PixelRgb(const std::vector<uint8_t>& rgb565, int w, int x, int y)
{
    const uint8_t* p = rgb565.data() + (static_cast<size_t>(y) * w + x) * 2;
    // The low byte comes first, so the 16-bit value is p[0] | p[1] << 8 before it is unpacked.
    return media::UnpackRgb565(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

} // namespace

TEST(TestPatternCamera, OffersTheHandheldAndTheHdFormats)
{
    // The list's order is part of what is tested: its first entry and the first entry of each HD
    // size and rate are checked below.
    const std::vector<VideoFormat> formats = media::TestPatternCamera::AllFormats();
    // 4 pixel formats x 3 sizes x 2 rates, then 2 HD sizes x 2 formats x 2 rates.
    EXPECT_EQ(formats.size(), 32u);
    // The first entry is the smallest size at 15 frames a second in UYVY.
    EXPECT_EQ(formats.front(), (VideoFormat{PixelFormat::UYVY, 176, 144, k15}));
    // A size and rate alone names the MJPEG format, as with USB cameras.
    const auto first = [&](int w, int h, int64_t t) {
        // Finds the first entry with this size and rate, whatever its pixel format; the HD checks
        // below need MJPEG to come before YUY2 for those sizes.
        return *std::find_if(formats.begin(), formats.end(),
                             [&](const VideoFormat& f) { return f.width == w && f.height == h && f.frameTime == t; });
    };
    EXPECT_EQ(first(1920, 1080, k30).format, PixelFormat::MJPEG);
    EXPECT_EQ(first(1280, 720, k15).format, PixelFormat::MJPEG);
    // YUY2 is offered at 1920 x 1080 too, so each HD size and rate has two pixel formats.
    EXPECT_NE(std::find(formats.begin(), formats.end(), VideoFormat{PixelFormat::YUY2, 1920, 1080, k30}), formats.end());
    media::TestPatternCamera camera;
    EXPECT_TRUE(camera.SetFormat({PixelFormat::RGB565, 320, 240, k30}));
    // A format that is accepted is reported back unchanged by Format.
    EXPECT_EQ(camera.Format(), (VideoFormat{PixelFormat::RGB565, 320, 240, k30}));
    EXPECT_TRUE(camera.SetFormat({PixelFormat::YV12, 640, 480, k30}));
    EXPECT_FALSE(camera.SetFormat({PixelFormat::YV12, 640, 480, kUnitsPerSecond / 25})); // 15 and 30 only
    // MJPEG is refused at 320 x 240 because the list has it at the HD sizes only.
    EXPECT_FALSE(camera.SetFormat({PixelFormat::MJPEG, 320, 240, k15}));
    EXPECT_EQ(camera.Format().format, PixelFormat::YV12) << "a refused format leaves the last one";
}

TEST(TestPatternCamera, PacedNumberedMovingPicturesInEveryFormat)
{
    testing_support::ManualClock clock;
    for (const VideoFormat& format : media::TestPatternCamera::AllFormats()) {
        // This leaves widths 176 and 640 in every pixel format at both rates.
        if (format.width == 320 || format.width > 640) {
            continue; // the other two sizes cover both rates and keep the test short; HD below
        }
        media::TestPatternCamera camera;
        ASSERT_TRUE(camera.SetFormat(format));
        ASSERT_TRUE(camera.Start());
        const int64_t startCounter = clock.Counter();
        // ImageBytes gives the size of one whole picture in the format, and ReadFrame must fill
        // exactly that many bytes.
        std::vector<uint8_t> picture(media::ImageBytes(format.format, format.width, format.height));
        // Starts below any column, so the first bar always passes the rising check.
        int previousBar = -1000;
        for (uint32_t n = 0; n < 4; ++n) {
            size_t bytes = 0;
            int64_t time = -1;
            ASSERT_EQ(camera.ReadFrame(picture.data(), picture.size(), bytes, time), media::FrameResult::Frame);
            EXPECT_EQ(bytes, picture.size());
            // Frame n is taken n frame times after the start (the clock moves in whole ms).
            EXPECT_NEAR(static_cast<double>(time), static_cast<double>(n * format.frameTime), 10000.0);
            // The stamp is the manual clock's advance since Start times 10, so the clock counts
            // microseconds and stamps are in 100 ns: frame 2 at 30 fps read 67 ms in gives 670000,
            // within 10000 of 666666.
            EXPECT_EQ((clock.Counter() - startCounter) * 10, time);
            // Every pixel format is turned into YV12 so that the counter and the bar are read the
            // same way.
            const std::vector<uint8_t> yv12 = AsYV12(format.format, picture, format.width, format.height);
            uint32_t counter = 0;
            ASSERT_TRUE(media::ReadTestPatternCounter(yv12.data(), format.width, format.height, counter))
                << media::NameOf(format.format) << " " << format.width;
            // Reading each picture as soon as it is due skips none, so frame n shows n.
            EXPECT_EQ(counter, n);
            const int bar = DarkestColumn(yv12, format.width, format.height);
            EXPECT_EQ(bar, media::TestPatternBarPosition(n, format.width));
            // The bar moves right on each of frames 0 to 3 at both widths.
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
    // At 30 fps frames fall due at 0, 33.3, 66.7 and 100 ms; after 110 ms the next read gives
    // frame 3, and frames 1 and 2 are never made.
    clock.Advance(110); // three and a bit frame times go by unread
    ASSERT_EQ(camera.ReadFrame(picture.data(), picture.size(), bytes, time), media::FrameResult::Frame);
    ASSERT_TRUE(media::ReadTestPatternCounter(picture.data(), 176, 144, counter));
    EXPECT_EQ(counter, 3u);
    // 1100000 is 110 ms in 100 ns units: the stamp is the time of the read, not frame 3's nominal
    // 999999.
    EXPECT_EQ(time, 1100000);
    // And a picture that is not the pattern has no counter.
    std::vector<uint8_t> grey(picture.size(), 128);
    // A flat grey picture fails the counter read, so a true result does not come from arbitrary
    // content.
    EXPECT_FALSE(media::ReadTestPatternCounter(grey.data(), 176, 144, counter));

    // Stopping logs what making the pictures cost, in the words the recording benchmark reads.
    static std::vector<std::string> traced;
    // The sink is installed only around Stop, so exactly the line Stop writes is collected.
    platform::SetTraceSink([](int, const std::string& line) { traced.push_back(line); });
    camera.Stop();
    platform::SetTraceSink(nullptr);
    ASSERT_EQ(traced.size(), 1u);
    // rfind with position 0 tests that the line starts with the text; two ReadFrame calls made two
    // pictures, although the counter had reached 3.
    EXPECT_EQ(traced[0].rfind("Test pattern: 2 pictures made in ", 0), 0u) << traced[0];
}

TEST(TestPatternCamera, CornersShowOrientationAndZoomMagnifies)
{
    const int w = 320, h = 240;
    std::vector<uint8_t> rgb(media::ImageBytes(PixelFormat::RGB565, w, h));
    // Frame 0 at zoom 100, the range's default, draws the whole unzoomed scene.
    media::RenderTestPattern(PixelFormat::RGB565, w, h, 0, 100, rgb.data());
    // Samples lie 2 pixels in from each corner.
    const media::Rgb tl = PixelRgb(rgb, w, 2, 2), tr = PixelRgb(rgb, w, w - 3, 2), bl = PixelRgb(rgb, w, 2, h - 3),
                     br = PixelRgb(rgb, w, w - 3, h - 3);
    EXPECT_TRUE(tl.r > 200 && tl.g < 50 && tl.b < 50) << "red top left";
    EXPECT_TRUE(tr.g > 200 && tr.r < 50 && tr.b < 50) << "green top right";
    EXPECT_TRUE(bl.b > 200 && bl.r < 50 && bl.g < 50) << "blue bottom left";
    // White needs every unpacked channel above 240, so the RGB565 unpacking must reach close to
    // full brightness.
    EXPECT_TRUE(br.r > 240 && br.g > 240 && br.b > 240) << "white bottom right";

    media::TestPatternCamera camera;
    media::ZoomRange range;
    ASSERT_TRUE(camera.GetZoomRange(range));
    EXPECT_EQ(range.min, 100);
    EXPECT_EQ(range.max, 400);
    EXPECT_EQ(range.defaultValue, 100);
    EXPECT_FALSE(camera.SetZoom(99));
    EXPECT_FALSE(camera.SetZoom(401));
    // 105 lies inside the range but between steps of 10, the step the capture filter reports for
    // this camera.
    EXPECT_FALSE(camera.SetZoom(105)); // off the step
    // The zoom is set before SetFormat and Start, and the frames read later are still drawn at
    // 200.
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
    // The red top-left corner no longer lands in the picture at this zoom.
    EXPECT_FALSE(zoomedCorner.r > 200 && zoomedCorner.g < 50);
    // Starts at 99 so that a read which leaves it untouched fails the check for 0.
    uint32_t counter = 99;
    EXPECT_TRUE(media::ReadTestPatternCounter(AsYV12(PixelFormat::RGB565, rgb, w, h).data(), w, h, counter));
    EXPECT_EQ(counter, 0u);
}

TEST(TestPatternCamera, AbortEndsAWaitAndSmallBuffersAreRefused)
{
    testing_support::ManualClock clock;
    media::TestPatternCamera camera;
    // Start is called without SetFormat, and the buffer is sized for 320 x 240, the size the test
    // takes the default format to have.
    ASSERT_TRUE(camera.Start());
    std::vector<uint8_t> picture(media::ImageBytes(camera.Format().format, 320, 240));
    size_t bytes = 0;
    int64_t time = 0;
    // Frame 0 is due at once, so this read needs no clock movement.
    ASSERT_EQ(camera.ReadFrame(picture.data(), picture.size(), bytes, time), media::FrameResult::Frame);
    camera.Abort(); // the next frame is not due yet
    // The clock does not move, so without Abort this read would wait for frame 1 indefinitely.
    EXPECT_EQ(camera.ReadFrame(picture.data(), picture.size(), bytes, time), media::FrameResult::Aborted);
    // The camera can be started again after an abort.
    ASSERT_TRUE(camera.Start());
    // A buffer one byte short is answered with Lost rather than a partial picture.
    EXPECT_EQ(camera.ReadFrame(picture.data(), picture.size() - 1, bytes, time), media::FrameResult::Lost);
}

namespace {

// Frames in an order that moves the bar by one step, by many, and round the edge.
constexpr uint32_t kFrameOrder[] = {0, 1, 2, 7, 8, 63, 64, 65, 300, 301};

} // namespace

TEST(TestPatternPainter, RedrawsOnlyWhatChangesYetGivesTheWholeRendersBytes)
{
    struct Case {
        VideoFormat format;
        long zoom;
    };
    // Formats of each layout, including the odd size 182 x 98, and zooms from 100 to 400.
    const Case cases[] = {
        {{PixelFormat::YUY2, 320, 240, k15}, 100}, {{PixelFormat::UYVY, 176, 144, k30}, 250},
        {{PixelFormat::YV12, 320, 240, k30}, 100}, {{PixelFormat::RGB565, 320, 240, k15}, 130},
        {{PixelFormat::YUY2, 1280, 720, k30}, 100}, {{PixelFormat::YVYU, 182, 98, k15}, 400},
    };
    for (const Case& c : cases) {
        const VideoFormat& f = c.format;
        media::TestPatternPainter painter;
        const size_t bytes = media::ImageBytes(f.format, f.width, f.height);
        std::vector<uint8_t> painted(bytes), expected(bytes);
        for (uint32_t frame : kFrameOrder) {
            // Paint returns the number of bytes it wrote, which must be the whole picture's size.
            ASSERT_EQ(painter.Paint(f, frame, c.zoom, painted.data(), painted.size()), bytes);
            media::RenderTestPattern(f.format, f.width, f.height, frame, c.zoom, expected.data());
            // The whole buffer is compared, so anything left over from the previous frame that
            // should have been redrawn fails the test.
            ASSERT_EQ(painted, expected) << media::NameOf(f.format) << " " << f.width << " zoom " << c.zoom
                                         << " frame " << frame;
        }
        // A zoom change redraws the scene.
        ASSERT_EQ(painter.Paint(f, 302, 200, painted.data(), painted.size()), bytes);
        media::RenderTestPattern(f.format, f.width, f.height, 302, 200, expected.data());
        EXPECT_EQ(painted, expected) << media::NameOf(f.format) << " after the zoom change";
        // A buffer one byte too small gives 0 and no picture.
        EXPECT_EQ(painter.Paint(f, 303, 200, painted.data(), bytes - 1), 0u) << "a buffer too small is refused";
    }
}

TEST(TestPatternPainter, MjpegFramesAreTheWholePicturesJpegAndShowTheCounterAndBar)
{
    for (const VideoFormat f : {VideoFormat{PixelFormat::MJPEG, 1280, 720, k30}, VideoFormat{PixelFormat::MJPEG, 320, 240, k15}}) {
        media::TestPatternPainter painter;
        media::MjpegDecoder decoder;
        // The MJPEG picture size serves as the buffer's bound; Paint returns the JPEG's real
        // length.
        std::vector<uint8_t> jpeg(media::ImageBytes(f.format, f.width, f.height));
        std::vector<uint8_t> decoded(media::ImageBytes(PixelFormat::YV12, f.width, f.height));
        std::vector<uint8_t> expected(decoded.size());
        for (uint32_t frame : kFrameOrder) {
            const size_t size = painter.Paint(f, frame, 100, jpeg.data(), jpeg.size());
            ASSERT_GT(size, 0u);
            // Only the first size bytes are decoded, the JPEG itself, not the rest of the buffer.
            ASSERT_TRUE(decoder.Decode(jpeg.data(), size, f.width, f.height, decoded.data())) << frame;
            uint32_t counter = 0;
            ASSERT_TRUE(media::ReadTestPatternCounter(decoded.data(), f.width, f.height, counter)) << frame;
            EXPECT_EQ(counter, frame);
            // Close to the drawn picture everywhere: JPEG loses a little, never a whole region.
            media::RenderTestPattern(PixelFormat::YV12, f.width, f.height, frame, 100, expected.data());
            long sum = 0;
            // Only the luma plane, the first width * height bytes, is compared.
            const size_t lumaBytes = static_cast<size_t>(f.width) * f.height;
            for (size_t i = 0; i < lumaBytes; ++i) {
                // The bytes are promoted to int before subtracting, so abs sees signed
                // differences.
                sum += std::abs(decoded[i] - expected[i]);
            }
            // The mean absolute luma error must stay under 3 levels; at 1280 x 720 the sum of
            // 921600 differences must stay below 2764800.
            EXPECT_LT(static_cast<double>(sum) / lumaBytes, 3.0) << "frame " << frame;
            if (f.width == 1280) {
                // The bar is checked at 1280 wide only, allowing 2 columns of drift from JPEG
                // loss.
                EXPECT_NEAR(DarkestColumn(decoded, f.width, f.height), media::TestPatternBarPosition(frame, f.width), 2);
            }
        }
    }
}

TEST(TestPatternJpeg, SegmentsEncodedAgainMakeTheSameBytesAsTheWholeEncode)
{
    // Sizes whose MCU rows split into segments of 8, 5 and 6 MCUs, with partial MCUs at the edges.
    for (auto [w, h] : {std::pair{256, 64}, std::pair{160, 48}, std::pair{87, 37}}) {
        std::vector<uint8_t> yv12(media::ImageBytes(PixelFormat::YV12, w, h));
        media::RenderTestPattern(PixelFormat::YV12, w, h, 0, 100, yv12.data());
        media::TestPatternJpeg jpeg;
        // Reset encodes the first picture in full, and the later Update calls build on it.
        ASSERT_TRUE(jpeg.Reset(yv12.data(), w, h));
        // 2 bytes a pixel leaves room for the JPEG at these sizes.
        std::vector<uint8_t> out(static_cast<size_t>(w) * h * 2), whole;
        for (uint32_t frame : {3u, 4u, 20u}) {
            media::RenderTestPattern(PixelFormat::YV12, w, h, frame, 100, yv12.data());
            // Only these two areas are reported as changed, and the output must still match a full
            // encode of the current picture byte for byte.
            const std::vector<media::PictureRect> changed = {{0, 0, w, h / 3}, {w / 2, h / 2, w, h}};
            ASSERT_TRUE(jpeg.Update(yv12.data(), changed));
            // CopyTo returns the JPEG's length.
            const size_t size = jpeg.CopyTo(out.data(), out.size());
            ASSERT_GT(size, 0u);
            ASSERT_TRUE(jpeg.EncodeWhole(whole));
            ASSERT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size)), whole)
                << w << "x" << h << " frame " << frame;
            // A buffer one byte short of the JPEG gives 0.
            EXPECT_EQ(jpeg.CopyTo(out.data(), size - 1), 0u);
        }
    }
}
