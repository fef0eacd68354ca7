// Access to Video4Linux2 device nodes behind a seam: the device search and the camera's capture
// backend reach the kernel only through VideoIo(), so tests can install scripted devices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

class VideoDeviceIo {
public:
    virtual ~VideoDeviceIo() = default;
    // Paths of the video device nodes present now ("/dev/video0", ...), in any order.
    virtual std::vector<std::string> ListNodes() = 0;
    // A descriptor, or -1 with errno set.
    virtual int Open(const std::string& path) = 0;
    virtual void Close(int fd) = 0;
    // 0, or -1 with errno set; EINTR is retried here, not by callers.
    virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
    // The mapped address, or nullptr with errno set.
    virtual void* Map(int fd, size_t length, off_t offset) = 0;
    virtual void Unmap(void* address, size_t length) = 0;
    // Waits for a frame: > 0 ready, 0 time-out, -1 error with errno set (ENODEV when unplugged).
    virtual int WaitReadable(int fd, int timeoutMs) = 0;
};

// Installs a device access for the whole process; nullptr puts the real one back. Tests install
// theirs before starting threads that use it.
void SetVideoDeviceIo(VideoDeviceIo* io);
VideoDeviceIo& VideoIo();

// An open device node, closed when it goes.
class VideoDeviceHandle {
public:
    VideoDeviceHandle() = default;
    explicit VideoDeviceHandle(const std::string& path);
    ~VideoDeviceHandle();
    VideoDeviceHandle(VideoDeviceHandle&& other) noexcept;
    VideoDeviceHandle& operator=(VideoDeviceHandle&& other) noexcept;
    VideoDeviceHandle(const VideoDeviceHandle&) = delete;
    VideoDeviceHandle& operator=(const VideoDeviceHandle&) = delete;

    bool IsOpen() const { return fd >= 0; }
    int Descriptor() const { return fd; }
    // Ioctl on this node; false with errno set on failure.
    bool Control(unsigned long request, void* arg) const;
    void Close();

private:
    int fd = -1;
};

// Node number of "/dev/videoN" (N), or -1 for any other name; orders the device search.
int VideoNodeNumber(const std::string& path);

} // namespace platform
