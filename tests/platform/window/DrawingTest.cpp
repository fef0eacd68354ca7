// Memory contexts and RGB565 bitmaps: pixel-exact bit transfers, selection, failures with their
// last-error values, and the shared lifetime that lets a painter outlive the producer's handle.
#include "platform/window/Drawing.h"
#include "platform/LastError.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace platform;

namespace {

TEST(Drawing, BitsGoInRowAfterRowAsLittleEndianRgb565)
{
    HDC dc = CreateCompatibleDC(nullptr);
    // 3 x 2 pixels at 2 bytes each make 12 bytes.
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 3, 2);
    ASSERT_TRUE(dc && bitmap);
    EXPECT_EQ(3, bitmap->Width());
    EXPECT_EQ(2, bitmap->Height());
    EXPECT_EQ(0u, bitmap->Pixel(2, 1)); // a new bitmap is black

    const uint8_t bits[] = {0x01, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF, 0x34, 0x12, 0x00, 0x80, 0xAA};
    // 13 bytes are offered; the 13th (0xAA) falls past the end, and the return counts the bytes
    // written.
    EXPECT_EQ(12, SetBitmapBits(bitmap, sizeof bits, bits)); // clipped to the bitmap's 12 bytes
    // Little-endian: the first two bytes 0x01, 0xF8 become 0xF801.
    EXPECT_EQ(0xF801u, bitmap->Pixel(0, 0));
    EXPECT_EQ(0x07E0u, bitmap->Pixel(1, 0));
    EXPECT_EQ(0x001Fu, bitmap->Pixel(2, 0));
    EXPECT_EQ(0xFFFFu, bitmap->Pixel(0, 1));
    EXPECT_EQ(0x1234u, bitmap->Pixel(1, 1));
    EXPECT_EQ(0x8000u, bitmap->Pixel(2, 1));

    // A short transfer only replaces its own bytes.
    const uint8_t two[] = {0x00, 0x00};
    // Only pixel (0, 0) is replaced; bytes 2..11 keep the first transfer, as the memcmp below
    // checks.
    EXPECT_EQ(2, SetBitmapBits(bitmap, sizeof two, two));
    uint8_t back[16] = {};
    // The return is the bitmap's 12 bytes, even though the buffer has room for 16.
    EXPECT_EQ(12, GetBitmapBits(bitmap, sizeof back, back));
    EXPECT_EQ(0, back[0]);
    EXPECT_EQ(0, back[1]);
    EXPECT_EQ(0, std::memcmp(bits + 2, back + 2, 10));
    // A null context reports the screen's depth; a memory context reports 16.
    EXPECT_EQ(kScreenBitsPerPixel, GetDeviceBitsPerPixel(nullptr));
    EXPECT_EQ(16, GetDeviceBitsPerPixel(dc));
}

TEST(Drawing, SelectReturnsThePreviousBitmap)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP first = CreateCompatibleBitmap(dc, 4, 4);
    HBITMAP second = CreateCompatibleBitmap(dc, 2, 2);
    // A new context has nothing selected, so the first selection returns nullptr.
    EXPECT_EQ(nullptr, SelectObject(dc, first));
    EXPECT_EQ(first, SelectObject(dc, second));
    EXPECT_EQ(second, dc->Selected());
}

TEST(Drawing, FailuresSetTheLastError)
{
    HDC dc = CreateCompatibleDC(nullptr);
    const struct {
        int32_t width, height;
    } badSizes[] = {{0, 5}, {5, 0}, {-1, 5}, {5, -3}, {kMaxBitmapDimension + 1, 1}};
    for (const auto& size : badSizes) {
        SetLastError(0);
        // Every bad size, including one past kMaxBitmapDimension, is refused with the same error.
        EXPECT_EQ(nullptr, CreateCompatibleBitmap(dc, size.width, size.height)) << size.width << "x" << size.height;
        EXPECT_EQ(87u, GetLastError());
    }
    HBITMAP none;
    HDC noDc;
    const uint8_t bits[2] = {};
    SetLastError(0);
    EXPECT_EQ(0, SetBitmapBits(none, 2, bits));
    EXPECT_EQ(6u, GetLastError());
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 1, 1);
    SetLastError(0);
    // Null bits with a valid bitmap leave a different error from the handle with no bitmap above.
    EXPECT_EQ(0, SetBitmapBits(bitmap, 2, nullptr));
    EXPECT_EQ(87u, GetLastError());
    EXPECT_EQ(nullptr, SelectObject(noDc, bitmap));
    EXPECT_EQ(nullptr, SelectObject(dc, none));
    EXPECT_FALSE(DeleteObject(none));
    EXPECT_FALSE(DeleteDC(noDc));
    // The last error is not cleared between the four calls above, so this checks the value the
    // last of them left.
    EXPECT_EQ(6u, GetLastError());
}

TEST(Drawing, APainterKeepsItsPictureAfterTheProducerDeletesIt)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 2, 1);
    SelectObject(dc, bitmap);
    const uint8_t bits[] = {0x11, 0x22, 0x33, 0x44};
    SetBitmapBits(bitmap, sizeof bits, bits);

    // The painting side took its own handles when the picture was handed over.
    HDC paintedDc = dc;
    // The copies share the objects. The test expects DeleteObject and DeleteDC to clear the
    // variables passed to them, while paintedDc and painted keep the context and its selected
    // bitmap alive.
    HBITMAP painted = bitmap;
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(nullptr, bitmap);
    EXPECT_EQ(nullptr, dc);
    ASSERT_EQ(painted, paintedDc->Selected());
    auto lock = painted->Lock();
    // Bytes 0x11, 0x22 give 0x2211.
    EXPECT_EQ(0x2211u, painted->Pixel(0, 0));
    EXPECT_EQ(0x4433u, painted->Pixel(1, 0));
}

} // namespace
