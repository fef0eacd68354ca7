// Off-screen drawing: memory drawing contexts and bitmaps compatible with the 16-bit screen,
// held as RGB565 pixel buffers in memory and drawn in software, pixel for pixel: plain,
// stretching and masked copies, solid fills with brushes and 1-pixel pen lines.
//
// Handles are shared: a bitmap, context, brush or pen lives while any handle to it is held.
// Deleting a handle gives up the caller's share only, so a window that was handed a bitmap keeps
// painting from it after its producer has deleted or replaced it.
//
// Threads: any thread may use any handle. Each bitmap's pixels are guarded by its own mutex
// (Bitmap::Lock). Every call here that reads or writes pixels takes the locks of the bitmaps it
// touches for the whole operation, several of them in address order; do not hold Bitmap::Lock()
// around such a call. Code that reads Pixels() itself holds Bitmap::Lock() while it reads. A
// context's selection, pen, brush and pen position are guarded by the context's mutex. Lock
// order: a context's mutex is never held while a bitmap's mutex is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// Bits per pixel of the screen and of every context and bitmap made compatible with it.
constexpr int kScreenBitsPerPixel = 16;

// Largest bitmap side, pixels.
constexpr int32_t kMaxBitmapDimension = 16384;

// Rectangles include left and top and exclude right and bottom.
struct RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct POINT {
    int32_t x = 0;
    int32_t y = 0;
};

inline bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline bool IsRectEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// 0x00BBGGRR.
using COLORREF = uint32_t;
constexpr COLORREF RGB(uint8_t red, uint8_t green, uint8_t blue)
{
    return COLORREF(red) | COLORREF(green) << 8 | COLORREF(blue) << 16;
}
// The screen pixel of a colour: the top 5, 6 and 5 bits of red, green and blue.
constexpr uint16_t ColorToRgb565(COLORREF color)
{
    return uint16_t(((color & 0xF8) << 8) | ((color >> 5) & 0x07E0) | ((color >> 19) & 0x1F));
}

// Raster operations: what a copy does with the source pixel S and the destination pixel D.
constexpr uint32_t SRCCOPY = 0x00CC0020; // S
constexpr uint32_t SRCAND = 0x008800C6;  // S AND D
// A masked copy's operation: foreground (mask bit set) in the low bytes, background's index byte
// on top. MAKEROP4(SRCCOPY, SRCAND) = 0x88CC0020.
constexpr uint32_t MAKEROP4(uint32_t foreground, uint32_t background)
{
    return ((background << 8) & 0xFF000000u) | foreground;
}

// width x height pixels, rows top-down without gaps; the size never changes. Screen bitmaps hold
// RGB565 values; monochrome (1 bit per pixel) bitmaps hold 0 or 1 per pixel.
class Bitmap {
public:
    Bitmap(int32_t width, int32_t height, int bitsPerPixel = kScreenBitsPerPixel);
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    int32_t Width() const { return width; }
    int32_t Height() const { return height; }
    int BitsPerPixel() const { return bitsPerPixel; }
    // Bytes of the bitmap's bits as SetBitmapBits and GetBitmapBits move them: width x 2 per row
    // for the screen format, ceil(width / 16) x 2 per row (rows padded to 16 bits, first pixel
    // in the top bit) for monochrome.
    size_t SizeBytes() const;

    // Hold while touching pixels that another thread may read or write.
    std::unique_lock<std::mutex> Lock() const { return std::unique_lock<std::mutex>(mutex); }
    uint16_t* Pixels() { return pixels.data(); }
    const uint16_t* Pixels() const { return pixels.data(); }
    uint16_t Pixel(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }

private:
    friend class BitmapLocks;
    mutable std::mutex mutex;
    const int32_t width;          // pixels
    const int32_t height;         // pixels
    const int bitsPerPixel;       // 16 or 1
    std::vector<uint16_t> pixels; // guarded by mutex
};

// A solid brush of one colour.
struct Brush {
    COLORREF color = 0;
};
// A solid pen, 1 pixel wide.
struct Pen {
    COLORREF color = 0;
};

using HBITMAP = std::shared_ptr<Bitmap>;
using HBRUSH = std::shared_ptr<Brush>;
using HPEN = std::shared_ptr<Pen>;

// A memory drawing context: drawing goes into the bitmap selected into it, lines with its pen
// from its pen position. A new context has no bitmap, a black pen and a white brush.
class DrawContext {
public:
    DrawContext();
    std::shared_ptr<Bitmap> Selected() const;
    // Selects bitmap (may be null) and returns the one selected before.
    std::shared_ptr<Bitmap> Select(std::shared_ptr<Bitmap> bitmap);
    HPEN SelectPen(HPEN pen);
    HBRUSH SelectBrush(HBRUSH brush);
    HPEN CurrentPen() const;
    HBRUSH CurrentBrush() const;
    // Sets the pen position and returns the one before.
    POINT MoveTo(POINT to);

private:
    mutable std::mutex mutex;
    std::shared_ptr<Bitmap> bitmap; // guarded by mutex
    HPEN pen;                       // guarded by mutex; never null
    HBRUSH brush;                   // guarded by mutex; never null
    POINT position;                 // guarded by mutex; pixels
};

