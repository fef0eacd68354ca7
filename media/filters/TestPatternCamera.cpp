// The test-pattern camera: its picture and its pacing.
#include "media/filters/TestPatternCamera.h"

#include "media/filters/ColourConversion.h"
#include "media/filters/CaptureTimestamps.h"
#include "platform/Clock.h"
#include "platform/Trace.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace media {

namespace {

struct Yuv {
    uint8_t y, u, v;
};

constexpr Yuv kRed{81, 90, 240}, kGreen{145, 54, 34}, kBlue{41, 240, 110}, kWhite{235, 128, 128},
    kBlack{16, 128, 128};
constexpr int kCounterBits = 16;

// Where picture column or row `at` of a picture `size` long looks in the scene: zoom magnifies
// around the centre, so a picture point shows the scene point nearer the centre.
int ScenePoint(int at, int size, long zoom)
{
    const int centre = size / 2;
    return centre + static_cast<int>((at - centre) * 100 / zoom);
}

// The pixels of rect (even x0 and y0) of frame `frame`: the scene, then the counter over it. The
// scene's columns are worked out once per call and its rows once per row, so that a frame's
// changed rectangles cost little next to what the recorder does with the picture.
void RenderRect(int width, int height, uint32_t frame, long zoom, const PictureRect& rect, uint8_t* out)
{
    const TestPatternLayout layout = TestPatternLayoutFor(width, height);
    const int bar = TestPatternBarPosition(frame, width);
    const int cw = ChromaSize(width), ch = ChromaSize(height);
    uint8_t* vPlane = out + static_cast<size_t>(width) * height;
    uint8_t* uPlane = vPlane + static_cast<size_t>(cw) * ch;
    const int c = layout.corner;

    // Per column, in the low two bits: 0 between the corners, 2 left and 3 right of their inner
    // edges; 4 added in the black bar. And the plain scene's luma.
    thread_local std::vector<uint8_t> kind;
    thread_local std::vector<uint8_t> luma;
    const int columns = rect.x1 - rect.x0;
    kind.resize(static_cast<size_t>(std::max(columns, 0)));
    luma.resize(kind.size());
    for (int i = 0; i < columns; ++i) {
        const int sx = ScenePoint(rect.x0 + i, width, zoom);
        kind[i] = sx < c ? 2 : sx >= width - c ? 3 : 0;
        if (sx >= bar && sx < bar + layout.barWidth) {
            kind[i] |= 4; // the bar, where no corner is
        }
        luma[i] = static_cast<uint8_t>(60 + 120 * sx / width);
    }
    // Plain pointers and values: the picture's bytes could alias anything the loops read
    // through a member or a vector, which would make the compiler read it again per pixel.
    const uint8_t* const kinds = kind.data();
    const uint8_t* const lumas = luma.data();
    const int x0 = rect.x0;
    for (int y = rect.y0; y < rect.y1; ++y) {
        const int sy = ScenePoint(y, height, zoom);
        const bool corners = sy < c || sy >= height - c;
        const Yuv left = sy < c ? kRed : kBlue, right = sy < c ? kGreen : kWhite;
        const Yuv plain{0, static_cast<uint8_t>(112 + 32 * sy / height), static_cast<uint8_t>(144 - 32 * sy / height)};
        // Which of the scene's colours a column shows in this row.
        const auto colour = [&](int i) {
            const int k = kinds[i];
            if (corners && (k & 3) == 2) {
                return left;
            }
            if (corners && (k & 3) == 3) {
                return right;
            }
            return (k & 4) ? kBlack : Yuv{lumas[i], plain.u, plain.v};
        };
        uint8_t* row = out + static_cast<size_t>(y) * width;
        for (int i = 0; i < columns; ++i) {
            row[x0 + i] = colour(i).y;
        }
        if (y % 2 == 0) {
            uint8_t* uRow = uPlane + static_cast<size_t>(y / 2) * cw;
            uint8_t* vRow = vPlane + static_cast<size_t>(y / 2) * cw;
            for (int i = x0 % 2; i < columns; i += 2) {
                const Yuv p = colour(i);
                uRow[(x0 + i) / 2] = p.u;
                vRow[(x0 + i) / 2] = p.v;
            }
        }
    }
    // The counter: cells on even coordinates so each covers whole chroma samples.
    for (int bit = 0; bit < kCounterBits; ++bit) {
        const bool one = (frame >> (kCounterBits - 1 - bit)) & 1;
        const Yuv p = one ? kWhite : kBlack;
        const int x0 = layout.counterX + bit * layout.cell;
        const int top = std::max(layout.counterY, rect.y0), bottom = std::min({layout.counterY + layout.cell, height, rect.y1});
        const int left = std::max(x0, rect.x0), right = std::min({x0 + layout.cell, width, rect.x1});
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                out[static_cast<size_t>(y) * width + x] = p.y;
                uPlane[static_cast<size_t>(y / 2) * cw + x / 2] = p.u;
                vPlane[static_cast<size_t>(y / 2) * cw + x / 2] = p.v;
            }
        }
    }
}

} // namespace

