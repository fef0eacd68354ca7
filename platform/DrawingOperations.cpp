// The drawing operations on memory contexts: plain, stretching and masked copies, solid fills and
// 1-pixel lines, written as plain per-pixel loops over the selected bitmaps.
#include "platform/Drawing.h"

#include "platform/LastError.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace platform {

// Holds the locks of up to three bitmaps, taken in address order (each bitmap once), so that two
// copies in opposite directions cannot deadlock.
class BitmapLocks {
public:
    // Bitmaps passed as null are dropped, and each remaining one is locked at most once.
    BitmapLocks(const Bitmap* a, const Bitmap* b = nullptr, const Bitmap* c = nullptr)
    {
        std::vector<const Bitmap*> order{a, b, c};
        std::erase(order, nullptr);
        // Sorting by address gives every caller the same order, so a copy from A to B and one from
        // B to A cannot each hold one lock and wait for the other.
        std::sort(order.begin(), order.end());
        // A copy within one bitmap passes it twice; std::mutex is not recursive, so locking it
        // again would block forever.
        order.erase(std::unique(order.begin(), order.end()), order.end());
        for (const Bitmap* bitmap : order) {
            locks.emplace_back(bitmap->mutex);
        }
    }

private:
    // All are released together when the object goes out of scope at the end of the operation.
    std::vector<std::unique_lock<std::mutex>> locks;
};

namespace {

// Only these two codes are drawn; callers fail any other with last error 87.
bool IsCopyOperation(uint32_t rop) { return rop == SRCCOPY || rop == SRCAND; }

// SRCAND keeps only the bits set in both pixels; SRCCOPY writes the source unchanged.
uint16_t Apply(uint32_t rop, uint16_t source, uint16_t destination)
{
    return rop == SRCAND ? static_cast<uint16_t>(source & destination) : source;
}

// The bitmap selected into dc, or null with last error 6.
HBITMAP Target(const HDC& dc)
{
    // A null context and a context with nothing selected both give null with last error 6.
    HBITMAP bitmap = dc ? dc->Selected() : nullptr;
    if (!bitmap) {
        SetLastError(ERROR_INVALID_HANDLE_CODE);
    }
    return bitmap;
}

// Takes 64-bit coordinates so that an offset plus an index cannot overflow int32; e.g. 2147483647
// + 1 is simply outside.
bool Inside(const Bitmap& bitmap, int64_t x, int64_t y)
{
    return x >= 0 && y >= 0 && x < bitmap.Width() && y < bitmap.Height();
}

// Zero width or height is valid: the loops draw nothing and the operation still succeeds.
bool InvalidSize(int32_t width, int32_t height)
{
    if (width < 0 || height < 0) {
        SetLastError(ERROR_INVALID_PARAMETER_CODE);
        return true;
    }
    return false;
}

// The source pixels of a width x height rectangle at (sx, sy), copied out first so that a copy
// within one bitmap reads the pixels as they were. Pixels outside the source are marked absent.
struct SourceBlock {
    std::vector<uint16_t> pixels;
    std::vector<uint8_t> present;
};

// E.g. sx = -2 with width 4 leaves block columns 0 and 1 absent and reads source columns 0 and 1
// into block columns 2 and 3.
SourceBlock ReadBlock(const Bitmap& source, int32_t sx, int32_t sy, int32_t width, int32_t height)
{
    SourceBlock block;
    block.pixels.resize(static_cast<size_t>(width) * height);
    block.present.resize(block.pixels.size());
    for (int32_t j = 0; j < height; ++j) {
        for (int32_t i = 0; i < width; ++i) {
            const int64_t x = int64_t(sx) + i;
            const int64_t y = int64_t(sy) + j;
            if (Inside(source, x, y)) {
                const size_t at = static_cast<size_t>(j) * width + i;
                block.pixels[at] = source.Pixel(static_cast<int32_t>(x), static_cast<int32_t>(y));
                block.present[at] = 1;
            }
        }
    }
    return block;
}

// Writes rop(block, destination) at (x, y) where the block has a pixel and the destination
// exists; useForeground(i, j) chooses between the two operations of a masked copy.
template <class ChooseRop>
void WriteBlock(Bitmap& destination, int32_t x, int32_t y, int32_t width, int32_t height, const SourceBlock& block,
                ChooseRop chooseRop)
{
    for (int32_t j = 0; j < height; ++j) {
        const int64_t dy = int64_t(y) + j;
        for (int32_t i = 0; i < width; ++i) {
            const int64_t dx = int64_t(x) + i;
            const size_t at = static_cast<size_t>(j) * width + i;
            // A destination pixel changes only where the source pixel exists and the destination
            // lies on the bitmap; clipped parts are left as they were.
            if (block.present[at] && Inside(destination, dx, dy)) {
                uint16_t& pixel = destination.Pixels()[static_cast<size_t>(dy) * destination.Width() + dx];
                pixel = Apply(chooseRop(i, j), block.pixels[at], pixel);
            }
        }
    }
}

} // namespace

