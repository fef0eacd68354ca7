// Plain per-pixel colour conversion: the yardstick for the fast loops in ColourConversion.cpp.
// Every sample is looked up by its coordinates; nothing is clever, nothing is shared between pixels.
#include "media/filters/ColourConversion.h"

#include <algorithm>

namespace media {

namespace {

// Read access to a source picture by coordinates.
class Source {
public:
    Source(PixelFormat format, const uint8_t* data, int width, int height)
        : format(format), data(data), width(width), height(height) {}

    bool IsRgb() const { return format == PixelFormat::RGB565; }

    int Luma(int x, int y) const
    {
        if (format == PixelFormat::YV12) {
            return data[static_cast<size_t>(y) * width + x];
        }
        const PackedOrder order = PackedOrderOf(format);
        const uint8_t* pair = data + static_cast<size_t>(y) * RowBytes(format, width) + (x / 2) * 4;
        return pair[(x % 2) ? order.y1 : order.y0];
    }
    // Chroma serving pixel (x, y) in the source's own sampling.
    int U(int x, int y) const { return Chroma(x, y, true); }
    int V(int x, int y) const { return Chroma(x, y, false); }

    Rgb RgbAt(int x, int y) const
    {
        const uint8_t* p = data + (static_cast<size_t>(y) * width + x) * 2;
        return UnpackRgb565(static_cast<uint16_t>(p[0] | (p[1] << 8)));
    }
    // Average colour over the pixels [x0, x1) x [y0, y1) that lie inside the picture.
    Rgb AverageRgb(int x0, int x1, int y0, int y1) const
    {
        int r = 0, g = 0, b = 0, n = 0;
        for (int y = y0; y < std::min(y1, height); ++y) {
            for (int x = x0; x < std::min(x1, width); ++x) {
                const Rgb c = RgbAt(x, y);
                r += c.r;
                g += c.g;
                b += c.b;
                ++n;
            }
        }
        return {(r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n};
    }
    // Whether chroma rows of the source cover one luma row (4:2:2) or two (4:2:0).
    bool Chroma420() const { return format == PixelFormat::YV12; }

    const PixelFormat format;
    const uint8_t* const data;
    const int width;
    const int height;

private:
    int Chroma(int x, int y, bool u) const
    {
        if (format == PixelFormat::YV12) {
            const int cw = ChromaSize(width);
            const size_t lumaBytes = static_cast<size_t>(width) * height;
            const size_t planeBytes = static_cast<size_t>(cw) * ChromaSize(height);
            const uint8_t* plane = data + lumaBytes + (u ? planeBytes : 0); // V first, then U
            return plane[static_cast<size_t>(y / 2) * cw + x / 2];
        }
        const PackedOrder order = PackedOrderOf(format);
        const uint8_t* pair = data + static_cast<size_t>(y) * RowBytes(format, width) + (x / 2) * 4;
        return pair[u ? order.u : order.v];
    }
};

int Average2(int a, int b) { return (a + b + 1) >> 1; }

// Luma of pixel (x, y) of any source.
int LumaOf(const Source& s, int x, int y)
{
    if (s.IsRgb()) {
        const Rgb c = s.RgbAt(x, y);
        return RgbToY(c.r, c.g, c.b);
    }
    return s.Luma(x, y);
}

// Chroma for the 2 x rows block starting at (2 * cx, y0): rows = 1 for 4:2:2, 2 for 4:2:0.
void ChromaOf(const Source& s, int cx, int y0, int rows, int& u, int& v)
{
    const int x = cx * 2;
    if (s.IsRgb()) {
        const Rgb c = s.AverageRgb(x, x + 2, y0, y0 + rows);
        u = RgbToU(c.r, c.g, c.b);
        v = RgbToV(c.r, c.g, c.b);
        return;
    }
    if (rows == 1 || s.Chroma420()) {
        // A 4:2:0 source already has one sample for the block; 4:2:2 output of 4:2:0 repeats it.
        u = s.U(x, y0);
        v = s.V(x, y0);
        return;
    }
    const int y1 = std::min(y0 + 1, s.height - 1);
    u = Average2(s.U(x, y0), s.U(x, y1));
    v = Average2(s.V(x, y0), s.V(x, y1));
}

void ToYV12(const Source& s, uint8_t* dst)
{
    const int w = s.width, h = s.height, cw = ChromaSize(w), ch = ChromaSize(h);
    uint8_t* vPlane = dst + static_cast<size_t>(w) * h;
    uint8_t* uPlane = vPlane + static_cast<size_t>(cw) * ch;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            dst[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(LumaOf(s, x, y));
        }
    }
    for (int cy = 0; cy < ch; ++cy) {
        for (int cx = 0; cx < cw; ++cx) {
            int u = 0, v = 0;
            ChromaOf(s, cx, cy * 2, 2, u, v);
            uPlane[static_cast<size_t>(cy) * cw + cx] = static_cast<uint8_t>(u);
            vPlane[static_cast<size_t>(cy) * cw + cx] = static_cast<uint8_t>(v);
        }
    }
}

void ToPacked(const Source& s, PixelFormat to, uint8_t* dst)
{
    const PackedOrder order = PackedOrderOf(to);
    const int w = s.width;
    for (int y = 0; y < s.height; ++y) {
        for (int cx = 0; cx < ChromaSize(w); ++cx) {
            uint8_t* pair = dst + static_cast<size_t>(y) * RowBytes(to, w) + cx * 4;
            const int x = cx * 2;
            const int y0 = LumaOf(s, x, y);
            // The missing right pixel of an odd width repeats its neighbour.
            const int y1 = x + 1 < w ? LumaOf(s, x + 1, y) : y0;
            int u = 0, v = 0;
            ChromaOf(s, cx, s.Chroma420() ? y - y % 2 : y, 1, u, v);
            pair[order.y0] = static_cast<uint8_t>(y0);
            pair[order.y1] = static_cast<uint8_t>(y1);
            pair[order.u] = static_cast<uint8_t>(u);
            pair[order.v] = static_cast<uint8_t>(v);
        }
    }
}

void ToRgb565(const Source& s, uint8_t* dst)
{
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            const Rgb c = YuvToRgb(s.Luma(x, y), s.U(x, y), s.V(x, y));
            const uint16_t p = PackRgb565(c.r, c.g, c.b);
            uint8_t* out = dst + (static_cast<size_t>(y) * s.width + x) * 2;
            out[0] = static_cast<uint8_t>(p & 0xFF);
            out[1] = static_cast<uint8_t>(p >> 8);
        }
    }
}

} // namespace

namespace reference {

bool ConvertPicture(PixelFormat from, const uint8_t* src, PixelFormat to, uint8_t* dst, int width, int height)
{
    if (!CanConvert(from, to) || width < 1 || height < 1) {
        return false;
    }
    const Source s(from, src, width, height);
    if (to == PixelFormat::YV12) {
        ToYV12(s, dst);
    } else if (to == PixelFormat::RGB565) {
        ToRgb565(s, dst);
    } else {
        ToPacked(s, to, dst);
    }
    return true;
}

} // namespace reference

} // namespace media
