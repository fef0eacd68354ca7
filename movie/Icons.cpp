// The button pictures, drawn as filled polygons on a unit square and scaled to the pixel size,
// so that the 16- and 32-pixel strips are the same design.
#include "movie/Icons.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Icons {

namespace {

struct Point {
    // Points are fractions of the box, so a shape scales with the pixel size.
    float x; // 0..1 across the shape's box
    float y; // 0..1 down the shape's box
};

constexpr platform::COLORREF kWhite = platform::RGB(255, 255, 255);
constexpr platform::COLORREF kBlack = platform::RGB(0, 0, 0);
constexpr platform::COLORREF kFrame = platform::RGB(170, 170, 170);
constexpr platform::COLORREF kMarkBlue = platform::RGB(0, 70, 200);
constexpr platform::COLORREF kDoneGreen = platform::RGB(0, 140, 40);
constexpr platform::COLORREF kCloseRed = platform::RGB(210, 20, 20);
constexpr platform::COLORREF kStopRed = platform::RGB(200, 24, 24);
constexpr platform::COLORREF kHideGrey = platform::RGB(56, 56, 56);

// RGB565 pixels of a strip, drawn into boxes of it.
class Canvas {
public:
    // Every pixel of the strip starts as the background colour. Shapes only overwrite it.
    Canvas(int32_t width, int32_t height, platform::COLORREF background)
        : width(width), height(height), pixels(static_cast<size_t>(width) * height, platform::ColorToRgb565(background))
    {
    }

    // Fills the polygon (unit coordinates of the box at left, top of boxWidth x boxHeight) by
    // the even-odd rule, testing each pixel's centre.
    void Fill(int32_t left, int32_t top, int32_t boxWidth, int32_t boxHeight, const std::vector<Point>& points,
              platform::COLORREF color)
    {
        const uint16_t pixel = platform::ColorToRgb565(color);
        for (int32_t y = 0; y < boxHeight; ++y) {
            for (int32_t x = 0; x < boxWidth; ++x) {
                // Each pixel is tested at its centre. For example, with a box 16 wide, x = 0 is
                // tested at 0.5/16 = 0.03125.
                if (Inside(points, (x + 0.5f) / boxWidth, (y + 0.5f) / boxHeight)) {
                    Set(left + x, top + y, pixel);
                }
            }
        }
    }

    void Rect(int32_t left, int32_t top, int32_t boxWidth, int32_t boxHeight, float x0, float y0, float x1, float y1,
              platform::COLORREF color)
    {
        // A rectangle is the four-corner polygon, so pixels whose centres lie between x0 and x1
        // (and y0 and y1) are filled.
        Fill(left, top, boxWidth, boxHeight, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, color);
    }

    // A 1-pixel frame just inside the box.
    void Frame(int32_t left, int32_t top, int32_t boxWidth, int32_t boxHeight, platform::COLORREF color)
    {
        const uint16_t pixel = platform::ColorToRgb565(color);
        for (int32_t x = 0; x < boxWidth; ++x) {
            // The edges go through Set, which clips them, so a box partly outside the strip is
            // drawn only where it fits.
            Set(left + x, top, pixel);
            Set(left + x, top + boxHeight - 1, pixel);
        }
        for (int32_t y = 0; y < boxHeight; ++y) {
            Set(left, top + y, pixel);
            Set(left + boxWidth - 1, top + y, pixel);
        }
    }

    // There is no bounds check here. Callers keep x in 0..width-1 and y in 0..height-1.
    uint16_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }

    platform::HBITMAP ToBitmap() const
    {
        platform::HBITMAP bitmap = platform::CreateCompatibleBitmap(nullptr, width, height);
        if (bitmap) {
            // Two bytes are copied per pixel, the RGB565 values as stored. A bitmap that could not
            // be made is returned null without bits.
            platform::SetBitmapBits(bitmap, static_cast<uint32_t>(pixels.size() * 2), pixels.data());
        }
        return bitmap;
    }

private:
    static bool Inside(const std::vector<Point>& polygon, float x, float y)
    {
        bool inside = false;
        // The loop uses ray crossing: j trails i and starts at the last vertex, so the closing
        // edge from the last point to the first is tested too. For an empty polygon, i < size()
        // fails at once and the result is false.
        for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
            const Point& a = polygon[i];
            const Point& b = polygon[j];
            // The first test skips horizontal edges, so the division never has a zero denominator.
            if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) {
                inside = !inside;
            }
        }
        return inside;
    }

    void Set(int32_t x, int32_t y, uint16_t pixel)
    {
        // Pixels outside the strip are dropped silently.
        if (x >= 0 && y >= 0 && x < width && y < height) {
            pixels[static_cast<size_t>(y) * width + x] = pixel;
        }
    }

    int32_t width;
    int32_t height;
    std::vector<uint16_t> pixels;
};

