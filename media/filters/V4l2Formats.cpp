// Capability listing of a Video4Linux2 device.
#include "media/filters/V4l2Formats.h"

#include <linux/videodev2.h>

namespace media {

namespace {

// Used when the device reports no interval at all: 30 frames a second.
constexpr int64_t kFallbackFrameTime = kUnitsPerSecond / 30;

// Turns a V4L2 interval of numerator / denominator seconds into units, truncating. For example,
// 1/30 gives kUnitsPerSecond / 30. A zero part means the interval is unknown, which is reported as
// 0.
int64_t FrameTimeOf(const v4l2_fract& interval)
{
    if (interval.denominator == 0 || interval.numerator == 0) {
        return 0;
    }
    return static_cast<int64_t>(interval.numerator) * kUnitsPerSecond / interval.denominator;
}

// The frame interval the device runs at now, used when it enumerates none.
int64_t CurrentFrameTime(const platform::VideoDeviceHandle& device)
{
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The frame time falls back to 30 frames a second when the query fails or reports a zero
    // interval.
    if (device.Control(VIDIOC_G_PARM, &parm)) {
        const int64_t t = FrameTimeOf(parm.parm.capture.timeperframe);
        if (t > 0) {
            return t;
        }
    }
    return kFallbackFrameTime;
}

// Collects the frame times the device enumerates for one format and size. Discrete intervals are
// all kept. A stepwise or continuous answer is read from its first entry and ends the enumeration.
std::vector<int64_t> FrameTimes(const platform::VideoDeviceHandle& device, uint32_t fourcc, int width, int height)
{
    std::vector<int64_t> times;
    v4l2_frmivalenum ival{};
    ival.pixel_format = fourcc;
    ival.width = static_cast<uint32_t>(width);
    ival.height = static_cast<uint32_t>(height);
    for (ival.index = 0; device.Control(VIDIOC_ENUM_FRAMEINTERVALS, &ival); ++ival.index) {
        if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            if (const int64_t t = FrameTimeOf(ival.discrete); t > 0) {
                times.push_back(t);
            }
            continue;
        }
        // A range: its fastest rate, and 30 and 15 frames a second where the range holds them.
        const int64_t fastest = FrameTimeOf(ival.stepwise.min), slowest = FrameTimeOf(ival.stepwise.max);
        // The stepwise minimum interval is the fastest rate.
        if (fastest > 0) {
            times.push_back(fastest);
        }
        // Each of these times is added only if it is strictly slower than the fastest, so it is
        // not a duplicate, and within the slowest. A range from 1/60 s to 1/5 s gives 1/60, 1/30
        // and 1/15. A range from 1/30 s to 1/30 s gives only 1/30.
        for (int64_t t : {kUnitsPerSecond / 30, kUnitsPerSecond / 15}) {
            if (t > fastest && t <= slowest) {
                times.push_back(t);
            }
        }
        break;
    }
    // A size never ends up without a frame time.
    if (times.empty()) {
        times.push_back(CurrentFrameTime(device));
    }
    return times;
}

} // namespace

std::optional<PixelFormat> PixelFormatFromV4l2(uint32_t fourcc)
{
    switch (fourcc) {
    case V4L2_PIX_FMT_YUYV: return PixelFormat::YUY2;
    case V4L2_PIX_FMT_UYVY: return PixelFormat::UYVY;
    case V4L2_PIX_FMT_YVYU: return PixelFormat::YVYU;
    case V4L2_PIX_FMT_YVU420: return PixelFormat::YV12;
    case V4L2_PIX_FMT_RGB565: return PixelFormat::RGB565;
    // Both FourCCs map to MJPEG. The reverse mapping always asks the device for
    // V4L2_PIX_FMT_MJPEG.
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG: return PixelFormat::MJPEG;
    default: return std::nullopt;
    }
}

