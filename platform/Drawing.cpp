// Memory drawing contexts and RGB565 bitmaps.
#include "platform/Drawing.h"

#include "platform/LastError.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace platform {

// The vector zero-fills every pixel, which in RGB565 is black; width x height is taken in size_t
// so 16384 x 16384 does not overflow int32.
Bitmap::Bitmap(int32_t width, int32_t height)
    : width(width), height(height), pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0)
{
}

std::shared_ptr<Bitmap> DrawContext::Selected() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return bitmap;
}

// After the swap next holds the previously selected bitmap, which is returned; both steps happen
// under the context's lock.
std::shared_ptr<Bitmap> DrawContext::Select(std::shared_ptr<Bitmap> next)
{
    std::lock_guard<std::mutex> lock(mutex);
    std::swap(bitmap, next);
    return next;
}

HDC CreateCompatibleDC(const HDC& reference)
{
    // Every context here is a 16-bit memory context, whatever it is made compatible with.
    return std::make_shared<DrawContext>();
}

HBITMAP CreateCompatibleBitmap(const HDC& dc, int32_t width, int32_t height)
{
    // Sizes are checked before allocating: the largest, 16384 x 16384, needs 512 MiB, and a failed
    // allocation is caught below and turned into a null handle with the last error set rather than
    // an exception.
    if (width <= 0 || height <= 0 || width > kMaxBitmapDimension || height > kMaxBitmapDimension) {
        SetLastError(ERROR_INVALID_PARAMETER_CODE);
        return nullptr;
    }
    try {
        return std::make_shared<Bitmap>(width, height);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY_CODE);
        return nullptr;
    }
}

HBITMAP SelectObject(const HDC& dc, const HBITMAP& bitmap)
{
    if (!dc || !bitmap) {
        SetLastError(ERROR_INVALID_HANDLE_CODE);
        return nullptr;
    }
    return dc->Select(bitmap);
}

namespace {

// Resets only the caller's shared_ptr, so the object lives on while a window or another context
// still holds a share.
template <class Handle>
bool GiveUpShare(Handle& handle)
{
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE_CODE);
        return false;
    }
    handle.reset();
    return true;
}

} // namespace

bool DeleteObject(HBITMAP& bitmap) { return GiveUpShare(bitmap); }

bool DeleteDC(HDC& dc) { return GiveUpShare(dc); }

namespace {

// Checks the handles, then copies up to bytes bytes between the bitmap's pixels and the caller's
// memory under the bitmap's lock.
template <class Copy>
int32_t TransferBits(const HBITMAP& bitmap, uint32_t bytes, const void* bits, Copy copy)
{
    if (!bitmap) {
        SetLastError(ERROR_INVALID_HANDLE_CODE);
        return 0;
    }
    if (!bits) {
        SetLastError(ERROR_INVALID_PARAMETER_CODE);
        return 0;
    }
    // Clamps to the bitmap's size: for a 4 x 2 bitmap (16 bytes) and bytes 100, 16 are copied and
    // returned; 6 bytes fill just the first three pixels.
    const size_t count = std::min<size_t>(bytes, bitmap->SizeBytes());
    // Held across the copy so that a painter reading the pixels does not interleave with it.
    auto lock = bitmap->Lock();
    copy(bitmap->Pixels(), count);
    return static_cast<int32_t>(count);
}

} // namespace

int32_t SetBitmapBits(const HBITMAP& bitmap, uint32_t bytes, const void* bits)
{
    return TransferBits(bitmap, bytes, bits, [bits](uint16_t* pixels, size_t count) { std::memcpy(pixels, bits, count); });
}

int32_t GetBitmapBits(const HBITMAP& bitmap, uint32_t bytes, void* bits)
{
    return TransferBits(bitmap, bytes, bits, [bits](uint16_t* pixels, size_t count) { std::memcpy(bits, pixels, count); });
}

// 16 for any dc, null or not, as every context here is a 16-bit memory context.
int GetDeviceBitsPerPixel(const HDC& dc) { return kScreenBitsPerPixel; }

} // namespace platform
