// The drawing operations on memory contexts: plain, stretching and masked copies, solid fills and
// 1-pixel lines, written as plain per-pixel loops over the selected bitmaps.
#include "platform/window/Drawing.h"

#include "platform/window/DrawingReference.h"
#include "platform/LastError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace platform {

// Holds the locks of up to three bitmaps, taken in address order (each bitmap once), so that two
// copies in opposite directions cannot deadlock.
class BitmapLocks {
public:
    // Nulls are dropped, the rest sorted by address and duplicates removed, because one thread may
    // not lock a std::mutex twice: a BitBlt from a bitmap onto itself takes one lock. Two threads
    // copying A to B and B to A both lock the lower address first. The locks are released when
    // this object is destroyed at the end of the calling operation.
    BitmapLocks(const Bitmap* a, const Bitmap* b = nullptr, const Bitmap* c = nullptr)
    {
        std::vector<const Bitmap*> order{a, b, c};
        std::erase(order, nullptr);
        std::sort(order.begin(), order.end());
        order.erase(std::unique(order.begin(), order.end()), order.end());
        for (const Bitmap* bitmap : order) {
            locks.emplace_back(bitmap->mutex);
        }
    }

private:
    std::vector<std::unique_lock<std::mutex>> locks;
};

namespace {

bool IsCopyOperation(uint32_t rop) { return rop == SRCCOPY || rop == SRCAND; }

uint16_t Apply(uint32_t rop, uint16_t source, uint16_t destination)
{
    // SRCAND ands the RGB565 words, all channels at once: red 0xF800 and green 0x07E0 give 0,
    // black. Any other operation returns the source.
    return rop == SRCAND ? static_cast<uint16_t>(source & destination) : source;
}

// The bitmap selected into dc, or null with last error 6.
HBITMAP Target(const HDC& dc)
{
    // A null dc and a dc with no bitmap both end as error 6. The result is a share, so the bitmap
    // stays alive through the operation even if the context deselects it meanwhile.
    HBITMAP bitmap = dc ? dc->Selected() : nullptr;
    if (!bitmap) {
        SetLastError(ERROR_INVALID_HANDLE_CODE);
    }
    return bitmap;
}

bool Inside(const Bitmap& bitmap, int64_t x, int64_t y)
{
    // 64-bit coordinates let callers add offsets to int32_t origins without overflow before the
    // test.
    return x >= 0 && y >= 0 && x < bitmap.Width() && y < bitmap.Height();
}

bool InvalidSize(int32_t width, int32_t height)
{
    if (width < 0 || height < 0) {
        SetLastError(ERROR_INVALID_PARAMETER_CODE);
        return true;
    }
    return false;
}

// The source offset (of sourceCount) that destination offset i (of count) takes: the centre of
// the destination pixel carried back into the source, rounded down.
int32_t StretchSource(int32_t i, int32_t sourceCount, int32_t count)
{
    // Example: 4 source pixels into 2 gives i = 0 -> 1 x 4 / 4 = 1 and i = 1 -> 3 x 4 / 4 = 3;
    // equal counts give (2i + 1) x n / 2n = i. Since i < count, the result is below sourceCount.
    // The 64-bit product keeps large sizes from overflowing; count is nonzero because callers call
    // this only inside loops over count.
    return static_cast<int32_t>((2 * int64_t(i) + 1) * sourceCount / (2 * int64_t(count)));
}

// The source pixels of a width x height rectangle at (sx, sy), copied out first so that a copy
// within one bitmap reads the pixels as they were. Pixels outside the source are marked absent.
struct SourceBlock {
    std::vector<uint16_t> pixels;
    std::vector<uint8_t> present;
};

SourceBlock ReadBlock(const Bitmap& source, int32_t sx, int32_t sy, int32_t width, int32_t height)
{
    SourceBlock block;
    // Row-major with stride width; present starts at 0, so pixels outside the source stay absent
    // and WriteBlock leaves their destination untouched.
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
            if (block.present[at] && Inside(destination, dx, dy)) {
                uint16_t& pixel = destination.Pixels()[static_cast<size_t>(dy) * destination.Width() + dx];
                pixel = Apply(chooseRop(i, j), block.pixels[at], pixel);
            }
        }
    }
}

} // namespace

namespace reference {

void CopyPixels(Bitmap& target, int32_t x, int32_t y, int32_t width, int32_t height, const Bitmap& source, int32_t sx,
                int32_t sy, uint32_t rop)
{
    // Reading the whole block before writing keeps overlapping copies within one bitmap correct:
    // shifting a row right by one pixel in place would otherwise spread its first pixel along the
    // row.
    SourceBlock block = ReadBlock(source, sx, sy, width, height);
    WriteBlock(target, x, y, width, height, block, [rop](int32_t, int32_t) { return rop; });
}

void StretchPixels(Bitmap& target, int32_t x, int32_t y, int32_t width, int32_t height, const Bitmap& source,
                   int32_t sx, int32_t sy, int32_t sw, int32_t sh)
{
    // The block covers the full source rectangle so a stretch within one bitmap reads the pixels
    // as they were; the index below, source row x sw + source column, stays under sw x sh.
    SourceBlock block = ReadBlock(source, sx, sy, sw, sh);
    for (int32_t j = 0; j < height; ++j) {
        const int64_t dy = int64_t(y) + j;
        for (int32_t i = 0; i < width; ++i) {
            const int64_t dx = int64_t(x) + i;
            const size_t at = static_cast<size_t>(StretchSource(j, sh, height)) * sw + StretchSource(i, sw, width);
            if (block.present[at] && Inside(target, dx, dy)) {
                target.Pixels()[static_cast<size_t>(dy) * target.Width() + dx] = block.pixels[at];
            }
        }
    }
}

} // namespace reference

