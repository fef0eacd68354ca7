// Sizes and codes of the pixel formats.
#include "media/filters/PixelFormat.h"

namespace media {

uint32_t CompressionOf(PixelFormat format)
{
    switch (format) {
    case PixelFormat::YUY2: return MakeFourCC('Y', 'U', 'Y', '2');
    case PixelFormat::UYVY: return MakeFourCC('U', 'Y', 'V', 'Y');
    case PixelFormat::YVYU: return MakeFourCC('Y', 'V', 'Y', 'U');
    case PixelFormat::YV12: return MakeFourCC('Y', 'V', '1', '2');
    case PixelFormat::RGB565: return 3; // BI_BITFIELDS
    case PixelFormat::MJPEG: return MakeFourCC('M', 'J', 'P', 'G');
    }
    // Reached only for a value outside the listed members.
    return 0;
}

uint16_t BitCountOf(PixelFormat format)
{
    switch (format) {
    case PixelFormat::YV12: return 12;
    case PixelFormat::MJPEG: return 24;
    // YUY2, UYVY, YVYU and RGB565 all count 16 bits.
    default: return 16;
    }
}

const char* NameOf(PixelFormat format)
{
    switch (format) {
    case PixelFormat::YUY2: return "YUY2";
    case PixelFormat::UYVY: return "UYVY";
    case PixelFormat::YVYU: return "YVYU";
    case PixelFormat::YV12: return "YV12";
    case PixelFormat::RGB565: return "RGB565";
    case PixelFormat::MJPEG: return "MJPG";
    }
    return "?";
}

bool IsPacked422(PixelFormat format)
{
    return format == PixelFormat::YUY2 || format == PixelFormat::UYVY || format == PixelFormat::YVYU;
}

size_t RowBytes(PixelFormat format, int width)
{
    if (IsPacked422(format)) {
        // Width 641 gives ChromaSize 321 pairs, so 1284 bytes.
        return static_cast<size_t>(ChromaSize(width)) * 4;
    }
    if (format == PixelFormat::RGB565) {
        return static_cast<size_t>(width) * 2;
    }
    // YV12 and MJPEG, whose ImageBytes does not use this, get one byte a pixel: for YV12, a row of
    // its Y plane.
    return static_cast<size_t>(width);
}

size_t ImageBytes(PixelFormat format, int width, int height)
{
    // A zero or negative size gives 0 before the casts to size_t, where a negative value would
    // wrap to a huge one.
    if (width <= 0 || height <= 0) {
        return 0;
    }
    const size_t h = static_cast<size_t>(height);
    switch (format) {
    case PixelFormat::YV12:
        // Width 641 by height 481: 308321 Y bytes plus two chroma planes of 321 x 241 = 77361
        // bytes each, 463043 in all.
        return static_cast<size_t>(width) * h + 2 * static_cast<size_t>(ChromaSize(width)) * ChromaSize(height);
    case PixelFormat::MJPEG:
        // Room for a poorly compressed picture: two bytes a pixel is more than any camera sends.
        return static_cast<size_t>(width) * h * 2;
    default:
        // Packed 4:2:2 and RGB565: rows follow each other with no padding.
        return RowBytes(format, width) * h;
    }
}

} // namespace media