TestPatternLayout TestPatternLayoutFor(int width, int height)
{
    TestPatternLayout l{};
    l.cell = std::max(2, (width / 40) & ~1);
    l.counterX = std::max(0, (width - kCounterBits * l.cell) / 2) & ~1;
    l.counterY = (height * 3 / 4) & ~1;
    l.corner = std::max(2, (std::min(width, height) / 6) & ~1);
    l.barWidth = std::max(2, l.cell * 2);
    l.speed = std::max(2, (width / 64) & ~1);
    return l;
}

int TestPatternBarPosition(uint32_t frame, int width)
{
    const TestPatternLayout l = TestPatternLayoutFor(width, 2);
    // The bar crosses the picture from the left edge and starts there again.
    return static_cast<int>((static_cast<uint64_t>(frame) * l.speed) % static_cast<uint64_t>(width));
}

void RenderTestPattern(PixelFormat format, int width, int height, uint32_t frame, long zoomPercent, uint8_t* picture)
{
    std::vector<uint8_t> scratch;
    RenderTestPattern(format, width, height, frame, zoomPercent, picture, scratch);
}

void RenderTestPattern(PixelFormat format, int width, int height, uint32_t frame, long zoomPercent, uint8_t* picture,
                       std::vector<uint8_t>& scratch)
{
    const long zoom = std::clamp(zoomPercent, TestPatternCamera::kZoomMin, TestPatternCamera::kZoomMax);
    const PictureRect whole{0, 0, width, height};
    if (format == PixelFormat::YV12) {
        RenderRect(width, height, frame, zoom, whole, picture);
        return;
    }
    scratch.resize(ImageBytes(PixelFormat::YV12, width, height));
    RenderRect(width, height, frame, zoom, whole, scratch.data());
    ConvertPicture(PixelFormat::YV12, scratch.data(), format, picture, width, height);
}

void RenderTestPatternRect(int width, int height, uint32_t frame, long zoomPercent, const PictureRect& rect,
                           uint8_t* yv12)
{
    const long zoom = std::clamp(zoomPercent, TestPatternCamera::kZoomMin, TestPatternCamera::kZoomMax);
    const PictureRect r{std::max(rect.x0, 0) & ~1, std::max(rect.y0, 0) & ~1, std::min(rect.x1, width),
                        std::min(rect.y1, height)};
    if (!r.Empty()) {
        RenderRect(width, height, frame, zoom, r, yv12);
    }
}

PictureRect TestPatternBarRect(uint32_t frame, int width, int height, long zoomPercent)
{
    const long zoom = std::clamp(zoomPercent, TestPatternCamera::kZoomMin, TestPatternCamera::kZoomMax);
    const TestPatternLayout layout = TestPatternLayoutFor(width, height);
    const int bar = TestPatternBarPosition(frame, width);
    const int cx = width / 2;
    int first = width, last = -1;
    for (int x = 0; x < width; ++x) {
        const int sx = cx + static_cast<int>((x - cx) * 100 / zoom); // as Scene maps it
        if (sx >= bar && sx < bar + layout.barWidth) {
            first = std::min(first, x);
            last = x;
        }
    }
    if (last < 0) {
        return {};
    }
    return {first & ~1, 0, std::min(width, (last + 2) & ~1), height};
}

PictureRect TestPatternCounterRect(int width, int height)
{
    const TestPatternLayout l = TestPatternLayoutFor(width, height);
    return {l.counterX, l.counterY, std::min(width, l.counterX + kCounterBits * l.cell),
            std::min(height, l.counterY + l.cell)};
}

bool ReadTestPatternCounter(const uint8_t* yv12, int width, int height, uint32_t& frame)
{
    const TestPatternLayout l = TestPatternLayoutFor(width, height);
    if (l.counterY + l.cell > height || l.counterX + kCounterBits * l.cell > width) {
        return false;
    }
    uint32_t value = 0;
    for (int bit = 0; bit < kCounterBits; ++bit) {
        const int x = l.counterX + bit * l.cell + l.cell / 2, y = l.counterY + l.cell / 2;
        const int luma = yv12[static_cast<size_t>(y) * width + x];
        if (luma > 60 && luma < 190) {
            return false; // neither black nor white: not a counter cell
        }
        value = (value << 1) | (luma >= 190 ? 1u : 0u);
    }
    frame = value;
    return true;
}