namespace {

// The range [first, last) of offsets i in [0, count) for which both start + i lies in
// [0, limit) and sourceStart + i lies in [0, sourceLimit).
struct Span {
    int32_t first = 0;
    int32_t last = 0;
};
Span Overlap(int32_t count, int64_t start, int32_t limit, int64_t sourceStart, int32_t sourceLimit)
{
    // Example: count 10, start -3, limit 100, sourceStart 5, sourceLimit 12 gives first = max(0,
    // 3, -5) = 3 and last = min(10, 103, 7) = 7, offsets 3 to 6. Without overlap the result is {0,
    // 0}.
    const int64_t first = std::max<int64_t>({0, -start, -sourceStart});
    const int64_t last = std::min<int64_t>({count, limit - start, sourceLimit - sourceStart});
    return first < last ? Span{static_cast<int32_t>(first), static_cast<int32_t>(last)} : Span{};
}

// The row loops for two different bitmaps: the rectangle is clipped once, then copied row by row.
void CopyRows(Bitmap& target, int32_t x, int32_t y, int32_t width, int32_t height, const Bitmap& source, int32_t sx,
              int32_t sy, uint32_t rop)
{
    const Span columns = Overlap(width, x, target.Width(), sx, source.Width());
    const Span rows = Overlap(height, y, target.Height(), sy, source.Height());
    const int32_t count = columns.last - columns.first;
    // Clipping once makes each row one contiguous run; count > 0 skips every row when no column
    // overlaps. By Overlap, y + j and x + columns.first lie inside the target, and sy + j and sx +
    // columns.first inside the source.
    for (int32_t j = rows.first; j < rows.last && count > 0; ++j) {
        uint16_t* out = target.Pixels() + (static_cast<size_t>(y + j) * target.Width() + x + columns.first);
        const uint16_t* in = source.Pixels() + (static_cast<size_t>(sy + j) * source.Width() + sx + columns.first);
        if (rop == SRCCOPY) {
            // BitBlt sends same-bitmap copies to reference::CopyPixels, so here source and target
            // are distinct buffers and memcpy's ranges cannot overlap.
            std::memcpy(out, in, static_cast<size_t>(count) * 2);
        } else {
            for (int32_t i = 0; i < count; ++i) {
                out[i] &= in[i];
            }
        }
    }
}

void StretchRows(Bitmap& target, int32_t x, int32_t y, int32_t width, int32_t height, const Bitmap& source,
                 int32_t sx, int32_t sy, int32_t sw, int32_t sh)
{
    // The destination columns that are inside the target and take a pixel inside the source,
    // with the source column each takes; rows likewise.
    std::vector<std::pair<int32_t, int32_t>> columns, rows;
    // Mapping each column and row once leaves the inner loop a plain indexed copy; a destination
    // column whose source column falls outside the source is dropped, leaving those pixels
    // unchanged.
    for (int32_t i = 0; i < width; ++i) {
        const int64_t dx = int64_t(x) + i, from = int64_t(sx) + StretchSource(i, sw, width);
        if (dx >= 0 && dx < target.Width() && from >= 0 && from < source.Width()) {
            columns.emplace_back(static_cast<int32_t>(dx), static_cast<int32_t>(from));
        }
    }
    for (int32_t j = 0; j < height; ++j) {
        const int64_t dy = int64_t(y) + j, from = int64_t(sy) + StretchSource(j, sh, height);
        if (dy >= 0 && dy < target.Height() && from >= 0 && from < source.Height()) {
            rows.emplace_back(static_cast<int32_t>(dy), static_cast<int32_t>(from));
        }
    }
    for (const auto& [dy, fromY] : rows) {
        uint16_t* out = target.Pixels() + static_cast<size_t>(dy) * target.Width();
        const uint16_t* in = source.Pixels() + static_cast<size_t>(fromY) * source.Width();
        for (const auto& [dx, fromX] : columns) {
            // Writing straight into the target relies on it differing from the source; StretchBlt
            // sends same-bitmap stretches to reference::StretchPixels.
            out[dx] = in[fromX];
        }
    }
}

} // namespace

