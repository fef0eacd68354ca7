// Video media types of the platform's filters.
#include "media/filters/VideoMediaType.h"

#include <cstdlib>

namespace media {

// Gives GUID_NULL for any value outside the six listed formats.
const GUID& SubtypeOf(PixelFormat format)
{
    switch (format) {
    case PixelFormat::YUY2: return MEDIASUBTYPE_YUY2;
    case PixelFormat::UYVY: return MEDIASUBTYPE_UYVY;
    case PixelFormat::YVYU: return MEDIASUBTYPE_YVYU;
    case PixelFormat::YV12: return MEDIASUBTYPE_YV12;
    case PixelFormat::RGB565: return MEDIASUBTYPE_RGB565;
    case PixelFormat::MJPEG: return MEDIASUBTYPE_MJPG;
    }
    return GUID_NULL;
}

// Inverse of SubtypeOf, found by a linear search over the six formats. On false, format is left
// untouched.
bool PixelFormatFromSubtype(const GUID& subtype, PixelFormat& format)
{
    for (PixelFormat f : {PixelFormat::YUY2, PixelFormat::UYVY, PixelFormat::YVYU, PixelFormat::YV12,
                          PixelFormat::RGB565, PixelFormat::MJPEG}) {
        if (SubtypeOf(f) == subtype) {
            format = f;
            return true;
        }
    }
    return false;
}

// If the format block cannot be allocated, the type is returned without a block.
CMediaType MakeVideoMediaType(const VideoFormat& format)
{
    CMediaType type(MEDIATYPE_Video);
    type.SetSubtype(&SubtypeOf(format.format));
    type.SetFormatType(&FORMAT_VideoInfo);
    // RGB565 carries its three colour masks after the header, as bit-field bitmaps do.
    const bool masks = format.format == PixelFormat::RGB565;
    // For RGB565 the block is VIDEOINFOHEADER followed by three 32-bit masks, 12 bytes more.
    const ULONG length = sizeof(VIDEOINFOHEADER) + (masks ? 3 * sizeof(DWORD) : 0);
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(length));
    if (info == nullptr) {
        return type;
    }
    const DWORD imageBytes = static_cast<DWORD>(ImageBytes(format.format, format.width, format.height));
    info->rcSource = {0, 0, format.width, format.height};
    info->rcTarget = info->rcSource;
    info->AvgTimePerFrame = format.frameTime;
    if (format.frameTime > 0) {
        // The product is widened to 64 bits before the division so large pictures do not overflow.
        // A frame time of 0 skips the division and leaves the bit rate at 0.
        info->dwBitRate = static_cast<DWORD>(static_cast<int64_t>(imageBytes) * 8 * kUnitsPerSecond / format.frameTime);
    }
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = format.width;
    info->bmiHeader.biHeight = format.height;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = BitCountOf(format.format);
    info->bmiHeader.biCompression = CompressionOf(format.format);
    info->bmiHeader.biSizeImage = imageBytes;
    if (masks) {
        // info + 1 points just past the VIDEOINFOHEADER, where the extra 12 bytes begin.
        DWORD* mask = reinterpret_cast<DWORD*>(info + 1);
        // Red, green and blue masks of the 5-6-5 bit layout.
        mask[0] = 0xF800;
        mask[1] = 0x07E0;
        mask[2] = 0x001F;
    }
    // MJPEG pictures vary in size, so no fixed sample size is stated.
    if (format.format == PixelFormat::MJPEG) {
        type.SetVariableSize();
        type.lSampleSize = 0;
    } else {
        type.SetSampleSize(imageBytes);
    }
    type.SetTemporalCompression(false);
    return type;
}

// A frame time of 0 is accepted as it stands. A null VideoInfo result, an unknown subtype, a width
// below 1 or a zero height all give false.
bool VideoFormatFromMediaType(const AM_MEDIA_TYPE& type, VideoFormat& format)
{
    if (type.majortype != MEDIATYPE_Video || type.formattype != FORMAT_VideoInfo) {
        return false;
    }
    const VIDEOINFOHEADER* info = VideoInfo(type);
    PixelFormat pixel;
    if (info == nullptr || !PixelFormatFromSubtype(type.subtype, pixel) || info->bmiHeader.biWidth < 1 ||
        info->bmiHeader.biHeight == 0) {
        return false;
    }
    format.format = pixel;
    format.width = info->bmiHeader.biWidth;
    // Rows are taken in memory order whichever way the height points.
    format.height = std::abs(info->bmiHeader.biHeight);
    format.frameTime = info->AvgTimePerFrame;
    return true;
}

} // namespace media