void DrawIcon(Canvas& canvas, int icon, int32_t size)
{
    // Icon i starts at x = i*size, the order the toolbar strip relies on.
    const int32_t left = icon * size;
    auto fill = [&](const std::vector<Point>& polygon, platform::COLORREF color) {
        canvas.Fill(left, 0, size, size, polygon, color);
    };
    auto rect = [&](float x0, float y0, float x1, float y1, platform::COLORREF color) {
        canvas.Rect(left, 0, size, size, x0, y0, x1, y1, color);
    };
    switch (icon) {
    case Play:
        fill({{0.28f, 0.16f}, {0.84f, 0.5f}, {0.28f, 0.84f}}, kBlack);
        break;
    case Pause:
        rect(0.22f, 0.18f, 0.42f, 0.82f, kBlack);
        rect(0.58f, 0.18f, 0.78f, 0.82f, kBlack);
        break;
    case Fast:
    case FastOn: {
        // Fast play on: the same arrows, light on dark, so the state shows from afar.
        const platform::COLORREF symbol = icon == FastOn ? kWhite : kBlack;
        if (icon == FastOn) {
            // FastOn fills the whole box black before drawing the arrows in white.
            rect(0.0f, 0.0f, 1.0f, 1.0f, kBlack);
        }
        fill({{0.1f, 0.2f}, {0.5f, 0.5f}, {0.1f, 0.8f}}, symbol);
        fill({{0.5f, 0.2f}, {0.9f, 0.5f}, {0.5f, 0.8f}}, symbol);
        break;
    }
    case MarkStart:
        rect(0.14f, 0.12f, 0.32f, 0.88f, kMarkBlue);
        rect(0.14f, 0.12f, 0.50f, 0.28f, kMarkBlue);
        rect(0.14f, 0.72f, 0.50f, 0.88f, kMarkBlue);
        fill({{0.48f, 0.34f}, {0.88f, 0.5f}, {0.48f, 0.66f}}, kBlack);
        break;
    case MarkEnd:
        rect(0.68f, 0.12f, 0.86f, 0.88f, kMarkBlue);
        rect(0.50f, 0.12f, 0.86f, 0.28f, kMarkBlue);
        rect(0.50f, 0.72f, 0.86f, 0.88f, kMarkBlue);
        fill({{0.52f, 0.34f}, {0.12f, 0.5f}, {0.52f, 0.66f}}, kBlack);
        break;
    case Done:
        fill({{0.10f, 0.52f}, {0.24f, 0.38f}, {0.42f, 0.56f}, {0.76f, 0.16f}, {0.90f, 0.30f}, {0.42f, 0.86f}},
             kDoneGreen);
        break;
    case Close:
        fill({{0.14f, 0.26f}, {0.26f, 0.14f}, {0.86f, 0.74f}, {0.74f, 0.86f}}, kCloseRed);
        fill({{0.74f, 0.14f}, {0.86f, 0.26f}, {0.26f, 0.86f}, {0.14f, 0.74f}}, kCloseRed);
        break;
    case FrameBack:
        rect(0.16f, 0.2f, 0.32f, 0.8f, kBlack);
        fill({{0.86f, 0.2f}, {0.86f, 0.8f}, {0.38f, 0.5f}}, kBlack);
        break;
    case FrameForward:
        fill({{0.14f, 0.2f}, {0.62f, 0.5f}, {0.14f, 0.8f}}, kBlack);
        rect(0.68f, 0.2f, 0.84f, 0.8f, kBlack);
        break;
    default:
        break;
    }
    // The frame is drawn last, so it also borders the full-box fill of FastOn.
    canvas.Frame(left, 0, size, size, kFrame);
}

