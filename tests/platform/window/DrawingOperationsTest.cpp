// The drawing operations, checked pixel by pixel on odd sizes: plain, stretching and masked
// copies, fills, lines, monochrome bits, and the refusals.
#include "platform/window/Drawing.h"
#include "platform/window/DrawingReference.h"
#include "platform/LastError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace platform;

namespace {

// A context with a width x height bitmap whose pixel (x, y) is seed + x + 100 y.
struct Canvas {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap;
    // The seed and the x + 100 y pattern are cast to uint16_t, so they wrap: with seed 0xFFFF,
    // pixel (2, 4) holds 0xFFFF + 2 + 400 modulo 65536, and the expectations reach the same value
    // through the same cast.
    Canvas(int32_t width, int32_t height, uint16_t seed = 0)
    {
        bitmap = CreateCompatibleBitmap(dc, width, height);
        SelectObject(dc, bitmap);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                bitmap->Pixels()[y * width + x] = static_cast<uint16_t>(seed + x + 100 * y);
            }
        }
    }
    uint16_t At(int32_t x, int32_t y) const
    {
        // The lock is held only for this one read and is released when At returns.
        auto lock = bitmap->Lock();
        return bitmap->Pixel(x, y);
    }
};

TEST(DrawingOperations, PlainCopyIsClippedToBothBitmapsAndAndCombines)
{
    Canvas picture(13, 7, 0x1000);
    Canvas target(9, 5, 0x8000);
    // Source from (-2, 1), 6 x 5 into (5, 2): only part of it exists on either side.
    ASSERT_TRUE(BitBlt(target.dc, 5, 2, 6, 5, picture.dc, -2, 1, SRCCOPY));
    // Destination columns 5..10 are cut to 5..8 by the 9-wide target, and rows 2..6 to 2..4. The
    // source column is x - 7, so columns 5 and 6 would read source columns -2 and -1 and keep the
    // target's pixels, while (7, 3) gets 0x1000 + 0 + 200.
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 9; ++x) {
            const int32_t sx = x - 5 - 2, sy = y - 2 + 1;
            const bool copied = x >= 5 && y >= 2 && sx >= 0;
            const uint16_t expected = copied ? uint16_t(0x1000 + sx + 100 * sy) : uint16_t(0x8000 + x + 100 * y);
            EXPECT_EQ(target.At(x, y), expected) << x << "," << y;
        }
    }
    Canvas andTarget(3, 3, 0x00F0);
    // SRCAND stores the bitwise AND of the source pixel and the pixel already in the target, so
    // the expectation ANDs the two canvases' formulas.
    ASSERT_TRUE(BitBlt(andTarget.dc, 0, 0, 3, 3, picture.dc, 1, 1, SRCAND));
    EXPECT_EQ(andTarget.At(2, 1), uint16_t((0x1000 + 2 + 100 * 2) & (0x00F0 + 2 + 100)));
}

TEST(DrawingOperations, ACopyWithinOneBitmapReadsThePixelsAsTheyWere)
{
    Canvas canvas(11, 3);
    // Source columns 0..8 and destination columns 2..10 overlap. A copy that reread pixels it had
    // just written would put old (0, 1) = 100 into (4, 1) instead of old (2, 1) = 102.
    ASSERT_TRUE(BitBlt(canvas.dc, 2, 0, 9, 3, canvas.dc, 0, 0, SRCCOPY));
    for (int32_t x = 2; x < 11; ++x) {
        EXPECT_EQ(canvas.At(x, 1), uint16_t(x - 2 + 100)) << x;
    }
    // Column 1 lies left of the destination and keeps its own value.
    EXPECT_EQ(canvas.At(1, 1), uint16_t(1 + 100));
}

