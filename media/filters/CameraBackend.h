// What the capture filter asks of a camera: its formats, the chosen format, zoom, and frames one
// at a time on the streaming thread. Two cameras answer it: a Video4Linux2 device
// (V4l2Camera) and the built-in test-pattern camera (TestPatternCamera).
//
// Threads: the user-interface thread calls everything but ReadFrame and Abort while the
// camera is not streaming; ReadFrame runs on the streaming thread between Start and Stop;
// Abort may come from any thread and makes a waiting ReadFrame return soon.
#pragma once

#include "media/filters/PixelFormat.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace media {

struct ZoomRange {
    long min = 0;
    long max = 0;
    long step = 0;
    long defaultValue = 0;
};

enum class FrameResult {
    Frame,   // a picture was copied out
    Aborted, // Abort was called
    Lost,    // the camera is gone or broken; the stream cannot go on
};

class CameraBackend {
public:
    virtual ~CameraBackend() = default;

    // For log lines: which kind of camera and which device.
    virtual std::string Description() const = 0;
    // Every format the camera offers, in its own order.
    virtual std::vector<VideoFormat> Formats() const = 0;
    // Chooses the format for the next stream; false when the camera refuses it.
    virtual bool SetFormat(const VideoFormat& format) = 0;
    virtual VideoFormat Format() const = 0;

    // False when the camera has no zoom.
    virtual bool GetZoomRange(ZoomRange& range) const = 0;
    virtual bool SetZoom(long value) = 0;
    virtual bool GetZoom(long& value) const = 0;

    virtual bool Start() = 0;
    // Waits for the next picture and copies it into buffer (capacity bytes). bytes receives
    // its size, time its capture time in 100-ns units since Start.
    virtual FrameResult ReadFrame(uint8_t* buffer, size_t capacity, size_t& bytes, int64_t& time) = 0;
    virtual void Abort() = 0;
    virtual void Stop() = 0;
};

} // namespace media
