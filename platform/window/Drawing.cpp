// Memory drawing contexts and RGB565 bitmaps.
#include "platform/window/Drawing.h"

#include "platform/LastError.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace platform {

// Zero-filled width x height pixels: a new bitmap is black, or all clear as a mask. Monochrome
// bitmaps still spend one 16-bit element per pixel, so SizeBytes differs from the vector's byte
// size for them.
Bitmap::Bitmap(int32_t width, int32_t height, int bitsPerPixel)
    : width(width), height(height), bitsPerPixel(bitsPerPixel),
      pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0)
{
}

size_t Bitmap::SizeBytes() const
{
    if (bitsPerPixel == 1) {
        // Rows round up to whole 16-bit words: width 20 gives (20 + 15) / 16 = 2 words, 4 bytes a
        // row, so a 20 x 3 mask has 12 bytes of bits.
        return static_cast<size_t>((width + 15) / 16) * 2 * static_cast<size_t>(height);
    }
    // At most 16384 x 16384 x 2 = 536870912 bytes, which still fits the int32_t that SetBitmapBits
    // and GetBitmapBits return.
    return pixels.size() * 2;
}

// LineTo dereferences CurrentPen() without a check, and SelectPen and SelectBrush accept any
// value, so SelectObject's null test is what keeps these set.
DrawContext::DrawContext() : pen(std::make_shared<Pen>(Pen{RGB(0, 0, 0)})), brush(std::make_shared<Brush>(Brush{RGB(255, 255, 255)})) {}

std::shared_ptr<Bitmap> DrawContext::Selected() const
{
    std::lock_guard<std::mutex> lock(mutex);
    // The copy gives the caller its own share, so it can draw into the bitmap after this mutex is
    // released even if another thread selects something else meanwhile.
    return bitmap;
}

std::shared_ptr<Bitmap> DrawContext::Select(std::shared_ptr<Bitmap> next)
{
    std::lock_guard<std::mutex> lock(mutex);
    std::swap(bitmap, next);
    return next;
}

HPEN DrawContext::SelectPen(HPEN next)
{
    std::lock_guard<std::mutex> lock(mutex);
    std::swap(pen, next);
    return next;
}

HBRUSH DrawContext::SelectBrush(HBRUSH next)
{
    std::lock_guard<std::mutex> lock(mutex);
    std::swap(brush, next);
    return next;
}

HPEN DrawContext::CurrentPen() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return pen;
}

HBRUSH DrawContext::CurrentBrush() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return brush;
}

POINT DrawContext::MoveTo(POINT to)
{
    std::lock_guard<std::mutex> lock(mutex);
    // LineTo takes its start point and sets its end point through this single swap.
    std::swap(position, to);
    return to;
}

HDC CreateCompatibleDC(const HDC& reference)
{
    // Every context here is a 16-bit memory context, whatever it is made compatible with.
    return std::make_shared<DrawContext>();
}

namespace {

HBITMAP MakeBitmap(int32_t width, int32_t height, int bitsPerPixel)
{
    // Checking before allocating keeps width x height from overflowing and keeps zero or negative
    // sides out; the largest bitmap is 512 MiB of pixels, and a failed allocation becomes error 8
    // instead of an exception.
    if (width <= 0 || height <= 0 || width > kMaxBitmapDimension || height > kMaxBitmapDimension) {
        SetLastError(ERROR_INVALID_PARAMETER_CODE);
        return nullptr;
    }
    try {
        return std::make_shared<Bitmap>(width, height, bitsPerPixel);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY_CODE);
        return nullptr;
    }
}

} // namespace

HBITMAP CreateCompatibleBitmap(const HDC& dc, int32_t width, int32_t height)
{
    return MakeBitmap(width, height, kScreenBitsPerPixel);
}

HBITMAP CreateBitmap(int32_t width, int32_t height, uint32_t planes, uint32_t bitsPerPixel, const void* bits)
{
    if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != kScreenBitsPerPixel)) {
        SetLastError(ERROR_INVALID_PARAMETER_CODE);
        return nullptr;
    }
    HBITMAP bitmap = MakeBitmap(width, height, static_cast<int>(bitsPerPixel));
    if (bitmap && bits) {
        // The full SizeBytes() is read from bits, in SetBitmapBits' layout; with bits null the
        // zero fill stays.
        SetBitmapBits(bitmap, static_cast<uint32_t>(bitmap->SizeBytes()), bits);
    }
    return bitmap;
}

// Masking keeps 0x00BBGGRR and drops the top byte of color.
HBRUSH CreateSolidBrush(COLORREF color) { return std::make_shared<Brush>(Brush{color & 0xFFFFFF}); }

HPEN CreatePen(int style, int width, COLORREF color)
{
    if (style != PS_SOLID || width < 0 || width > 1) {
        SetLastError(ERROR_INVALID_PARAMETER_CODE);
        return nullptr;
    }
    return std::make_shared<Pen>(Pen{color & 0xFFFFFF});
}