TEST(DrawingOperations, StretchingTakesTheNearestSourcePixel)
{
    Canvas picture(7, 5);
    const struct {
        int32_t width, height;
    } sizes[] = {{7, 5}, {3, 2}, {15, 11}, {1, 1}, {20, 3}};
    for (const auto& size : sizes) {
        Canvas target(size.width, size.height, 0xFFFF);
        ASSERT_TRUE(StretchBlt(target.dc, 0, 0, size.width, size.height, picture.dc, 0, 0, 7, 5, SRCCOPY));
        for (int32_t y = 0; y < size.height; ++y) {
            for (int32_t x = 0; x < size.width; ++x) {
                // Centre of the destination pixel, carried back into the source.
                const int32_t sx = int32_t((x + 0.5) * 7 / size.width);
                // Worked example for 3 x 2: x = 2 maps to 2.5 * 7 / 3 = 5.83, so source column 5.
                // The 1 x 1 target reads the centre (3, 2), which is pixel 203.
                const int32_t sy = int32_t((y + 0.5) * 5 / size.height);
                EXPECT_EQ(target.At(x, y), uint16_t(sx + 100 * sy)) << size.width << "x" << size.height << " at " << x << "," << y;
            }
        }
    }
    // Placed inside a larger picture, with a source rectangle that is part of the source.
    Canvas target(10, 10, 0xFFFF);
    // A 4 x 2 destination from a 2 x 1 source at (1, 1): each source column covers two destination
    // columns. Columns 3 and 4 read source x 1, columns 5 and 6 read x 2, and both rows read
    // source row 1.
    ASSERT_TRUE(StretchBlt(target.dc, 3, 4, 4, 2, picture.dc, 1, 1, 2, 1, SRCCOPY));
    EXPECT_EQ(target.At(3, 4), uint16_t(1 + 100));
    EXPECT_EQ(target.At(4, 5), uint16_t(1 + 100));
    EXPECT_EQ(target.At(6, 5), uint16_t(2 + 100));
    // Outside the destination rectangle the target keeps its own pixels.
    EXPECT_EQ(target.At(2, 4), uint16_t(0xFFFF + 2 + 400));
    EXPECT_EQ(target.At(7, 4), uint16_t(0xFFFF + 7 + 400));
    EXPECT_EQ(target.At(3, 6), uint16_t(0xFFFF + 3 + 600));
}

TEST(DrawingOperations, TheRowLoopsGiveThePixelsOfThePlainLoops)
{
    // Odd sizes, placements inside, across every edge and wholly outside, and stretches both ways.
    const struct {
        int32_t x, y, width, height, sx, sy, sw, sh;
    } cases[] = {
        {0, 0, 13, 7, 0, 0, 13, 7},    {2, 1, 9, 5, 3, 1, 9, 5},       {-4, -2, 13, 7, 0, 0, 13, 7},
        {8, 4, 13, 7, -3, -1, 13, 7},  {20, 0, 5, 5, 0, 0, 5, 5},      {0, 0, 17, 9, 1, 1, 7, 3},
        {-3, 2, 25, 11, 0, 0, 13, 7},  {1, -1, 5, 3, -2, 2, 13, 7},    {0, 0, 11, 6, 4, 2, 20, 20},
        {5, 5, 1, 1, 12, 6, 1, 1},     {3, 0, 0, 4, 0, 0, 2, 2},       {-30, -30, 5, 5, 0, 0, 5, 5},
    };
    // The cases put the destination inside, across each edge and wholly outside the 15 x 9 target.
    // Their source rectangles stick out of or exceed the 13 x 7 source, one has zero width, and
    // the stretches go both up and down.
    for (const auto& c : cases) {
        for (uint32_t rop : {SRCCOPY, SRCAND}) {
            // Fresh canvases for each operation, since every blit writes into fast. Both targets
            // start from the same seed, so any difference comes from the two copy paths.
            Canvas source(13, 7, 0x1357);
            Canvas fast(15, 9, 0x2468), plain(15, 9, 0x2468);
            ASSERT_TRUE(BitBlt(fast.dc, c.x, c.y, c.width, c.height, source.dc, c.sx, c.sy, rop));
            // The reference routines copy pixel by pixel; the operation under test must match them
            // exactly, including where they clip.
            reference::CopyPixels(*plain.bitmap, c.x, c.y, c.width, c.height, *source.bitmap, c.sx, c.sy, rop);
            for (int32_t y = 0; y < 9; ++y) {
                for (int32_t x = 0; x < 15; ++x) {
                    ASSERT_EQ(fast.At(x, y), plain.At(x, y)) << "copy " << c.x << "," << c.y << " at " << x << "," << y;
                }
            }
        }
        Canvas source(13, 7, 0x1357);
        Canvas fast(15, 9, 0x2468), plain(15, 9, 0x2468);
        // Stretches are compared with SRCCOPY only, since StretchBlt with SRCAND is refused in the
        // refusals test.
        ASSERT_TRUE(StretchBlt(fast.dc, c.x, c.y, c.width, c.height, source.dc, c.sx, c.sy, c.sw, c.sh, SRCCOPY));
        reference::StretchPixels(*plain.bitmap, c.x, c.y, c.width, c.height, *source.bitmap, c.sx, c.sy, c.sw, c.sh);
        for (int32_t y = 0; y < 9; ++y) {
            for (int32_t x = 0; x < 15; ++x) {
                ASSERT_EQ(fast.At(x, y), plain.At(x, y)) << "stretch " << c.x << "," << c.y << " at " << x << "," << y;
            }
        }
    }
}

