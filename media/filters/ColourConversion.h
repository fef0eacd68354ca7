// Pixel loops of the colour converters: between the packed 4:2:2 formats, planar YV12 and
// RGB565, in every direction a connection may need. Pictures are in this system's layout
// (PixelFormat.h): rows top first, no gaps; odd widths and heights are allowed.
// Colours follow ITU-R BT.601 with studio range (Y 16..235), in integer arithmetic.
// The reference namespace holds plain per-pixel loops with the same arithmetic, against which
// the fast loops are tested: both must give identical bytes.
#pragma once

#include "media/filters/PixelFormat.h"

#include <cstdint>

namespace media {

// True when ConvertPicture converts from -> to (MJPEG is decoded by MjpegDecoder instead).
bool CanConvert(PixelFormat from, PixelFormat to);

// Converts one picture of width x height; dst holds ImageBytes(to, width, height). False for a
// pair CanConvert refuses or a size below 1.
bool ConvertPicture(PixelFormat from, const uint8_t* src, PixelFormat to, uint8_t* dst, int width, int height);

namespace reference {
bool ConvertPicture(PixelFormat from, const uint8_t* src, PixelFormat to, uint8_t* dst, int width, int height);
}

// Byte positions of the two luma and two chroma samples within a 4-byte pair of a packed format.
struct PackedOrder {
    int y0, u, y1, v;
};
PackedOrder PackedOrderOf(PixelFormat format);

// The colour arithmetic both kinds of loop share.
struct Rgb {
    int r, g, b; // 0..255
};
Rgb YuvToRgb(int y, int u, int v);
uint8_t RgbToY(int r, int g, int b);
uint8_t RgbToU(int r, int g, int b);
uint8_t RgbToV(int r, int g, int b);
uint16_t PackRgb565(int r, int g, int b);
Rgb UnpackRgb565(uint16_t pixel);

} // namespace media