// A rounded button shape on the unit box: an octagon whose cut corners are about a fifth of
// the height.
std::vector<Point> ButtonShape(float cutX, float cutY)
{
    // The eight corners run clockwise. Each corner of the box is cut back by cutX across and cutY
    // down.
    return {{cutX, 0.0f},        {1.0f - cutX, 0.0f}, {1.0f, cutY}, {1.0f, 1.0f - cutY},
            {1.0f - cutX, 1.0f}, {cutX, 1.0f},        {0.0f, 1.0f - cutY}, {0.0f, cutY}};
}

void DrawRecordingButtons(Canvas& canvas, int32_t width, int32_t height, bool maskOnly)
{
    const float cutY = 0.22f;
    // Scaling cutX by height/width makes the cut the same number of pixels both ways. For example,
    // at 96 x 48, cutY = 0.22 gives 10.56 pixels and cutX = 0.11 of 96 also gives 10.56 pixels.
    const float cutX = cutY * height / width;
    for (int button = 0; button < 2; ++button) {
        const int32_t left = button * width;
        // For the mask, both buttons are drawn as black shapes with no symbols, so the mask
        // follows the button outline.
        const platform::COLORREF face = maskOnly ? kBlack : (button == 0 ? kStopRed : kHideGrey);
        canvas.Fill(left, 0, width, height, ButtonShape(cutX, cutY), face);
        if (maskOnly) {
            continue;
        }
        // The symbol sits in a square box in the middle of the button.
        const int32_t box = height;
        // The square symbol box is centred. At 96 x 48, box = 48 and boxLeft = left + 24.
        const int32_t boxLeft = left + (width - box) / 2;
        if (button == 0) {
            canvas.Rect(boxLeft, 0, box, box, 0.26f, 0.26f, 0.74f, 0.74f, kWhite); // stop
        } else {
            canvas.Fill(boxLeft, 0, box, box, {{0.22f, 0.24f}, {0.78f, 0.24f}, {0.5f, 0.62f}}, kWhite); // down
            canvas.Rect(boxLeft, 0, box, box, 0.22f, 0.70f, 0.78f, 0.82f, kWhite);
        }
    }
}

} // namespace

platform::HBITMAP MakeToolbarStrip(int32_t size)
{
    // The strip is ToolbarIconCount*size pixels wide on a white background, one box per icon.
    Canvas canvas(size * ToolbarIconCount, size, kWhite);
    for (int icon = 0; icon < ToolbarIconCount; ++icon) {
        DrawIcon(canvas, icon, size);
    }
    return canvas.ToBitmap();
}

platform::HBITMAP MakeRecordingButtons(int32_t width, int32_t height)
{
    Canvas canvas(width * 2, height, kWhite);
    DrawRecordingButtons(canvas, width, height, false);
    return canvas.ToBitmap();
}

platform::HBITMAP MakeRecordingMask(int32_t width, int32_t height)
{
    // The same shapes, black on white, turned into mask bits (set where black).
    Canvas canvas(width * 2, height, kWhite);
    DrawRecordingButtons(canvas, width, height, true);
    const int32_t stripWidth = width * 2;
    // Each row is padded to a multiple of 16 bits. For example, a strip 100 wide needs 13 bytes
    // per row and gets (115/16)*2 = 14.
    const size_t rowBytes = static_cast<size_t>((stripWidth + 15) / 16) * 2;
    std::vector<uint8_t> bits(rowBytes * height, 0);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < stripWidth; ++x) {
            // A pixel value of 0 is taken as black, meaning a button shape covers that pixel.
            if (canvas.At(x, y) == 0) {
                // Bits are stored most significant first. For example, x = 9 sets bit 0x40 of the
                // row's byte 1.
                bits[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    // The bitmap has one plane at one bit per pixel, with rows laid out as rowBytes above.
    return platform::CreateBitmap(stripWidth, height, 1, 1, bits.data());
}

platform::HBITMAP MakeProtectedBadge(int32_t size)
{
    // The whole badge starts amber. The pole and flag are then drawn in white and a black frame is
    // added last.
    Canvas canvas(size, size, kProtectedAmber);
    canvas.Rect(0, 0, size, size, 0.26f, 0.16f, 0.34f, 0.86f, kWhite);                                   // pole
    canvas.Fill(0, 0, size, size, {{0.34f, 0.16f}, {0.80f, 0.31f}, {0.34f, 0.50f}}, kWhite);              // flag
    canvas.Frame(0, 0, size, size, kBlack);
    return canvas.ToBitmap();
}

} // namespace Icons
