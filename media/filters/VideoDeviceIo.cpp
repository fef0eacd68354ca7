// The real Video4Linux2 node access and the RAII handle.
#include "media/filters/VideoDeviceIo.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// The process-wide default: each method is a direct system call on the device node.
class RealVideoDeviceIo : public VideoDeviceIo {
public:
    std::vector<std::string> ListNodes() override
    {
        std::vector<std::string> nodes;
        std::error_code error;
        // The error-code form: a missing or unreadable /dev gives an empty list instead of an
        // exception.
        for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
            const std::string path = entry.path().string();
            // Keeps only /dev/video followed by digits: /dev/video0 stays, /dev/videox is dropped.
            if (VideoNodeNumber(path) >= 0) {
                nodes.push_back(path);
            }
        }
        return nodes;
    }
    int Open(const std::string& path) override
    {
        // Non-blocking: a vanished camera must not hang the streaming thread in a read.
        return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    void Close(int fd) override { ::close(fd); }
    int Ioctl(int fd, unsigned long request, void* arg) override
    {
        int result;
        // A call cut short by a signal is repeated, so callers never see EINTR.
        do {
            result = ::ioctl(fd, request, arg);
        } while (result == -1 && errno == EINTR);
        return result;
    }
    void* Map(int fd, size_t length, off_t offset) override
    {
        void* address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
        // MAP_FAILED is turned into nullptr to match the interface; errno stays as mmap set it.
        return address == MAP_FAILED ? nullptr : address;
    }
    void Unmap(void* address, size_t length) override { ::munmap(address, length); }
    int WaitReadable(int fd, int timeoutMs) override
    {
        pollfd p{fd, POLLIN, 0};
        int result;
        do {
            result = ::poll(&p, 1, timeoutMs);
        } while (result == -1 && errno == EINTR);
        // Error, hang-up or invalid descriptor bits count as the device being gone, even when poll
        // says ready.
        if (result > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            // An unplugged camera wakes poll with an error instead of a frame.
            errno = ENODEV;
            return -1;
        }
        return result;
    }
};

RealVideoDeviceIo realIo;
// When null, VideoIo() answers with realIo; the pointer is swapped without any locking.
VideoDeviceIo* installed = nullptr;

} // namespace

void SetVideoDeviceIo(VideoDeviceIo* io) { installed = io; }

VideoDeviceIo& VideoIo() { return installed ? *installed : realIo; }

VideoDeviceHandle::VideoDeviceHandle(const std::string& path) : fd(VideoIo().Open(path)) {}

VideoDeviceHandle::~VideoDeviceHandle() { Close(); }

// The moved-from handle keeps -1, so its destructor closes nothing.
VideoDeviceHandle::VideoDeviceHandle(VideoDeviceHandle&& other) noexcept : fd(std::exchange(other.fd, -1)) {}

VideoDeviceHandle& VideoDeviceHandle::operator=(VideoDeviceHandle&& other) noexcept
{
    // Without this check, moving a handle into itself would close the descriptor it then keeps.
    if (this != &other) {
        Close();
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

bool VideoDeviceHandle::Control(unsigned long request, void* arg) const
{
    // A closed handle fails as an ioctl on a bad descriptor would, so callers check errno the same
    // way.
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    return VideoIo().Ioctl(fd, request, arg) == 0;
}

void VideoDeviceHandle::Close()
{
    if (fd >= 0) {
        VideoIo().Close(fd);
        fd = -1;
    }
}

int VideoNodeNumber(const std::string& path)
{
    constexpr std::string_view prefix = "/dev/video";
    // At least one character must follow the prefix: "/dev/video" alone gives -1.
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) {
        return -1;
    }
    int number = 0;
    for (size_t i = prefix.size(); i < path.size(); ++i) {
        // The bound is checked before multiplying, so number stays at most 1000009 and cannot
        // overflow; "/dev/video12" gives 12.
        if (path[i] < '0' || path[i] > '9' || number > 100000) {
            return -1;
        }
        number = number * 10 + (path[i] - '0');
    }
    return number;
}

} // namespace platform
