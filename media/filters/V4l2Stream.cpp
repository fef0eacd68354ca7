// Memory-mapped streaming from a Video4Linux2 device.
#include "media/filters/V4l2Stream.h"

#include "platform/Trace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/videodev2.h>
#include <string>
#include <utility>

namespace media {

namespace {

void TraceErrno(const std::string& what)
{
    const int err = errno;
    platform::Trace(3, "Camera " + what + " failed: " + std::to_string(err) + " " + std::strerror(err));
}

// Errors after which the device will not give frames again.
bool IsGone(int err) { return err == ENODEV || err == EIO || err == ENXIO || err == EBADF || err == EPIPE; }

v4l2_buffer CaptureBuffer(uint32_t index)
{
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = index;
    return buffer;
}

v4l2_requestbuffers BufferRequest(uint32_t count)
{
    v4l2_requestbuffers request{};
    request.count = count;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    return request;
}

} // namespace

MappedBuffer::~MappedBuffer()
{
    if (address != nullptr) {
        platform::VideoIo().Unmap(address, length);
    }
}

MappedBuffer::MappedBuffer(MappedBuffer&& other) noexcept
    : address(std::exchange(other.address, nullptr)), length(std::exchange(other.length, 0)) {}

bool V4l2Stream::Start(uint32_t bufferCount)
{
    // Stop runs first, so calling Start again frees the previous buffers before asking the driver
    // for new ones.
    Stop();
    // A request for bufferCount buffers; the driver writes back how many it really allocated.
    v4l2_requestbuffers request = BufferRequest(bufferCount);
    if (!device.Control(VIDIOC_REQBUFS, &request)) {
        TraceErrno("buffer request");
        return false;
    }
    // Set as soon as REQBUFS succeeds, so that every later failure path's Stop hands the buffers
    // back with a zero-count request.
    requested = true;
    // The driver may lower the count: asking for 4 and getting 1 fails here.
    if (request.count < 2) {
        platform::Trace(3, "Camera gave " + std::to_string(request.count) + " buffers, two are needed");
        Stop();
        return false;
    }
    // Buffers are appended in driver index order, so buffers[i] is driver buffer i, which Next
    // relies on when it indexes by the dequeued index.
    buffers.reserve(request.count);
    for (uint32_t i = 0; i < request.count; ++i) {
        v4l2_buffer buffer = CaptureBuffer(i);
        if (!device.Control(VIDIOC_QUERYBUF, &buffer)) {
            TraceErrno("buffer query");
            Stop();
            return false;
        }
        // Each buffer is mapped with the length and offset that QUERYBUF reported for it.
        void* address = platform::VideoIo().Map(device.Descriptor(), buffer.length, buffer.m.offset);
        if (address == nullptr) {
            TraceErrno("buffer mapping");
            Stop();
            return false;
        }
        buffers.emplace_back(address, buffer.length);
        // Every buffer is queued as soon as it is mapped, so the driver has all of them to fill
        // once streaming is on.
        if (!Requeue(i)) {
            Stop();
            return false;
        }
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (!device.Control(VIDIOC_STREAMON, &type)) {
        TraceErrno("stream start");
        Stop();
        return false;
    }
    // Set only after STREAMON succeeds; until then Next answers Lost and Stop skips STREAMOFF.
    streaming = true;
    return true;
}

V4l2Stream::Wait V4l2Stream::Next(int timeoutMs, Frame& frame)
{
    if (!streaming) {
        return Wait::Lost;
    }
    // The wait comes first because the descriptor is non-blocking; DQBUF can still answer EAGAIN,
    // which is treated as a time-out.
    const int ready = platform::VideoIo().WaitReadable(device.Descriptor(), timeoutMs);
    if (ready == 0) {
        return Wait::Timeout;
    }
    if (ready < 0) {
        TraceErrno("wait");
        return Wait::Lost;
    }
    // Index 0 is only a placeholder: DQBUF overwrites it with the index of the buffer it hands
    // out.
    v4l2_buffer buffer = CaptureBuffer(0);
    if (!device.Control(VIDIOC_DQBUF, &buffer)) {
        if (errno == EAGAIN) {
            return Wait::Timeout;
        }
        TraceErrno("buffer dequeue");
        // Other failures count as passing, and the caller just waits again.
        return IsGone(errno) || errno == EINVAL ? Wait::Lost : Wait::Timeout;
    }
    // Checked before buffers is indexed.
    if (buffer.index >= buffers.size()) {
        platform::Trace(3, "Camera returned unknown buffer " + std::to_string(buffer.index));
        return Wait::Lost;
    }
    frame.index = buffer.index;
    frame.data = buffers[buffer.index].Data();
    // A driver must not claim more than the buffer holds; a broken one is cut to the buffer.
    frame.bytes = std::min<size_t>(buffer.bytesused, buffers[buffer.index].Length());
    // Seconds and microseconds become one microsecond count: 5 s and 250000 µs give 5250000.
    frame.timestamp = static_cast<int64_t>(buffer.timestamp.tv_sec) * 1000000 + buffer.timestamp.tv_usec;
    // Only the timestamp-type bits of flags are compared.
    frame.monotonicStamp = (buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
    if (buffer.flags & V4L2_BUF_FLAG_ERROR) {
        frame.bytes = 0; // a damaged picture: the caller gives the buffer back and waits again
    }
    return Wait::Frame;
}

bool V4l2Stream::Requeue(uint32_t index)
{
    // QBUF gives the buffer back for the driver to fill again; the frame data from it must not be
    // read after this.
    v4l2_buffer buffer = CaptureBuffer(index);
    if (!device.Control(VIDIOC_QBUF, &buffer)) {
        TraceErrno("buffer queue");
        return false;
    }
    return true;
}

void V4l2Stream::Stop()
{
    if (streaming) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        device.Control(VIDIOC_STREAMOFF, &type); // a vanished device refuses; the buffers go anyway
        streaming = false;
    }
    buffers.clear(); // unmaps before the driver is asked to free them
    if (requested) {
        // A count of zero asks the driver to free its buffers; the mappings are already gone at
        // this point.
        v4l2_requestbuffers request = BufferRequest(0);
        device.Control(VIDIOC_REQBUFS, &request);
        requested = false;
    }
}

} // namespace media