using HDC = std::shared_ptr<DrawContext>;

// A memory context compatible with reference, or with the screen when reference is null. It
// starts with no bitmap selected.
HDC CreateCompatibleDC(const HDC& reference);
// A bitmap of width x height pixels in the screen's format, black. Null with the last error set
// (87 invalid parameter, 8 not enough memory) for sizes out of range or without memory.
HBITMAP CreateCompatibleBitmap(const HDC& dc, int32_t width, int32_t height);
// A bitmap of 1 plane with bitsPerPixel 1 (monochrome: masks) or 16 (the screen's format),
// filled from bits (SizeBytes() bytes, as SetBitmapBits takes them) or zero when bits is null.
// Null with last error 87 for other formats or sizes out of range, 8 without memory.
HBITMAP CreateBitmap(int32_t width, int32_t height, uint32_t planes, uint32_t bitsPerPixel, const void* bits);
HBRUSH CreateSolidBrush(COLORREF color);
// Only solid pens of width 0 or 1 (both draw 1 pixel); null with last error 87 otherwise.
constexpr int PS_SOLID = 0;
HPEN CreatePen(int style, int width, COLORREF color);

// Selects bitmap into dc and returns the bitmap selected before (null when there was none). Null
// with last error 6 (invalid handle) when dc or bitmap is null.
HBITMAP SelectObject(const HDC& dc, const HBITMAP& bitmap);
// Select a pen or brush and return the one selected before; null with last error 6 for nulls.
HPEN SelectObject(const HDC& dc, const HPEN& pen);
HBRUSH SelectObject(const HDC& dc, const HBRUSH& brush);
// Give up the caller's share and clear the handle. False with last error 6 for a null handle.
bool DeleteObject(HBITMAP& bitmap);
bool DeleteObject(HBRUSH& brush);
bool DeleteObject(HPEN& pen);
bool DeleteDC(HDC& dc);
// Copies up to bytes bytes into the bitmap, row after row (little-endian RGB565 pixels, or
// monochrome rows as SizeBytes() describes), and returns the number copied (at most the bitmap's
// size). 0 with the last error set for a null bitmap or data (6, 87).
int32_t SetBitmapBits(const HBITMAP& bitmap, uint32_t bytes, const void* bits);
// Copies up to bytes bytes of the bitmap's bits out; returns the number copied, 0 on failure.
int32_t GetBitmapBits(const HBITMAP& bitmap, uint32_t bytes, void* bits);
// Bits per pixel of dc, or of the screen when dc is null.
int GetDeviceBitsPerPixel(const HDC& dc);

// The copies below work on the bitmaps selected into the contexts. Pixels outside either bitmap
// are left alone (the copy is clipped to both). A zero width or height copies nothing and
// succeeds. False with last error 6 when a context has no bitmap, 87 for a raster operation
// other than those named or a negative size. Source and destination may be the same bitmap.

// dst(x + i, y + j) = rop(src(sx + i, sy + j), dst) for 0 <= i < width, 0 <= j < height; rop is
// SRCCOPY or SRCAND.
bool BitBlt(const HDC& dst, int32_t x, int32_t y, int32_t width, int32_t height, const HDC& src, int32_t sx,
            int32_t sy, uint32_t rop);
// Fits the source rectangle sw x sh at (sx, sy) into width x height at (x, y), nearest pixel:
// destination column i takes source column sx + (2i + 1) x sw / (2 x width) (rounded down), so
// an equal size is a plain copy and a halving takes every second pixel starting with the second.
// Rows likewise. rop is SRCCOPY.
bool StretchBlt(const HDC& dst, int32_t x, int32_t y, int32_t width, int32_t height, const HDC& src, int32_t sx,
                int32_t sy, int32_t sw, int32_t sh, uint32_t rop);
// A copy through a monochrome mask at (mx, my): where the mask bit is set the foreground
// operation applies, elsewhere the background one (rop = MAKEROP4(foreground, background), each
// SRCCOPY or SRCAND). MAKEROP4(SRCCOPY, SRCAND) = 0x88CC0020 puts the source where the mask is
// set and source AND destination elsewhere. Mask pixels outside the mask count as not set.
// Last error 87 as well when mask is not monochrome.
bool MaskBlt(const HDC& dst, int32_t x, int32_t y, int32_t width, int32_t height, const HDC& src, int32_t sx,
             int32_t sy, const HBITMAP& mask, int32_t mx, int32_t my, uint32_t rop);
// Fills rect (right and bottom excluded) with the brush's colour.
bool FillRect(const HDC& dc, const RECT* rect, const HBRUSH& brush);
// Moves the pen position; the old one goes to previous when it is not null.
bool MoveToEx(const HDC& dc, int32_t x, int32_t y, POINT* previous);
// Draws a 1-pixel line with the selected pen from the pen position to (x, y), the end point
// excluded, and moves the pen position there.
bool LineTo(const HDC& dc, int32_t x, int32_t y);

} // namespace platform
