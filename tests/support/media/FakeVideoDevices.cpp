// Scripted Video4Linux2 devices.
#include "support/media/FakeVideoDevices.h"

#include "platform/Clock.h"

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace testing_support {

// Every platform video call goes to this object from here until the destructor clears it, so it
// must outlive any code that opens cameras.
FakeVideoDevices::FakeVideoDevices() { platform::SetVideoDeviceIo(this); }

FakeVideoDevices::~FakeVideoDevices() { platform::SetVideoDeviceIo(nullptr); }

// The current format becomes the first listed format at its first size, and zoom starts at its
// default. Adding an existing node replaces it. The returned reference points into a std::map, so
// later Adds do not invalidate it.
FakeCamera& FakeVideoDevices::Add(const std::string& node, FakeCamera camera)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!camera.formats.empty() && camera.formats[0].sizes.size() > 0) {
        camera.fourcc = camera.formats[0].fourcc;
        camera.width = camera.formats[0].sizes[0].width;
        camera.height = camera.formats[0].sizes[0].height;
    }
    camera.zoom = camera.zoomDefault;
    return nodes[node] = std::move(camera);
}

// Only the plug and stream flags are reset: delivered, buffers and queue are kept, and setting
// unplugAfterFrames to -1 stops it from unplugging again. nodes.at throws std::out_of_range for an
// unknown node.
void FakeVideoDevices::Replug(const std::string& node)
{
    std::lock_guard<std::mutex> guard(lock);
    FakeCamera& camera = nodes.at(node);
    camera.unplugged = false;
    camera.unplugAfterFrames = -1;
    camera.streaming = false;
}

int FakeVideoDevices::OpenDescriptors() const
{
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<int>(descriptors.size());
}

std::vector<std::string> FakeVideoDevices::ListNodes()
{
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> list;
    // Reverse order, as a directory listing may give them: the search must sort.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        list.push_back(it->first);
    }
    return list;
}

// Unknown or unplugged nodes fail with ENOENT and openFails gives EACCES. Descriptors count up
// from 100 and are never reused.
int FakeVideoDevices::Open(const std::string& path)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = nodes.find(path);
    if (it == nodes.end() || it->second.unplugged) {
        errno = ENOENT;
        return -1;
    }
    if (it->second.openFails) {
        errno = EACCES;
        return -1;
    }
    descriptors[nextDescriptor] = path;
    return nextDescriptor++;
}

// Only forgets the descriptor: streaming, queued buffers and mappings of the camera stay as they
// are.
void FakeVideoDevices::Close(int fd)
{
    std::lock_guard<std::mutex> guard(lock);
    descriptors.erase(fd);
}

// YVU420 takes 12 bits per pixel, so 640x480 gives 460800 bytes. MJPEG uses the picture's size, or
// mjpegBytes when there is no picture. Any other format takes 2 bytes per pixel, so 640x480 gives
// 614400.
size_t FakeVideoDevices::FrameBytes(const FakeCamera& c) const
{
    switch (c.fourcc) {
    case V4L2_PIX_FMT_YVU420: return c.width * c.height * 3 / 2;
    case V4L2_PIX_FMT_MJPEG: return c.picture.empty() ? c.mjpegBytes : c.picture.size();
    default: return c.width * c.height * 2;
    }
}

// Once a camera is unplugged, descriptors opened earlier get ENODEV for every request.
int FakeVideoDevices::Ioctl(int fd, unsigned long request, void* arg)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = descriptors.find(fd);
    if (it == descriptors.end()) {
        errno = EBADF;
        return -1;
    }
    FakeCamera& camera = nodes.at(it->second);
    if (camera.unplugged) {
        errno = ENODEV;
        return -1;
    }
    return Handle(camera, request, arg);
}

