// The pixel formats that cameras, converters and the file source hand around, and the memory
// layout this system gives each of them: rows top first, packed without gaps.
#pragma once

#include "media/framework/Types.h"

#include <cstddef>
#include <cstdint>

namespace media {

enum class PixelFormat {
    YUY2,   // packed 4:2:2, bytes Y0 U Y1 V
    UYVY,   // packed 4:2:2, bytes U Y0 V Y1
    YVYU,   // packed 4:2:2, bytes Y0 V Y1 U
    YV12,   // planar 4:2:0: Y plane, then V (Cr), then U (Cb)
    RGB565, // 16-bit little-endian words, red in the top bits
    MJPEG,  // one JPEG picture per frame; size varies
};

// Bitmap-header compression code: the FourCC, or 3 (bit fields) for RGB565.
uint32_t CompressionOf(PixelFormat format);
// Bits per pixel as a bitmap header counts them (MJPEG: 24, the decoded picture).
uint16_t BitCountOf(PixelFormat format);
const char* NameOf(PixelFormat format);
bool IsPacked422(PixelFormat format);

// Bytes of one row of a packed format: a pair of pixels shares 4 bytes, so an odd width
// rounds up to the next pair. RGB565: 2 bytes a pixel.
size_t RowBytes(PixelFormat format, int width);
// Chroma plane size of 4:2:0: odd sizes round up, the last chroma sample covers one pixel.
constexpr int ChromaSize(int luma) { return (luma + 1) / 2; }
// Bytes of one whole picture; for MJPEG the largest sensible compressed frame.
size_t ImageBytes(PixelFormat format, int width, int height);

// A rectangle of a picture in pixels: columns x0..x1 - 1, rows y0..y1 - 1.
struct PictureRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

// One capture format: what a camera offers and a stream carries.
struct VideoFormat {
    PixelFormat format = PixelFormat::YUY2;
    int width = 0;          // pixels
    int height = 0;         // pixels
    int64_t frameTime = 0;  // 100-ns units between frames

    bool operator==(const VideoFormat&) const = default;
};

} // namespace media
