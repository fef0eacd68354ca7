// A real camera: a Video4Linux2 capture device, its formats, its zoom control and its frames
// through memory-mapped buffers with checked time stamps.
//
// Threads: see CameraBackend. `aborted` is the only field two threads touch (atomic).
#pragma once

#include "media/filters/CameraBackend.h"
#include "media/filters/CaptureTimestamps.h"
#include "media/filters/V4l2Stream.h"
#include "media/filters/DeviceManager.h"
#include "media/filters/VideoDeviceIo.h"

#include <atomic>
#include <memory>

namespace media {

class V4l2Camera : public CameraBackend {
public:
    explicit V4l2Camera(const platform::CameraDevice& device);
    ~V4l2Camera() override;

    // Opens the device and reads its formats; false, with a log line, when it cannot be used.
    bool Open();

    std::string Description() const override;
    std::vector<VideoFormat> Formats() const override { return formats; }
    bool SetFormat(const VideoFormat& format) override;
    VideoFormat Format() const override { return current; }
    bool GetZoomRange(ZoomRange& range) const override;
    bool SetZoom(long value) override;
    bool GetZoom(long& value) const override;
    bool Start() override;
    FrameResult ReadFrame(uint8_t* buffer, size_t capacity, size_t& bytes, int64_t& time) override;
    void Abort() override { aborted = true; }
    void Stop() override;

    // Without a picture for this long a streaming camera counts as lost.
    static constexpr int kStallLimitMs = 10000;

private:
    bool ApplyFormat(const VideoFormat& format);

    platform::CameraDevice device;
    platform::VideoDeviceHandle handle;
    std::unique_ptr<V4l2Stream> stream;
    CaptureTimestamps timestamps;
    std::vector<VideoFormat> formats;
    VideoFormat current;          // what the next stream delivers
    bool formatApplied = false;   // the device was told `current`
    ZoomRange zoom;
    bool hasZoom = false;
    bool lost = false;            // the device failed; ReadFrame answers Lost until the next Start
    std::atomic<bool> aborted{false};
};

} // namespace media