// Runs with the lock held by Ioctl and answers one request against the camera's state, setting
// errno through fail on refusal.
int FakeVideoDevices::Handle(FakeCamera& c, unsigned long request, void* arg)
{
    auto fail = [](int err) {
        errno = err;
        return -1;
    };
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto* caps = static_cast<v4l2_capability*>(arg);
        *caps = {};
        // The structure was zeroed and at most size-1 bytes are copied, so the last byte stays
        // zero even when the text is cut short.
        std::strncpy(reinterpret_cast<char*>(caps->card), c.card.c_str(), sizeof(caps->card) - 1);
        std::strncpy(reinterpret_cast<char*>(caps->bus_info), c.bus.c_str(), sizeof(caps->bus_info) - 1);
        caps->device_caps = c.deviceCaps;
        // capabilities is a superset of device_caps: it also carries V4L2_CAP_DEVICE_CAPS and a
        // META_CAPTURE bit that device_caps lacks.
        caps->capabilities = c.deviceCaps | V4L2_CAP_DEVICE_CAPS | V4L2_CAP_META_CAPTURE;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto* desc = static_cast<v4l2_fmtdesc*>(arg);
        if (desc->index >= c.formats.size()) {
            return fail(EINVAL);
        }
        desc->pixelformat = c.formats[desc->index].fourcc;
        return 0;
    }
    // A stepwise format answers only index 0, with its range. A discrete format indexes its sizes
    // list. A fourcc that is not listed gives EINVAL.
    case VIDIOC_ENUM_FRAMESIZES: {
        auto* size = static_cast<v4l2_frmsizeenum*>(arg);
        for (const FakeCamera::Format& f : c.formats) {
            if (f.fourcc != size->pixel_format) {
                continue;
            }
            if (f.stepwise) {
                if (size->index > 0) {
                    return fail(EINVAL);
                }
                size->type = V4L2_FRMSIZE_TYPE_STEPWISE;
                size->stepwise = f.range;
                return 0;
            }
            if (size->index >= f.sizes.size()) {
                return fail(EINVAL);
            }
            size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            size->discrete = {f.sizes[size->index].width, f.sizes[size->index].height};
            return 0;
        }
        return fail(EINVAL);
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* ival = static_cast<v4l2_frmivalenum*>(arg);
        for (const FakeCamera::Format& f : c.formats) {
            for (const FakeCamera::Size& s : f.sizes) {
                // The first size that matches the fourcc and the exact width and height answers
                // the request, and index walks its intervals.
                if (f.fourcc == ival->pixel_format && s.width == ival->width && s.height == ival->height) {
                    if (ival->index >= s.intervals.size()) {
                        return fail(EINVAL);
                    }
                    ival->type = V4L2_FRMIVAL_TYPE_DISCRETE;
                    ival->discrete = s.intervals[ival->index];
                    return 0;
                }
            }
        }
        return fail(EINVAL);
    }
    case VIDIOC_G_FMT:
    case VIDIOC_S_FMT: {
        auto* f = static_cast<v4l2_format*>(arg);
        // Any fourcc and size is taken, even ones never listed. refuseSetFormat halves the size,
        // for example 640x480 becomes 320x240, and the caller only learns this from the reply.
        if (request == VIDIOC_S_FMT) {
            if (c.streaming) {
                return fail(EBUSY);
            }
            c.fourcc = f->fmt.pix.pixelformat;
            c.width = c.refuseSetFormat ? f->fmt.pix.width / 2 : f->fmt.pix.width;
            c.height = c.refuseSetFormat ? f->fmt.pix.height / 2 : f->fmt.pix.height;
        }
        f->fmt.pix.pixelformat = c.fourcc;
        f->fmt.pix.width = c.width;
        f->fmt.pix.height = c.height;
        // YVU420 reports its luma row width, MJPEG reports 0, and other formats report 2 bytes per
        // pixel.
        f->fmt.pix.bytesperline = c.fourcc == V4L2_PIX_FMT_YVU420 ? c.width : c.fourcc == V4L2_PIX_FMT_MJPEG ? 0 : c.width * 2;
        f->fmt.pix.sizeimage = static_cast<uint32_t>(FrameBytes(c));
        return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
        auto* parm = static_cast<v4l2_streamparm*>(arg);
        // The rate is always 1/30 s, and a requested rate is ignored.
        parm->parm.capture.timeperframe = {1, 30};
        return 0;
    }
    case VIDIOC_QUERYCTRL: {
        auto* q = static_cast<v4l2_queryctrl*>(arg);
        // Absolute zoom is the only control, and only when hasZoom is set.
        if (q->id != V4L2_CID_ZOOM_ABSOLUTE || !c.hasZoom) {
            return fail(EINVAL);
        }
        q->minimum = c.zoomMin;
        q->maximum = c.zoomMax;
        q->step = c.zoomStep;
        q->default_value = c.zoomDefault;
        q->flags = 0;
        return 0;
    }
    case VIDIOC_G_CTRL:
    case VIDIOC_S_CTRL: {
        auto* control = static_cast<v4l2_control*>(arg);
        if (control->id != V4L2_CID_ZOOM_ABSOLUTE || !c.hasZoom) {
            return fail(EINVAL);
        }
        if (request == VIDIOC_S_CTRL) {
            // Values from zoomMin to zoomMax inclusive are stored; zoomStep plays no part.
            if (control->value < c.zoomMin || control->value > c.zoomMax) {
                return fail(ERANGE);
            }
            c.zoom = control->value;
        }
        control->value = c.zoom;
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto* r = static_cast<v4l2_requestbuffers*>(arg);
        // Refused while streaming or while any buffer is still mapped. A count of 8 with 4 granted
        // gives 4, and 0 frees everything. Buffers are sized from the current format plus 64
        // bytes, so S_FMT has to come first.
        if (c.streaming || c.maps > 0) {
            return fail(EBUSY);
        }
        c.buffers.clear();
        c.queued.clear();
        r->count = r->count == 0 ? 0 : std::min(r->count, c.buffersGranted);
        for (uint32_t i = 0; i < r->count; ++i) {
            c.buffers.emplace_back(FrameBytes(c) + 64);
        }
        return 0;
    }
    case VIDIOC_QUERYBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (b->index >= c.buffers.size()) {
            return fail(EINVAL);
        }
        b->length = static_cast<uint32_t>(c.buffers[b->index].size());
        // Map divides this offset back by 4096, so buffer 2 is at offset 8192.
        b->m.offset = b->index * 4096;
        return 0;
    }
    case VIDIOC_QBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (b->index >= c.buffers.size()) {
            return fail(EINVAL);
        }
        c.queued.push_back(b->index);
        return 0;
    }
    case VIDIOC_DQBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        // EAGAIN stands in for a driver with nothing ready, so the caller can poll again.
        if (!c.streaming || c.queued.empty()) {
            return fail(EAGAIN);
        }
        b->index = c.queued.front();
        c.queued.pop_front();
        const int n = c.delivered++;
        std::vector<uint8_t>& data = c.buffers[b->index];
        // Fills the whole buffer with the low byte of the frame number (frame 300 gives 0x2C).
        // When a picture is set, it then overwrites the start, cut to the buffer size.
        std::memset(data.data(), n & 0xFF, data.size());
        if (!c.picture.empty()) {
            std::memcpy(data.data(), c.picture.data(), std::min(c.picture.size(), data.size()));
        }
        b->bytesused = static_cast<uint32_t>(FrameBytes(c));
        const int64_t us = c.stamp ? c.stamp(n) : platform::QueryPerformanceCounter();
        // The stamp is in µs: 1234567 gives tv_sec 1 and tv_usec 234567.
        b->timestamp.tv_sec = us / 1000000;
        b->timestamp.tv_usec = us % 1000000;
        b->flags = c.monotonicStamps ? V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC : V4L2_BUF_FLAG_TIMESTAMP_UNKNOWN;
        // With unplugAfterFrames 3, the third dequeue still returns its frame and then unplugs the
        // camera. delivered is not reset by Replug.
        if (c.unplugAfterFrames >= 0 && c.delivered >= c.unplugAfterFrames) {
            c.unplugged = true;
            c.streaming = false;
        }
        return 0;
    }
    // STREAMON checks neither buffers nor the queue; STREAMOFF drops the queue but keeps buffers
    // and mappings.
    case VIDIOC_STREAMON:
        c.streaming = true;
        return 0;
    case VIDIOC_STREAMOFF:
        c.streaming = false;
        c.queued.clear();
        return 0;
    // Unknown requests get ENOTTY.
    default:
        return fail(ENOTTY);
    }
}

