// Scripted Video4Linux2 devices for tests: nodes with capabilities, formats, sizes, frame
// intervals, a zoom control and a stream of numbered pictures, optionally unplugged after a
// number of frames. Installs itself as the platform's device access while it lives.
#pragma once

#include "media/filters/VideoDeviceIo.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <linux/videodev2.h>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

struct FakeCamera {
    struct Size {
        uint32_t width, height;
        std::vector<v4l2_fract> intervals; // discrete frame intervals, seconds
    };
    struct Format {
        uint32_t fourcc;
        std::vector<Size> sizes;
        // When set, the sizes are answered as this range instead (and their intervals are lost).
        bool stepwise = false;
        v4l2_frmsize_stepwise range{};
    };

    std::string card = "Fake camera";
    std::string bus = "usb-fake-1";
    uint32_t deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    bool openFails = false;
    std::vector<Format> formats;
    bool hasZoom = false;
    int32_t zoomMin = 0, zoomMax = 0, zoomStep = 0, zoomDefault = 0;
    bool refuseSetFormat = false;  // answers S_FMT with another size
    uint32_t buffersGranted = 4;
    int unplugAfterFrames = -1;    // -1: never
    bool monotonicStamps = true;
    // Driver stamp of frame n (µs); default: the platform counter when it is taken.
    std::function<int64_t(int)> stamp;
    size_t mjpegBytes = 1000;      // bytes of each MJPEG picture
    std::vector<uint8_t> picture;  // when set, every frame carries these bytes instead of its number

    // State the fake keeps.
    uint32_t fourcc = 0, width = 0, height = 0;
    int32_t zoom = 0;
    bool streaming = false, unplugged = false;
    int delivered = 0;             // pictures dequeued
    std::vector<std::vector<uint8_t>> buffers;
    std::deque<uint32_t> queued;
    int maps = 0;                  // mapped buffers not yet unmapped
};

class FakeVideoDevices : public platform::VideoDeviceIo {
public:
    FakeVideoDevices();
    ~FakeVideoDevices() override;

    FakeCamera& Add(const std::string& node, FakeCamera camera = {});
    FakeCamera& Camera(const std::string& node) { return nodes.at(node); }
    // An unplugged camera plugged in again (any thread): it opens and streams anew, never unplugging.
    void Replug(const std::string& node);
    int OpenDescriptors() const;

    std::vector<std::string> ListNodes() override;
    int Open(const std::string& path) override;
    void Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* arg) override;
    void* Map(int fd, size_t length, off_t offset) override;
    void Unmap(void* address, size_t length) override;
    int WaitReadable(int fd, int timeoutMs) override;

private:
    int Handle(FakeCamera& camera, unsigned long request, void* arg);
    size_t FrameBytes(const FakeCamera& camera) const;

    mutable std::mutex lock; // guards every field and camera: the stream runs on its own thread
    std::map<std::string, FakeCamera> nodes;
    std::map<int, std::string> descriptors;
    std::map<void*, FakeCamera*> mapped;
    int nextDescriptor = 100;
};

} // namespace testing_support