bool BitBlt(const HDC& dst, int32_t x, int32_t y, int32_t width, int32_t height, const HDC& src, int32_t sx,
            int32_t sy, uint32_t rop)
{
    HBITMAP target = Target(dst);
    // The destination is checked first; when it has no bitmap the source is not looked at, and
    // either failure leaves error 6.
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
    // The checks above run handles, operation, size, so a call wrong in several ways reports the
    // first. A zero width or height passes them and the copy moves nothing, returning true.
    BitmapLocks locks(target.get(), source.get());
    if (target != source) {
        CopyRows(*target, x, y, width, height, *source, sx, sy, rop);
    } else {
        reference::CopyPixels(*target, x, y, width, height, *source, sx, sy, rop);
    }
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
    if (rop != SRCCOPY || sw < 0 || sh < 0) {
        SetLastError(ERROR_INVALID_PARAMETER_CODE);
        return false;
    }
    if (InvalidSize(width, height)) {
        return false;
    }
    // A zero source side leaves nothing to sample; returning here also keeps StretchSource from
    // indexing an empty block.
    if (sw == 0 || sh == 0) {
        return true;
    }
    BitmapLocks locks(target.get(), source.get());
    if (target != source) {
        StretchRows(*target, x, y, width, height, *source, sx, sy, sw, sh);
    } else {
        reference::StretchPixels(*target, x, y, width, height, *source, sx, sy, sw, sh);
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
    // Example: 0x88CC0020 splits into foreground 0x00CC0020, SRCCOPY, and background index 0x88,
    // the third byte of SRCAND (0x008800C6), so the background is SRCAND; MAKEROP4(SRCCOPY,
    // SRCCOPY) gives index 0xCC. Any other index leaves background 0, which is refused below.
    const uint32_t foreground = rop & 0x00FFFFFFu;
    const uint32_t backgroundIndex = rop >> 24;
    const uint32_t background = backgroundIndex == (SRCCOPY >> 16 & 0xFF)  ? SRCCOPY
                                : backgroundIndex == (SRCAND >> 16 & 0xFF) ? SRCAND
                                                                           : 0;
    if (!IsCopyOperation(foreground) || background == 0 || mask->BitsPerPixel() != 1) {
        SetLastError(ERROR_INVALID_PARAMETER_CODE);
        return false;
    }
    if (InvalidSize(width, height)) {
        return false;
    }
    // The mask is locked with the other two, and once only if it is also the source or target; the
    // block is read before writing so a masked copy within one bitmap reads the original pixels.
    BitmapLocks locks(target.get(), source.get(), mask.get());
    SourceBlock block = ReadBlock(*source, sx, sy, width, height);
    const Bitmap& bits = *mask;
    WriteBlock(*target, x, y, width, height, block, [&](int32_t i, int32_t j) {
        const int64_t px = int64_t(mx) + i;
        const int64_t py = int64_t(my) + j;
        // The mask is indexed by the offset i, j from (mx, my), alongside the source and
        // destination offsets.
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
        // The rect is tested before the brush, so a call with both null reports 87.
        SetLastError(!rect ? ERROR_INVALID_PARAMETER_CODE : ERROR_INVALID_HANDLE_CODE);
        return false;
    }
    // Clipping to the bitmap turns an inverted rectangle, or one wholly outside, into an empty
    // range that fills nothing and still returns true. Example: left -5, right 3 on width 10 fills
    // columns 0 to 2.
    const int32_t left = std::max(rect->left, 0);
    const int32_t top = std::max(rect->top, 0);
    const int32_t right = std::min(rect->right, target->Width());
    const int32_t bottom = std::min(rect->bottom, target->Height());
    // Converted once before the lock; RGB(255, 0, 0) gives 0xF800.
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
    POINT before = dc->MoveTo(POINT{x, y});
    if (previous) {
        *previous = before;
    }
    return true;
}

bool LineTo(const HDC& dc, int32_t x, int32_t y)
{
    HBITMAP target = Target(dc);
    // Returning here leaves the pen position as it was; once a bitmap is found the position moves
    // to (x, y) even when the whole line lies outside the bitmap.
    if (!target) {
        return false;
    }
    // The pen colour and start point are taken through the context's mutex before the bitmap's
    // lock is taken, keeping the two from being held together.
    const uint16_t pixel = ColorToRgb565(dc->CurrentPen()->color);
    const POINT from = dc->MoveTo(POINT{x, y});
    // Bresenham's walk from the start to the end point, the end point not drawn.
    int64_t px = from.x, py = from.y;
    const int64_t dx = std::llabs(int64_t(x) - px), dy = -std::llabs(int64_t(y) - py);
    const int64_t stepX = px < x ? 1 : -1, stepY = py < y ? 1 : -1;
    int64_t error = dx + dy;
    BitmapLocks locks(target.get());
    // Example: (0, 0) to (3, 1) starts with dx 3, dy -1, error 2; the loop draws (0, 0), (1, 0),
    // (2, 1) and stops on reaching (3, 1). A line to its own start draws nothing.
    while (px != x || py != y) {
        // Points outside the bitmap are skipped but the walk goes on, so a line entering from
        // outside still draws its visible part.
        if (Inside(*target, px, py)) {
            target->Pixels()[static_cast<size_t>(py) * target->Width() + px] = pixel;
        }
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