// The returned address is the buffer's own storage, so frames written by DQBUF appear there
// directly. Each mapping raises maps, which blocks REQBUFS until Unmap.
void* FakeVideoDevices::Map(int fd, size_t length, off_t offset)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = descriptors.find(fd);
    if (it == descriptors.end()) {
        errno = EBADF;
        return nullptr;
    }
    FakeCamera& c = nodes.at(it->second);
    const size_t index = static_cast<size_t>(offset / 4096);
    if (index >= c.buffers.size() || length > c.buffers[index].size()) {
        errno = EINVAL;
        return nullptr;
    }
    ++c.maps;
    void* address = c.buffers[index].data();
    mapped[address] = &c;
    return address;
}

// Addresses that were never mapped, or were already unmapped, are ignored.
void FakeVideoDevices::Unmap(void* address, size_t)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = mapped.find(address);
    if (it != mapped.end()) {
        --it->second->maps;
        mapped.erase(it);
    }
}

// The timeout is ignored: it answers at once with 1 when streaming with a buffer queued, 0
// otherwise, and -1 with ENODEV once unplugged.
int FakeVideoDevices::WaitReadable(int fd, int)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = descriptors.find(fd);
    if (it == descriptors.end()) {
        errno = EBADF;
        return -1;
    }
    const FakeCamera& c = nodes.at(it->second);
    if (c.unplugged) {
        errno = ENODEV;
        return -1;
    }
    return c.streaming && !c.queued.empty() ? 1 : 0;
}

} // namespace testing_support