TEST(DrawingOperations, AMaskedCopyPutsTheButtonWhereTheMaskIsSetAndAndsItElsewhere)
{
    // A 13 x 3 button (rows of the mask are padded to 16 bits) over a picture.
    Canvas button(13, 3, 0x0F0F);
    Canvas picture(15, 5, 0x3C3C);
    // A second canvas with the same seed that is never drawn into, so it gives the picture's
    // pixels as they were before the masked copy.
    const Canvas before(15, 5, 0x3C3C);
    const uint8_t maskBits[] = {
        0b10110000, 0b00001000, // row 0: x = 0, 2, 3, 12
        0b11111111, 0b11111000, // row 1: all 13
        0b00000000, 0b00000000, // row 2: none
    };
    // 13 pixels need two bytes per mask row, so the mask data is 6 bytes. Bits run from the most
    // significant bit of each byte, which makes x = 12 bit 3 of the row's second byte.
    HBITMAP mask = CreateBitmap(13, 3, 1, 1, maskBits);
    ASSERT_TRUE(mask);
    // MAKEROP4 combines the operation used where the mask bit is set (SRCCOPY) with the one used
    // where it is clear (SRCAND); the literal passed below is that value.
    EXPECT_EQ(0x88CC0020u, MAKEROP4(SRCCOPY, SRCAND));
    ASSERT_TRUE(MaskBlt(picture.dc, 1, 1, 13, 3, button.dc, 0, 0, mask, 0, 0, 0x88CC0020));
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 15; ++x) {
            const int32_t bx = x - 1, by = y - 1;
            uint16_t expected = before.At(x, y);
            if (bx >= 0 && bx < 13 && by >= 0 && by < 3) {
                // Worked example: bx = 12, by = 0 selects byte 1 and shifts by 7 - 4 = 3, and
                // 0b00001000 >> 3 & 1 = 1, so that pixel takes the button unchanged.
                const bool set = (maskBits[by * 2 + bx / 8] >> (7 - bx % 8)) & 1;
                const uint16_t buttonPixel = button.At(bx, by);
                expected = set ? buttonPixel : uint16_t(buttonPixel & before.At(x, y));
            }
            EXPECT_EQ(picture.At(x, y), expected) << x << "," << y;
        }
    }
    uint8_t back[6] = {};
    // The mask comes back in the padded layout it was made from: 3 rows of 2 bytes.
    EXPECT_EQ(6, GetBitmapBits(mask, sizeof back, back));
    EXPECT_EQ(0, std::memcmp(back, maskBits, sizeof back));
}