TestPatternCamera::TestPatternCamera() : current{PixelFormat::YUY2, 320, 240, kUnitsPerSecond / 15} {}

std::vector<VideoFormat> TestPatternCamera::AllFormats()
{
    std::vector<VideoFormat> formats;
    const std::pair<int, int> sizes[] = {{176, 144}, {320, 240}, {640, 480}};
    for (PixelFormat f : {PixelFormat::UYVY, PixelFormat::YUY2, PixelFormat::YV12, PixelFormat::RGB565}) {
        for (auto [w, h] : sizes) {
            formats.push_back({f, w, h, kUnitsPerSecond / 15});
            formats.push_back({f, w, h, kUnitsPerSecond / 30});
        }
    }
    // HD as USB cameras give it: MJPEG first, so that a format named by its size and rate alone
    // ("1920 x 1080 @ 30") is the MJPEG one.
    for (auto [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
        for (PixelFormat f : {PixelFormat::MJPEG, PixelFormat::YUY2}) {
            formats.push_back({f, w, h, kUnitsPerSecond / 30});
            formats.push_back({f, w, h, kUnitsPerSecond / 15});
        }
    }
    return formats;
}

bool TestPatternCamera::SetFormat(const VideoFormat& format)
{
    const std::vector<VideoFormat> all = AllFormats();
    if (std::find(all.begin(), all.end(), format) == all.end()) {
        return false;
    }
    current = format;
    return true;
}

bool TestPatternCamera::GetZoomRange(ZoomRange& range) const
{
    range = {kZoomMin, kZoomMax, kZoomStep, kZoomDefault};
    return true;
}

bool TestPatternCamera::SetZoom(long value)
{
    if (value < kZoomMin || value > kZoomMax || (value - kZoomMin) % kZoomStep != 0) {
        return false;
    }
    zoom = value;
    return true;
}

bool TestPatternCamera::GetZoom(long& value) const
{
    value = zoom;
    return true;
}

bool TestPatternCamera::Start()
{
    aborted = false;
    startMicroseconds = CounterMicroseconds();
    nextFrame = 0;
    paintCpuMicroseconds = 0;
    painted = 0;
    return true;
}

void TestPatternCamera::Stop()
{
    // The streaming thread has ended by now (the stream stops it before the camera).
    if (painted > 0) {
        platform::Trace(1, "Test pattern: " + std::to_string(painted) + " pictures made in " +
                               std::to_string(paintCpuMicroseconds / 1000) + " ms of processor time");
    }
}

FrameResult TestPatternCamera::ReadFrame(uint8_t* buffer, size_t capacity, size_t& bytes, int64_t& time)
{
    const size_t size = ImageBytes(current.format, current.width, current.height);
    if (capacity < size) {
        return FrameResult::Lost;
    }
    // Like a live sensor: frame n is exposed at n frame times after the start, whether or not
    // anyone is reading; a reader that falls behind misses frames and sees the counter jump.
    const int64_t due = startMicroseconds + static_cast<int64_t>(nextFrame) * current.frameTime / 10;
    int64_t now = CounterMicroseconds();
    while (now < due) {
        if (aborted) {
            return FrameResult::Aborted;
        }
        // Short sleeps so that Abort is noticed quickly.
        platform::Sleep(static_cast<uint32_t>(std::min<int64_t>((due - now + 999) / 1000, 10)));
        now = CounterMicroseconds();
    }
    if (aborted) {
        return FrameResult::Aborted;
    }
    const uint32_t frame = static_cast<uint32_t>(std::max<int64_t>(nextFrame, (now - startMicroseconds) * 10 / current.frameTime));
    const int64_t cpuBefore = platform::ThreadCpuMicroseconds();
    bytes = painter.Paint(current, frame, zoom, buffer, capacity);
    paintCpuMicroseconds += platform::ThreadCpuMicroseconds() - cpuBefore;
    if (bytes == 0) {
        return FrameResult::Lost; // the JPEG encoder failed (logged)
    }
    ++painted;
    time = (now - startMicroseconds) * 10;
    nextFrame = frame + 1;
    return FrameResult::Frame;
}

} // namespace media
