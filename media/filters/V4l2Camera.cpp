// The Video4Linux2 camera backend.
#include "media/filters/V4l2Camera.h"

#include "media/filters/V4l2Formats.h"
#include "media/framework/DroppedPictures.h"
#include "platform/Trace.h"

#include <cerrno>
#include <cstring>
#include <linux/videodev2.h>

namespace media {

namespace {

// Frames per second, truncated. A frame time of zero or less shows 0.
std::string FormatText(const VideoFormat& f)
{
    const int64_t fps = f.frameTime > 0 ? kUnitsPerSecond / f.frameTime : 0;
    return std::string(NameOf(f.format)) + " " + std::to_string(f.width) + " x " + std::to_string(f.height) + " @ " +
           std::to_string(fps);
}

// An Abort is seen within about one slice, because Next never waits longer than this.
constexpr int kWaitSliceMs = 100; // how often a waiting ReadFrame looks at `aborted`

} // namespace

V4l2Camera::V4l2Camera(const platform::CameraDevice& device) : device(device) {}

V4l2Camera::~V4l2Camera() { Stop(); }

std::string V4l2Camera::Description() const
{
    return "V4L2 camera '" + device.cardName + "' at " + device.deviceName;
}

bool V4l2Camera::Open()
{
    handle = platform::VideoDeviceHandle(device.deviceName);
    if (!handle.IsOpen()) {
        platform::Trace(3, "Cannot open camera " + device.deviceName + ": " + std::strerror(errno));
        return false;
    }
    formats = ListV4l2Formats(handle);
    if (formats.empty()) {
        platform::Trace(3, "Camera " + device.deviceName + " offers no usable format");
        return false;
    }
    // Start from what the device is set to, when that is one of ours; else its first format.
    current = formats.front();
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (handle.Control(VIDIOC_G_FMT, &f)) {
        // Only the pixel format and size are compared. Because formats are listed in the device's
        // order, the first matching entry decides the frame time, which is the first interval
        // listed for that size.
        for (const VideoFormat& candidate : formats) {
            if (PixelFormatFromV4l2(f.fmt.pix.pixelformat) == candidate.format &&
                candidate.width == static_cast<int>(f.fmt.pix.width) &&
                candidate.height == static_cast<int>(f.fmt.pix.height)) {
                current = candidate;
                break;
            }
        }
    }
    v4l2_queryctrl control{};
    control.id = V4L2_CID_ZOOM_ABSOLUTE;
    // Zoom is offered only when the control exists and is not disabled. The range, step and
    // default are then taken from the driver.
    hasZoom = handle.Control(VIDIOC_QUERYCTRL, &control) && !(control.flags & V4L2_CTRL_FLAG_DISABLED);
    if (hasZoom) {
        zoom = {control.minimum, control.maximum, control.step, control.default_value};
    }
    return true;
}

bool V4l2Camera::SetFormat(const VideoFormat& format)
{
    // The format cannot change while a stream is running.
    if (stream && stream->Streaming()) {
        return false;
    }
    if (!ApplyFormat(format)) {
        return false;
    }
    // `current` changes only once the device has accepted the new format.
    current = format;
    return true;
}

bool V4l2Camera::ApplyFormat(const VideoFormat& format)
{
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.pixelformat = V4l2FromPixelFormat(format.format);
    f.fmt.pix.width = static_cast<uint32_t>(format.width);
    f.fmt.pix.height = static_cast<uint32_t>(format.height);
    f.fmt.pix.field = V4L2_FIELD_NONE;
    // The driver answers with what it will really do; anything else than asked is a refusal.
    if (!handle.Control(VIDIOC_S_FMT, &f) || f.fmt.pix.pixelformat != V4l2FromPixelFormat(format.format) ||
        static_cast<int>(f.fmt.pix.width) != format.width || static_cast<int>(f.fmt.pix.height) != format.height) {
        platform::Trace(3, "Camera " + device.deviceName + " refused format " + FormatText(format));
        return false;
    }
    // Rows with padding would not match the packed layout the rest of the system expects.
    if (format.format != PixelFormat::MJPEG && format.format != PixelFormat::YV12 &&
        f.fmt.pix.bytesperline != 0 && f.fmt.pix.bytesperline != RowBytes(format.format, format.width)) {
        platform::Trace(3, "Camera " + device.deviceName + " pads the rows of " + FormatText(format));
        return false;
    }
    if (format.frameTime > 0) {
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // Asks for a time per frame of frameTime / kUnitsPerSecond seconds, which is the frame
        // time in the same units it is stored in.
        parm.parm.capture.timeperframe.numerator = static_cast<uint32_t>(format.frameTime);
        parm.parm.capture.timeperframe.denominator = static_cast<uint32_t>(kUnitsPerSecond);
        if (!handle.Control(VIDIOC_S_PARM, &parm)) {
            // The rate is a wish: the camera streams at its own rate and the times tell the truth.
            platform::Trace(2, "Camera " + device.deviceName + " keeps its own frame rate");
        }
    }
    // Once this is set, Start skips ApplyFormat and uses the format already on the device.
    formatApplied = true;
    return true;
}

bool V4l2Camera::GetZoomRange(ZoomRange& range) const
{
    if (hasZoom) {
        range = zoom;
    }
    return hasZoom;
}

bool V4l2Camera::SetZoom(long value)
{
    // Values outside the driver's range are refused without asking the device.
    if (!hasZoom || value < zoom.min || value > zoom.max) {
        return false;
    }
    v4l2_control control{V4L2_CID_ZOOM_ABSOLUTE, static_cast<int32_t>(value)};
    return handle.Control(VIDIOC_S_CTRL, &control);
}

bool V4l2Camera::GetZoom(long& value) const
{
    v4l2_control control{V4L2_CID_ZOOM_ABSOLUTE, 0};
    if (!hasZoom || !handle.Control(VIDIOC_G_CTRL, &control)) {
        return false;
    }
    value = control.value;
    return true;
}

bool V4l2Camera::Start()
{
    // Both flags are cleared so that a camera stopped by Abort or by a lost device can stream
    // again.
    aborted = false;
    lost = false;
    if (!formatApplied && !ApplyFormat(current)) {
        return false;
    }
    stream = std::make_unique<V4l2Stream>(handle);
    // Asks the stream for 4 buffers. On failure the stream is dropped, so ReadFrame answers Lost.
    if (!stream->Start(4)) {
        stream.reset();
        return false;
    }
    // Each stream's timestamps are checked from a fresh start.
    timestamps.Reset();
    platform::Trace(1, "Camera streaming " + FormatText(current));
    return true;
}

FrameResult V4l2Camera::ReadFrame(uint8_t* buffer, size_t capacity, size_t& bytes, int64_t& time)
{
    if (!stream || lost) {
        return FrameResult::Lost;
    }
    // Raw formats need exactly this many bytes. For MJPEG the lower bound is 0, so any nonempty
    // picture that fits is accepted.
    const size_t expected = current.format == PixelFormat::MJPEG ? 0 : ImageBytes(current.format, current.width, current.height);
    int waitedMs = 0;
    while (!aborted) {
        V4l2Stream::Frame frame;
        const V4l2Stream::Wait wait = stream->Next(kWaitSliceMs, frame);
        if (wait == V4l2Stream::Wait::Lost) {
            platform::Trace(3, "Camera " + device.deviceName + " lost while streaming");
            return FrameResult::Lost;
        }
        if (wait == V4l2Stream::Wait::Timeout) {
            // Counts the timeouts within this call only. Dropped pictures do not reset the count,
            // so with 100 ms slices, 100 timeouts in one call end the stream.
            waitedMs += kWaitSliceMs;
            if (waitedMs >= kStallLimitMs) {
                platform::Trace(3, "Camera " + device.deviceName + " gave no picture for " +
                                       std::to_string(kStallLimitMs / 1000) + " s");
                return FrameResult::Lost;
            }
            continue;
        }
        // Short, oversized and damaged pictures are dropped; the next one may be whole.
        const bool usable = frame.bytes > 0 && frame.bytes <= capacity && frame.bytes >= expected;
        if (usable) {
            // A raw picture longer than expected is cut to `expected` bytes. MJPEG keeps its own
            // length.
            bytes = expected > 0 ? expected : frame.bytes;
            std::memcpy(buffer, frame.data, bytes);
            time = timestamps.FrameTime(frame.timestamp, frame.monotonicStamp);
        } else {
            platform::Trace(0, "Camera picture of " + std::to_string(frame.bytes) + " bytes dropped");
            CountDroppedPicture();
        }
        // The buffer is returned to the driver only after its data has been copied out.
        if (!stream->Requeue(frame.index)) {
            // The picture in hand is still good; the stream ends at the next call.
            lost = true;
            return usable ? FrameResult::Frame : FrameResult::Lost;
        }
        if (usable) {
            return FrameResult::Frame;
        }
    }
    // Reached only when Abort was called. `aborted` stays set until the next Start.
    return FrameResult::Aborted;
}

void V4l2Camera::Stop()
{
    // Destroying the stream object ends streaming. The device handle and `formatApplied` are kept.
    stream.reset();
}

} // namespace media