HBITMAP SelectObject(const HDC& dc, const HBITMAP& bitmap)
{
    if (!dc || !bitmap) {
        SetLastError(ERROR_INVALID_HANDLE_CODE);
        return nullptr;
    }
    // The previous bitmap comes back even when it is null, so a first selection returns null
    // without setting the last error.
    return dc->Select(bitmap);
}

HPEN SelectObject(const HDC& dc, const HPEN& pen)
{
    if (!dc || !pen) {
        SetLastError(ERROR_INVALID_HANDLE_CODE);
        return nullptr;
    }
    return dc->SelectPen(pen);
}

HBRUSH SelectObject(const HDC& dc, const HBRUSH& brush)
{
    if (!dc || !brush) {
        SetLastError(ERROR_INVALID_HANDLE_CODE);
        return nullptr;
    }
    return dc->SelectBrush(brush);
}

namespace {

template <class Handle>
bool GiveUpShare(Handle& handle)
{
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE_CODE);
        return false;
    }
    // Clearing the caller's variable makes a second delete of that variable fail with error 6; the
    // object itself goes only when the last share, such as a context's selection, is released.
    handle.reset();
    return true;
}

} // namespace

bool DeleteObject(HBITMAP& bitmap) { return GiveUpShare(bitmap); }

bool DeleteObject(HBRUSH& brush) { return GiveUpShare(brush); }

bool DeleteObject(HPEN& pen) { return GiveUpShare(pen); }

bool DeleteDC(HDC& dc) { return GiveUpShare(dc); }

namespace {

// Checks the handles, then copies up to bytes bytes between the bitmap's pixels and the caller's
// memory under the bitmap's lock.
// Monochrome rows as the caller sees them: padded to 16 bits, the first pixel in the top bit.
void PackMonochrome(const Bitmap& bitmap, uint8_t* out, size_t count)
{
    // Bytes per row in the caller's layout, 12 / 3 = 4 for a 20 x 3 mask. Byte 6 is then row 1,
    // pixels 16 to 23, of which only 16 to 19 exist, so its low four bits stay 0.
    const size_t stride = bitmap.SizeBytes() / static_cast<size_t>(bitmap.Height());
    for (size_t i = 0; i < count; ++i) {
        const int32_t y = static_cast<int32_t>(i / stride);
        const int32_t x0 = static_cast<int32_t>(i % stride) * 8;
        uint8_t byte = 0;
        for (int32_t bit = 0; bit < 8 && x0 + bit < bitmap.Width(); ++bit) {
            byte |= static_cast<uint8_t>((bitmap.Pixel(x0 + bit, y) & 1) << (7 - bit));
        }
        out[i] = byte;
    }
}

void UnpackMonochrome(Bitmap& bitmap, const uint8_t* in, size_t count)
{
    const size_t stride = bitmap.SizeBytes() / static_cast<size_t>(bitmap.Height());
    for (size_t i = 0; i < count; ++i) {
        const int32_t y = static_cast<int32_t>(i / stride);
        const int32_t x0 = static_cast<int32_t>(i % stride) * 8;
        for (int32_t bit = 0; bit < 8 && x0 + bit < bitmap.Width(); ++bit) {
            // Padding bits past the width are not stored.
            bitmap.Pixels()[static_cast<size_t>(y) * bitmap.Width() + x0 + bit] = (in[i] >> (7 - bit)) & 1;
        }
    }
}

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
    // Counts beyond the bitmap's size are cut to it; smaller ones move only the leading rows.
    const size_t count = std::min<size_t>(bytes, bitmap->SizeBytes());
    auto lock = bitmap->Lock();
    copy(*bitmap, count);
    return static_cast<int32_t>(count);
}

} // namespace

int32_t SetBitmapBits(const HBITMAP& bitmap, uint32_t bytes, const void* bits)
{
    return TransferBits(bitmap, bytes, bits, [bits](Bitmap& target, size_t count) {
        if (target.BitsPerPixel() == 1) {
            UnpackMonochrome(target, static_cast<const uint8_t*>(bits), count);
        } else {
            std::memcpy(target.Pixels(), bits, count);
        }
    });
}

int32_t GetBitmapBits(const HBITMAP& bitmap, uint32_t bytes, void* bits)
{
    return TransferBits(bitmap, bytes, bits, [bits](Bitmap& source, size_t count) {
        if (source.BitsPerPixel() == 1) {
            PackMonochrome(source, static_cast<uint8_t*>(bits), count);
        } else {
            std::memcpy(bits, source.Pixels(), count);
        }
    });
}

int GetDeviceBitsPerPixel(const HDC& dc) { return kScreenBitsPerPixel; }

} // namespace platform