TEST(DrawingOperations, FillsAndLinesUseTheBrushAndPenColours)
{
    Canvas canvas(9, 7, 0);
    HBRUSH brush = CreateSolidBrush(RGB(153, 170, 153));
    // The rectangle is cut to columns 0..3 and rows 2..6. Right and bottom are exclusive, so
    // column 4 and row 1 keep their own pixels.
    RECT rect{-3, 2, 4, 99};
    ASSERT_TRUE(FillRect(canvas.dc, &rect, brush));
    const uint16_t green = ColorToRgb565(RGB(153, 170, 153));
    // RGB565 keeps the top 5 bits of red and blue and the top 6 of green: 153 >> 3 = 19 and 170 >>
    // 2 = 42, giving 0x9800 | 0x540 | 0x13 = 0x9D53.
    EXPECT_EQ(green, uint16_t((153 >> 3) << 11 | (170 >> 2) << 5 | (153 >> 3)));
    EXPECT_EQ(canvas.At(0, 2), green);
    EXPECT_EQ(canvas.At(3, 6), green);
    EXPECT_EQ(canvas.At(4, 2), uint16_t(4 + 200));
    EXPECT_EQ(canvas.At(0, 1), uint16_t(100));

    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    ASSERT_TRUE(pen);
    // Selecting a pen returns the pen it replaces; a new context's pen is black.
    HPEN old = SelectObject(canvas.dc, pen);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->color, RGB(0, 0, 0));
    POINT previous{-1, -1};
    // previous receives the position before the move; a new context starts at x 0.
    ASSERT_TRUE(MoveToEx(canvas.dc, 0, 0, &previous));
    EXPECT_EQ(previous.x, 0);
    // A full-width line: every column but the end point, which lies past the right edge.
    ASSERT_TRUE(LineTo(canvas.dc, 9, 0));
    for (int32_t x = 0; x < 9; ++x) {
        // 0xFFFF is white in RGB565.
        EXPECT_EQ(canvas.At(x, 0), 0xFFFF) << x;
    }
    // A diagonal from the pen position (9, 0) down-left; its end point (5, 4) stays.
    ASSERT_TRUE(LineTo(canvas.dc, 5, 4));
    // The line steps from (9, 0), off the canvas, through (8, 1), (7, 2) and (6, 3); the end point
    // (5, 4) is not drawn.
    EXPECT_EQ(canvas.At(8, 1), 0xFFFF);
    EXPECT_EQ(canvas.At(6, 3), 0xFFFF);
    EXPECT_NE(canvas.At(5, 4), 0xFFFF);
    // A vertical line.
    MoveToEx(canvas.dc, 2, 6, nullptr);
    // From (2, 6) upward, rows 6, 5 and 4 are drawn; the end row 3 keeps the fill's green.
    ASSERT_TRUE(LineTo(canvas.dc, 2, 3));
    EXPECT_EQ(canvas.At(2, 6), 0xFFFF);
    EXPECT_EQ(canvas.At(2, 4), 0xFFFF);
    EXPECT_EQ(canvas.At(2, 3), green);
}

TEST(DrawingOperations, RefusalsSetTheLastError)
{
    Canvas canvas(4, 4);
    HDC empty = CreateCompatibleDC(nullptr);
    HBITMAP screenFormat = CreateCompatibleBitmap(canvas.dc, 4, 4);
    HBRUSH brush = CreateSolidBrush(0);
    // Each case names a call that must fail and the last-error value it must leave.
    const struct {
        const char* what;
        std::function<bool()> call;
        uint32_t error;
    } cases[] = {
        {"copy from a context without a bitmap", [&] { return BitBlt(canvas.dc, 0, 0, 2, 2, empty, 0, 0, SRCCOPY); }, 6},
        {"copy with an unknown operation", [&] { return BitBlt(canvas.dc, 0, 0, 2, 2, canvas.dc, 0, 0, 0x00660046); }, 87},
        {"copy of a negative size", [&] { return BitBlt(canvas.dc, 0, 0, -2, 2, canvas.dc, 0, 0, SRCCOPY); }, 87},
        {"stretch with AND", [&] { return StretchBlt(canvas.dc, 0, 0, 2, 2, canvas.dc, 0, 0, 4, 4, SRCAND); }, 87},
        {"mask that is not monochrome",
         [&] { return MaskBlt(canvas.dc, 0, 0, 2, 2, canvas.dc, 0, 0, screenFormat, 0, 0, 0x88CC0020); }, 87},
        {"fill into nothing", [&] { return FillRect(empty, nullptr, brush); }, 6},
        {"line into nothing", [&] { return LineTo(empty, 3, 3); }, 6},
    };
    // Clearing the last error before each call means the check sees only the value that call set.
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // A pen wider than 1 is refused.
    EXPECT_EQ(CreatePen(PS_SOLID, 2, 0), nullptr);
    // A bitmap with 8 bits per plane is refused; the next line checks the error this call left.
    EXPECT_EQ(CreateBitmap(4, 4, 1, 8, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), 87u);
    // A zero width succeeds with nothing copied, unlike the negative width refused above.
    EXPECT_TRUE(BitBlt(canvas.dc, 0, 0, 0, 5, canvas.dc, 0, 0, SRCCOPY)) << "nothing to copy is no failure";
}

} // namespace
