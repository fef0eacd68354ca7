// Streaming from a Video4Linux2 device through memory-mapped driver buffers: request, map and
// queue the buffers, switch streaming on, take filled buffers and give them back, and undo all
// of it in reverse order when the stream object goes.
//
// Threads: one thread at a time (the capture filter's streaming thread between Start and Stop).
#pragma once

#include "media/filters/VideoDeviceIo.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace media {

// One driver buffer mapped into our memory; unmapped when it goes.
class MappedBuffer {
public:
    MappedBuffer(void* address, size_t length) : address(address), length(length) {}
    ~MappedBuffer();
    MappedBuffer(MappedBuffer&& other) noexcept;
    MappedBuffer& operator=(MappedBuffer&&) = delete;
    MappedBuffer(const MappedBuffer&) = delete;
    MappedBuffer& operator=(const MappedBuffer&) = delete;

    const uint8_t* Data() const { return static_cast<const uint8_t*>(address); }
    size_t Length() const { return length; }

private:
    void* address; // nullptr once moved from
    size_t length; // bytes
};

class V4l2Stream {
public:
    enum class Wait { Frame, Timeout, Lost };

    struct Frame {
        uint32_t index = 0;           // driver buffer, for Requeue
        const uint8_t* data = nullptr;
        size_t bytes = 0;             // filled bytes
        int64_t timestamp = 0;        // driver stamp, µs
        bool monotonicStamp = false;  // the stamp is from the monotonic clock
    };

    explicit V4l2Stream(const platform::VideoDeviceHandle& device) : device(device) {}
    ~V4l2Stream() { Stop(); }
    V4l2Stream(const V4l2Stream&) = delete;
    V4l2Stream& operator=(const V4l2Stream&) = delete;

    // Maps bufferCount buffers (the driver may give fewer, but at least two) and starts
    // streaming. False, with a log line, when the device refuses any step.
    bool Start(uint32_t bufferCount);
    // Waits up to timeoutMs for a filled buffer. Lost: the device is gone or failed.
    Wait Next(int timeoutMs, Frame& frame);
    // Hands a buffer back to the driver once its picture has been copied out.
    bool Requeue(uint32_t index);
    // Stops streaming and releases the buffers; safe to call more than once.
    void Stop();

    bool Streaming() const { return streaming; }

private:
    const platform::VideoDeviceHandle& device;
    std::vector<MappedBuffer> buffers; // index = driver buffer index
    bool requested = false;            // the driver holds buffers for us
    bool streaming = false;
};

} // namespace media
