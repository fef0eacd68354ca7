// Off-screen drawing: memory drawing contexts and bitmaps compatible with the 16-bit screen,
// held as RGB565 pixel buffers in memory and drawn in software, pixel for pixel.
//
// Handles are shared: a bitmap or context lives while any handle to it is held. Deleting a handle
// gives up the caller's share only, so a window that was handed a bitmap keeps painting from it
// after its producer has deleted or replaced it.
//
// Threads: any thread may use any handle. Each bitmap's pixels are guarded by its own mutex
// (Bitmap::Lock); SetBitmapBits and GetBitmapBits take it, and painting code that reads pixels
// holds it while it reads. A context's selected bitmap is guarded by the context's mutex. Lock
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

// width x height RGB565 pixels, rows top-down without gaps; the size never changes.
class Bitmap {
public:
    Bitmap(int32_t width, int32_t height);
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    int32_t Width() const { return width; }
    int32_t Height() const { return height; }
    size_t SizeBytes() const { return pixels.size() * 2; } // width x height x 2

    // Hold while touching pixels that another thread may read or write.
    std::unique_lock<std::mutex> Lock() const { return std::unique_lock<std::mutex>(mutex); }
    uint16_t* Pixels() { return pixels.data(); }
    const uint16_t* Pixels() const { return pixels.data(); }
    uint16_t Pixel(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }

private:
    mutable std::mutex mutex;
    const int32_t width;          // pixels
    const int32_t height;         // pixels
    std::vector<uint16_t> pixels; // guarded by mutex
};

// A memory drawing context: drawing goes into the bitmap selected into it.
class DrawContext {
public:
    std::shared_ptr<Bitmap> Selected() const;
    // Selects bitmap (may be null) and returns the one selected before.
    std::shared_ptr<Bitmap> Select(std::shared_ptr<Bitmap> bitmap);

private:
    mutable std::mutex mutex;
    std::shared_ptr<Bitmap> bitmap; // guarded by mutex
};

using HBITMAP = std::shared_ptr<Bitmap>;
using HDC = std::shared_ptr<DrawContext>;

// A memory context compatible with reference, or with the screen when reference is null. It
// starts with no bitmap selected.
HDC CreateCompatibleDC(const HDC& reference);
// A bitmap of width x height pixels in the screen's format, black. Null with the last error set
// (87 invalid parameter, 8 not enough memory) for sizes out of range or without memory.
HBITMAP CreateCompatibleBitmap(const HDC& dc, int32_t width, int32_t height);
// Selects bitmap into dc and returns the bitmap selected before (null when there was none). Null
// with last error 6 (invalid handle) when dc or bitmap is null.
HBITMAP SelectObject(const HDC& dc, const HBITMAP& bitmap);
// Give up the caller's share and clear the handle. False with last error 6 for a null handle.
bool DeleteObject(HBITMAP& bitmap);
bool DeleteDC(HDC& dc);
// Copies up to bytes bytes of little-endian RGB565 pixels into the bitmap, row after row, and
// returns the number copied (at most the bitmap's size). 0 with the last error set for a null
// bitmap or data (6, 87).
int32_t SetBitmapBits(const HBITMAP& bitmap, uint32_t bytes, const void* bits);
// Copies up to bytes bytes of the bitmap's pixels out; returns the number copied, 0 on failure.
int32_t GetBitmapBits(const HBITMAP& bitmap, uint32_t bytes, void* bits);
// Bits per pixel of dc, or of the screen when dc is null.
int GetDeviceBitsPerPixel(const HDC& dc);

} // namespace platform