bool BitBlt(const HDC& dst, int32_t x, int32_t y, int32_t width, int32_t height, const HDC& src, int32_t sx,
            int32_t sy, uint32_t rop)
{
    HBITMAP target = Target(dst);
    // The source is checked only when the destination is good, so the last error describes the
    // first bad context.
    HBITMAP source = target ? Target(src) : nullptr;
    if (!source) {
        return false;
    }
    if (!IsCopyOperation(rop)) {
        SetLastError(ERROR_INVALID_PARAMETER_CODE);
        return false;
    }
    if (InvalidSize(width, height)) {
        return false;
    }
    // Both locks are taken before reading, so neither bitmap changes between the read and the
    // write.
    BitmapLocks locks(target.get(), source.get());
    SourceBlock block = ReadBlock(*source, sx, sy, width, height);
    WriteBlock(*target, x, y, width, height, block, [rop](int32_t, int32_t) { return rop; });
    return true;
}

bool StretchBlt(const HDC& dst, int32_t x, int32_t y, int32_t width, int32_t height, const HDC& src, int32_t sx,
                int32_t sy, int32_t sw, int32_t sh, uint32_t rop)
{
    HBITMAP target = Target(dst);
    HBITMAP source = target ? Target(src) : nullptr;
    if (!source) {
        return false;
    }
    // Stretching supports plain copies only.
    if (rop != SRCCOPY || sw < 0 || sh < 0) {
        SetLastError(ERROR_INVALID_PARAMETER_CODE);
        return false;
    }
    if (InvalidSize(width, height)) {
        return false;
    }
    // An empty source has nothing to sample: success without drawing.
    if (sw == 0 || sh == 0) {
        return true;
    }
    BitmapLocks locks(target.get(), source.get());
    SourceBlock block = ReadBlock(*source, sx, sy, sw, sh);
    // The source column and row of every destination column and row.
    std::vector<int32_t> columns(width), rows(height);
    for (int32_t i = 0; i < width; ++i) {
        // Samples the source at the centre of each destination column: sw 3 and width 6 map to
        // 0,0,1,1,2,2; sw 6 and width 3 map to 1,3,5. As 2i+1 stays below 2 x width, the result
        // stays below sw.
        columns[i] = static_cast<int32_t>((2 * int64_t(i) + 1) * sw / (2 * int64_t(width)));
    }
    for (int32_t j = 0; j < height; ++j) {
        rows[j] = static_cast<int32_t>((2 * int64_t(j) + 1) * sh / (2 * int64_t(height)));
    }
    for (int32_t j = 0; j < height; ++j) {
        const int64_t dy = int64_t(y) + j;
        for (int32_t i = 0; i < width; ++i) {
            const int64_t dx = int64_t(x) + i;
            // The block is sw x sh, indexed by the sampled row and column; absent source pixels
            // leave the destination unchanged.
            const size_t at = static_cast<size_t>(rows[j]) * sw + columns[i];
            if (block.present[at] && Inside(*target, dx, dy)) {
                target->Pixels()[static_cast<size_t>(dy) * target->Width() + dx] = block.pixels[at];
            }
        }
    }
    return true;
}