uint32_t V4l2FromPixelFormat(PixelFormat format)
{
    switch (format) {
    case PixelFormat::YUY2: return V4L2_PIX_FMT_YUYV;
    case PixelFormat::UYVY: return V4L2_PIX_FMT_UYVY;
    case PixelFormat::YVYU: return V4L2_PIX_FMT_YVYU;
    case PixelFormat::YV12: return V4L2_PIX_FMT_YVU420;
    case PixelFormat::RGB565: return V4L2_PIX_FMT_RGB565;
    case PixelFormat::MJPEG: return V4L2_PIX_FMT_MJPEG;
    }
    // Reached only for a value that matches no case. 0 is not a FourCC that any device offers.
    return 0;
}

std::vector<std::pair<int, int>> CommonSizesWithin(int minWidth, int maxWidth, int stepWidth, int minHeight,
                                                   int maxHeight, int stepHeight)
{
    static const std::pair<int, int> kCommon[] = {{176, 144}, {320, 240}, {352, 288},  {640, 480},
                                                  {800, 600}, {1280, 720}, {1920, 1080}};
    // With a step of 0 or 1, every value in the range fits. Otherwise the value must lie a whole
    // number of steps above the minimum, so 176 fits a range starting at 160 with step 16.
    auto fits = [](int v, int lo, int hi, int step) { return v >= lo && v <= hi && (step <= 1 || (v - lo) % step == 0); };
    std::vector<std::pair<int, int>> sizes;
    for (auto [w, h] : kCommon) {
        if (fits(w, minWidth, maxWidth, stepWidth) && fits(h, minHeight, maxHeight, stepHeight)) {
            sizes.emplace_back(w, h);
        }
    }
    // The common sizes are in ascending order, so the maximum appears last if it was among them. A
    // range up to 1280 x 960 gets 1280 x 960 added after 1280 x 720.
    if (sizes.empty() || sizes.back() != std::pair{maxWidth, maxHeight}) {
        sizes.emplace_back(maxWidth, maxHeight); // the largest picture is always worth offering
    }
    return sizes;
}

std::vector<VideoFormat> ListV4l2Formats(const platform::VideoDeviceHandle& device)
{
    std::vector<VideoFormat> formats;
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Enumeration ends when the driver refuses the next index. FourCCs this system cannot use are
    // skipped.
    for (desc.index = 0; device.Control(VIDIOC_ENUM_FMT, &desc); ++desc.index) {
        const std::optional<PixelFormat> pixel = PixelFormatFromV4l2(desc.pixelformat);
        if (!pixel) {
            continue;
        }
        std::vector<std::pair<int, int>> sizes;
        v4l2_frmsizeenum size{};
        size.pixel_format = desc.pixelformat;
        for (size.index = 0; device.Control(VIDIOC_ENUM_FRAMESIZES, &size); ++size.index) {
            // Discrete sizes accumulate. A stepwise answer replaces whatever was gathered and ends
            // the size enumeration.
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                sizes.emplace_back(static_cast<int>(size.discrete.width), static_cast<int>(size.discrete.height));
                continue;
            }
            const v4l2_frmsize_stepwise& s = size.stepwise;
            sizes = CommonSizesWithin(static_cast<int>(s.min_width), static_cast<int>(s.max_width),
                                      static_cast<int>(s.step_width), static_cast<int>(s.min_height),
                                      static_cast<int>(s.max_height), static_cast<int>(s.step_height));
            break;
        }
        for (auto [width, height] : sizes) {
            // Sizes come from unsigned driver values cast to int, so only positive sizes are kept.
            if (width <= 0 || height <= 0) {
                continue;
            }
            // One format is listed for each frame time of this size, so a size with three
            // intervals gives three entries.
            for (int64_t frameTime : FrameTimes(device, desc.pixelformat, width, height)) {
                formats.push_back({*pixel, width, height, frameTime});
            }
        }
    }
    return formats;
}

} // namespace media
