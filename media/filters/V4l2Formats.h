// The capture formats of a Video4Linux2 device, from its answers to the format, frame-size and
// frame-interval enumerations, as the capture filter lists them as capabilities.
#pragma once

#include "media/filters/PixelFormat.h"
#include "media/filters/VideoDeviceIo.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace media {

// The pixel format of a V4L2 FourCC this system can use (YUYV, UYVY, YVYU, YVU420, RGB565,
// MJPEG and JPEG); nothing for the rest.
std::optional<PixelFormat> PixelFormatFromV4l2(uint32_t fourcc);
uint32_t V4l2FromPixelFormat(PixelFormat format);

// Sizes offered for a device that gives a range instead of a list: the common ones inside it.
std::vector<std::pair<int, int>> CommonSizesWithin(int minWidth, int maxWidth, int stepWidth, int minHeight,
                                                   int maxHeight, int stepHeight);

// Every usable format x size x frame interval, in the order the device gives them. A device
// that gives no intervals for a size gets its current frame interval, or 30 frames a second.
std::vector<VideoFormat> ListV4l2Formats(const platform::VideoDeviceHandle& device);

} // namespace media
