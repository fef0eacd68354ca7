// The camera device search over scripted Video4Linux2 nodes.
#include "media/filters/DeviceManager.h"
#include "platform/LastError.h"
#include "platform/Text.h"
#include "support/media/FakeVideoDevices.h"

#include <gtest/gtest.h>

using platform::DeviceInformation;
using testing_support::FakeCamera;

namespace {

// STREAMING is added to every fake node, so only the capture bit given here tells a camera from
// another device.
FakeCamera Camera(const std::string& card, const std::string& bus, uint32_t caps = V4L2_CAP_VIDEO_CAPTURE)
{
    FakeCamera camera;
    camera.card = card;
    camera.bus = bus;
    camera.deviceCaps = caps | V4L2_CAP_STREAMING;
    return camera;
}

} // namespace

// The nodes are added out of order. The expected search goes by node number. video0 cannot be
// opened and video3 only captures metadata, so video2 becomes CAM1 and video10 becomes CAM2. The
// CAMn numbers count only the cameras found, not the nodes.
TEST(DeviceManager, ListsCaptureNodesInNodeOrderWithLegacyNames)
{
    testing_support::FakeVideoDevices devices;
    devices.Add("/dev/video10", Camera("Rear", "usb-3"));
    devices.Add("/dev/video2", Camera("Front", "usb-2"));
    devices.Add("/dev/video3", Camera("Front meta", "usb-2", V4L2_CAP_META_CAPTURE)); // not a camera
    devices.Add("/dev/video0", Camera("Denied", "usb-1")).openFails = true;

    DeviceInformation info;
    platform::DeviceSearchHandle search = platform::FindFirstDevice(platform::kCameraDeviceClass, &info);
    ASSERT_NE(search, platform::kInvalidDeviceSearch);
    // The search handle must be neither the invalid-search value nor null. These are two separate
    // checks.
    ASSERT_NE(search, nullptr);
    EXPECT_NE(info.hDevice, nullptr);
    EXPECT_EQ(std::wstring(info.szLegacyName), L"CAM1:");
    EXPECT_EQ(std::wstring(info.szDeviceName), L"/dev/video2");
    EXPECT_EQ(std::wstring(info.szBusName), L"usb-2");
    // The device key is the node's sysfs directory, while the device name is the /dev path.
    EXPECT_EQ(std::wstring(info.szDeviceKey), L"/sys/class/video4linux/video2");

    ASSERT_TRUE(platform::FindNextDevice(search, &info));
    EXPECT_EQ(std::wstring(info.szLegacyName), L"CAM2:");
    EXPECT_EQ(std::wstring(info.szDeviceName), L"/dev/video10");

    // Stepping past the last camera fails and sets the not-connected code as the last error.
    EXPECT_FALSE(platform::FindNextDevice(search, &info));
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_DEVICE_NOT_CONNECTED_CODE);
    EXPECT_TRUE(platform::FindDeviceClose(search));
    // Closing the search must release every descriptor it opened, as counted by the fake devices.
    EXPECT_EQ(devices.OpenDescriptors(), 0);
}

TEST(DeviceManager, NoCameraFailsWithLastError)
{
    testing_support::FakeVideoDevices devices;
    devices.Add("/dev/video0", Camera("Output only", "pci", V4L2_CAP_VIDEO_OUTPUT));
    DeviceInformation info;
    // Clearing the last error first ensures the code checked below comes from this FindFirstDevice
    // call.
    platform::SetLastError(0);
    EXPECT_EQ(platform::FindFirstDevice(platform::kCameraDeviceClass, &info), platform::kInvalidDeviceSearch);
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_DEVICE_NOT_CONNECTED_CODE);
    EXPECT_EQ(platform::LastErrorText(platform::GetLastError()), "0x8007048F The device is not connected");

    // Another device class and a record of the wrong size are refused too.
    EXPECT_EQ(platform::FindFirstDevice("{00000000-0000-0000-0000-000000000000}", &info), platform::kInvalidDeviceSearch);
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_NOT_SUPPORTED_CODE);
    // The wrong-size record is refused while a real camera node is present, so the refusal comes
    // from the size check alone.
    info.dwSize = 1584;
    EXPECT_EQ(platform::FindFirstDevice(platform::kCameraDeviceClass, &info), platform::kInvalidDeviceSearch);
    EXPECT_FALSE(platform::FindDeviceClose(platform::kInvalidDeviceSearch));
}

TEST(DeviceManager, FindsTheCameraANameGivesTheCaptureFilter)
{
    testing_support::FakeVideoDevices devices;
    devices.Add("/dev/video0", Camera("Front", "usb-1"));
    devices.Add("/dev/video4", Camera("Rear", "usb-2"));
    struct Case {
        const char* name;
        const char* node; // nullptr: no camera
    };
    // A name may be given four ways: the legacy name, lowercase without its colon, the /dev node,
    // or the sysfs key. A wildcard, a number past the last camera, and an empty name all find
    // nothing.
    const Case cases[] = {{"CAM1:", "/dev/video0"}, {"cam2", "/dev/video4"}, {"/dev/video4", "/dev/video4"},
                          {"/sys/class/video4linux/video0", "/dev/video0"}, {"CAM*", nullptr}, {"CAM3:", nullptr},
                          {"", nullptr}};
    for (const Case& c : cases) {
        platform::CameraDevice found;
        EXPECT_EQ(platform::FindCameraDevice(c.name, found), c.node != nullptr) << c.name;
        if (c.node) {
            EXPECT_EQ(found.deviceName, c.node) << c.name;
        }
    }
}