bool MaskBlt(const HDC& dst, int32_t x, int32_t y, int32_t width, int32_t height, const HDC& src, int32_t sx,
             int32_t sy, const HBITMAP& mask, int32_t mx, int32_t my, uint32_t rop)
{
    HBITMAP target = Target(dst);
    HBITMAP source = target ? Target(src) : nullptr;
    if (!source) {
        return false;
    }
    if (!mask) {
        SetLastError(ERROR_INVALID_HANDLE_CODE);
        return false;
    }
    // The low 24 bits name the operation where the mask pixel is set; the top byte names the one
    // where it is clear, matched against byte 2 of SRCCOPY and SRCAND.
    const uint32_t foreground = rop & 0x00FFFFFFu;
    const uint32_t backgroundIndex = rop >> 24;
    const uint32_t background = backgroundIndex == (SRCCOPY >> 16 & 0xFF)  ? SRCCOPY
                                : backgroundIndex == (SRCAND >> 16 & 0xFF) ? SRCAND
                                                                           : 0;
    // An unmatched background byte yields 0 above and fails here with last error 87.
    if (!IsCopyOperation(foreground) || background == 0 || mask->BitsPerPixel() != 1) {
        SetLastError(ERROR_INVALID_PARAMETER_CODE);
        return false;
    }
    if (InvalidSize(width, height)) {
        return false;
    }
    // The mask is locked with the other two bitmaps in the same address order.
    BitmapLocks locks(target.get(), source.get(), mask.get());
    SourceBlock block = ReadBlock(*source, sx, sy, width, height);
    const Bitmap& bits = *mask;
    WriteBlock(*target, x, y, width, height, block, [&](int32_t i, int32_t j) {
        const int64_t px = int64_t(mx) + i;
        const int64_t py = int64_t(my) + j;
        // Mask positions outside the mask bitmap count as clear, so those pixels use the
        // background operation.
        const bool set = Inside(bits, px, py) && bits.Pixel(static_cast<int32_t>(px), static_cast<int32_t>(py)) != 0;
        return set ? foreground : background;
    });
    return true;
}

bool FillRect(const HDC& dc, const RECT* rect, const HBRUSH& brush)
{
    HBITMAP target = Target(dc);
    if (!target) {
        return false;
    }
    if (!rect || !brush) {
        // The context is checked first; then a null rectangle gives 87 and a null brush 6.
        SetLastError(!rect ? ERROR_INVALID_PARAMETER_CODE : ERROR_INVALID_HANDLE_CODE);
        return false;
    }
    // Clips to the bitmap with right and bottom exclusive: {0,0,2,1} fills two pixels, and an
    // empty or inverted rectangle fills none yet returns true.
    const int32_t left = std::max(rect->left, 0);
    const int32_t top = std::max(rect->top, 0);
    const int32_t right = std::min(rect->right, target->Width());
    const int32_t bottom = std::min(rect->bottom, target->Height());
    const uint16_t pixel = ColorToRgb565(brush->color);
    BitmapLocks locks(target.get());
    for (int32_t y = top; y < bottom; ++y) {
        for (int32_t x = left; x < right; ++x) {
            target->Pixels()[static_cast<size_t>(y) * target->Width() + x] = pixel;
        }
    }
    return true;
}

bool MoveToEx(const HDC& dc, int32_t x, int32_t y, POINT* previous)
{
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE_CODE);
        return false;
    }
    // MoveTo stores the new position and returns the old one, copied out only when previous is
    // given.
    POINT before = dc->MoveTo(POINT{x, y});
    if (previous) {
        *previous = before;
    }
    return true;
}

bool LineTo(const HDC& dc, int32_t x, int32_t y)
{
    HBITMAP target = Target(dc);
    if (!target) {
        return false;
    }
    // Target runs first, so a null dc or one without a bitmap returns before its pen is read.
    const uint16_t pixel = ColorToRgb565(dc->CurrentPen()->color);
    // The current position moves to the end point, so the next LineTo starts there; as the end
    // point is not drawn, a polyline draws each shared corner once.
    const POINT from = dc->MoveTo(POINT{x, y});
    // Bresenham's walk from the start to the end point, the end point not drawn.
    int64_t px = from.x, py = from.y;
    // dy is kept negative so one error term covers both axes. E.g. (0,0) to (3,1): dx 3, dy -1,
    // error 2; the walk draws (0,0), (1,0), (2,1) and stops at (3,1).
    const int64_t dx = std::llabs(int64_t(x) - px), dy = -std::llabs(int64_t(y) - py);
    const int64_t stepX = px < x ? 1 : -1, stepY = py < y ? 1 : -1;
    int64_t error = dx + dy;
    BitmapLocks locks(target.get());
    while (px != x || py != y) {
        // Points off the bitmap are skipped but the walk goes on, so a line that leaves and
        // re-enters is drawn in its visible parts.
        if (Inside(*target, px, py)) {
            target->Pixels()[static_cast<size_t>(py) * target->Width() + px] = pixel;
        }
        // Twice the error decides whether this step moves in x, in y, or in both for a diagonal
        // step.
        const int64_t twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            px += stepX;
        }
        if (twice <= dx) {
            error += dx;
            py += stepY;
        }
    }
    return true;
}

} // namespace platform
