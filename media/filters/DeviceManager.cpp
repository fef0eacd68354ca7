// Device search over the Video4Linux2 capture nodes.
#include "media/filters/DeviceManager.h"

#include "platform/LastError.h"
#include "platform/Text.h"
#include "platform/Trace.h"
#include "media/filters/VideoDeviceIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/videodev2.h>
#include <strings.h>

namespace platform {

namespace {

// An open search: the devices found when it started and the next one to hand out.
struct DeviceSearch {
    uint32_t magic = kMagic;
    std::vector<CameraDevice> devices;
    size_t next = 0;

    static constexpr uint32_t kMagic = 0x44455653; // tells a search from any other pointer
};

std::string CapText(const uint8_t* text, size_t size)
{
    return std::string(reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text), size));
}

template <size_t N>
void CopyWide(wchar_t (&target)[N], const std::string& text)
{
    const std::wstring wide = Utf8ToWide(text);
    const size_t count = std::min(wide.size(), N - 1);
    std::copy_n(wide.begin(), count, target);
    target[count] = L'\0';
}

bool Fill(const DeviceSearch& search, size_t index, DeviceInformation* info)
{
    const CameraDevice& device = search.devices[index];
    const uint32_t size = info->dwSize;
    *info = DeviceInformation{};
    info->dwSize = size;
    // A handle that is never null and names the device within this search.
    info->hDevice = reinterpret_cast<void*>(static_cast<uintptr_t>(index + 1));
    CopyWide(info->szLegacyName, device.legacyName);
    CopyWide(info->szDeviceKey, device.deviceKey);
    CopyWide(info->szDeviceName, device.deviceName);
    CopyWide(info->szBusName, device.busName);
    return true;
}

DeviceSearch* AsSearch(DeviceSearchHandle handle)
{
    if (handle == nullptr || handle == kInvalidDeviceSearch) {
        return nullptr;
    }
    auto* search = static_cast<DeviceSearch*>(handle);
    return search->magic == DeviceSearch::kMagic ? search : nullptr;
}

} // namespace

std::vector<CameraDevice> FindCameraDevices()
{
    std::vector<std::string> nodes = VideoIo().ListNodes();
    std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
        return VideoNodeNumber(a) < VideoNodeNumber(b);
    });
    std::vector<CameraDevice> cameras;
    for (const std::string& node : nodes) {
        VideoDeviceHandle device(node);
        if (!device.IsOpen()) {
            // Usually a permission problem (the user is not in the video group): worth a line,
            // since the camera then seems not to be there.
            Trace(2, "Video device " + node + " cannot be opened: " + std::strerror(errno));
            continue;
        }
        v4l2_capability caps{};
        if (!device.Control(VIDIOC_QUERYCAP, &caps)) {
            continue; // not a V4L2 node
        }
        // A node reports its own abilities in device_caps; older drivers only the whole device's.
        const uint32_t abilities = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
        if (!(abilities & V4L2_CAP_VIDEO_CAPTURE)) {
            continue; // metadata and output nodes of the same device
        }
        CameraDevice camera;
        // Legacy names have room for one digit: the tenth camera and later get none.
        if (cameras.size() < 9) {
            camera.legacyName = "CAM" + std::to_string(cameras.size() + 1) + ":";
        }
        camera.deviceKey = "/sys/class/video4linux/" + node.substr(node.rfind('/') + 1);
        camera.deviceName = node;
        camera.busName = CapText(caps.bus_info, sizeof(caps.bus_info));
        camera.cardName = CapText(caps.card, sizeof(caps.card));
        cameras.push_back(std::move(camera));
    }
    return cameras;
}

bool FindCameraDevice(const std::string& name, CameraDevice& found)
{
    if (name.empty()) {
        return false;
    }
    for (const CameraDevice& camera : FindCameraDevices()) {
        const std::string bare = camera.legacyName.empty() ? "" : camera.legacyName.substr(0, camera.legacyName.size() - 1);
        if ((!camera.legacyName.empty() && (strcasecmp(name.c_str(), camera.legacyName.c_str()) == 0 ||
                                            strcasecmp(name.c_str(), bare.c_str()) == 0)) ||
            name == camera.deviceName || name == camera.deviceKey) {
            found = camera;
            return true;
        }
    }
    return false;
}

DeviceSearchHandle FindFirstDevice(const std::string& deviceClass, DeviceInformation* info)
{
    if (info == nullptr || info->dwSize != sizeof(DeviceInformation)) {
        SetLastError(ERROR_INVALID_PARAMETER_CODE);
        return kInvalidDeviceSearch;
    }
    if (strcasecmp(deviceClass.c_str(), kCameraDeviceClass) != 0) {
        SetLastError(ERROR_NOT_SUPPORTED_CODE);
        return kInvalidDeviceSearch;
    }
    auto* search = new DeviceSearch;
    search->devices = FindCameraDevices();
    if (search->devices.empty()) {
        delete search;
        SetLastError(ERROR_DEVICE_NOT_CONNECTED_CODE);
        return kInvalidDeviceSearch;
    }
    Fill(*search, 0, info);
    search->next = 1;
    return search;
}

bool FindNextDevice(DeviceSearchHandle handle, DeviceInformation* info)
{
    DeviceSearch* search = AsSearch(handle);
    if (search == nullptr || info == nullptr || info->dwSize != sizeof(DeviceInformation)) {
        SetLastError(search == nullptr ? ERROR_INVALID_HANDLE_CODE : ERROR_INVALID_PARAMETER_CODE);
        return false;
    }
    if (search->next >= search->devices.size()) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED_CODE);
        return false;
    }
    Fill(*search, search->next++, info);
    return true;
}

bool FindDeviceClose(DeviceSearchHandle handle)
{
    DeviceSearch* search = AsSearch(handle);
    if (search == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE_CODE);
        return false;
    }
    search->magic = 0;
    delete search;
    return true;
}

} // namespace platform
