// The device search of the platform: finds the active devices of a device class. The one class
// this system asks for is the camera class, answered from the Video4Linux2 capture devices
// (nodes /dev/videoN whose capabilities include video capture), in node-number order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The camera device class, in the text form of its identifier.
constexpr const char* kCameraDeviceClass = "{CB998A05-122C-4166-846A-933E4D7E3C86}";

constexpr size_t kDeviceNameChars = 260;
constexpr size_t kLegacyNameChars = 6;

// One found device. Text fields are terminated wide strings.
struct DeviceInformation {
    uint32_t dwSize = sizeof(DeviceInformation); // bytes; set by the caller before a search
    void* hDevice = nullptr;                     // non-null for an active device
    void* hParentDevice = nullptr;
    wchar_t szLegacyName[kLegacyNameChars] = {}; // "CAM1:": class prefix, position (1-9), colon
    wchar_t szDeviceKey[kDeviceNameChars] = {};  // the device's sysfs folder
    wchar_t szDeviceName[kDeviceNameChars] = {}; // the node, "/dev/video0"
    wchar_t szBusName[kDeviceNameChars] = {};    // the driver's bus text, "usb-0000:00:14.0-1"
};

using DeviceSearchHandle = void*;
inline DeviceSearchHandle const kInvalidDeviceSearch = reinterpret_cast<DeviceSearchHandle>(~uintptr_t{0});

// Starts a search and fills info with the first device. On failure returns kInvalidDeviceSearch
// and sets the last error: 1167 (device not connected) when the class has no device, 50 (not
// supported) for another class, 87 for a bad record.
DeviceSearchHandle FindFirstDevice(const std::string& deviceClass, DeviceInformation* info);
// The next device of the search; false with last error 1167 when there is none.
bool FindNextDevice(DeviceSearchHandle search, DeviceInformation* info);
// Ends a search; false for a handle that is not one.
bool FindDeviceClose(DeviceSearchHandle search);

// A camera as the capture filter needs it.
struct CameraDevice {
    std::string legacyName; // "CAM1:"
    std::string deviceKey;  // "/sys/class/video4linux/video0"
    std::string deviceName; // "/dev/video0"
    std::string busName;    // bus text of the driver
    std::string cardName;   // the driver's name for the camera, for log lines
};

// The capture devices present now, in node-number order; legacy names number them from 1.
std::vector<CameraDevice> FindCameraDevices();
// The camera a capture filter is told to use: a legacy name ("CAM1:", with or without the
// colon), a node path or a sysfs key. False when nothing present matches.
bool FindCameraDevice(const std::string& name, CameraDevice& found);

} // namespace platform
