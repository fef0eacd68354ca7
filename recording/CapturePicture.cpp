#include "recording/CapturePicture.h"

#include <algorithm>

namespace CapturePicture {

namespace {

uint8_t Clamp(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Byte offsets of Y0, first chroma, Y1 and second chroma in a 4-byte pixel pair, and whether
// the first chroma byte is U (Cb).
struct PackedOrder {
    int y0, c0, y1, c1;
    bool c0IsU;
};

PackedOrder OrderOf(Layout layout)
{
    switch (layout) {
    case Layout::YVYU: return {0, 1, 2, 3, false}; // Y0 V Y1 U
    case Layout::UYVY: return {1, 0, 3, 2, true};  // U Y0 V Y1
    default: return {0, 1, 2, 3, true};            // YUY2: Y0 U Y1 V
    }
}

void FromPackedPlain(const PackedOrder& order, const uint8_t* src, int width, int height, uint8_t* y, uint8_t* cb,
                uint8_t* cr)
{
    const int pairs = width / 2;
    const int chromaWidth = width / 2;
    const int stride = width * 2;
    for (int row = 0; row < height; ++row) {
        const uint8_t* s = src + static_cast<size_t>(row) * stride;
        uint8_t* yRow = y + static_cast<size_t>(row) * width;
        const int chromaRow = row / 2;
        uint8_t* u = (order.c0IsU ? cb : cr) + static_cast<size_t>(chromaRow) * chromaWidth;
        uint8_t* v = (order.c0IsU ? cr : cb) + static_cast<size_t>(chromaRow) * chromaWidth;
        const bool withChroma = chromaRow < height / 2;
        for (int p = 0; p < pairs; ++p) {
            const uint8_t* pair = s + 4 * p;
            yRow[2 * p] = pair[order.y0];
            yRow[2 * p + 1] = pair[order.y1];
            if (withChroma) {
                u[p] = pair[order.c0];
                v[p] = pair[order.c1];
            }
        }
        if (width & 1) {
            yRow[width - 1] = s[4 * pairs + order.y0];
        }
    }
}

// The loop used for recording: the byte order fixed at compile time and the chroma taken only
// from the second row of each pair (which the plain loop overwrites the first row's with), so
// that it gives the same bytes as FromPackedPlain in far fewer steps.
// Vectorised with the full cost model (the default build's cheaper one leaves the byte shuffles
// scalar, five times slower): at 640x480 this step is a fifth of the encode time otherwise.
template <int Y0, int C0, int Y1, int C1>
__attribute__((optimize("O3"))) void FromPackedFixed(const uint8_t* src, int width, int height, uint8_t* y, uint8_t* c0Plane, uint8_t* c1Plane)
{
    const int pairs = width / 2;
    const int chromaWidth = width / 2;
    const size_t stride = static_cast<size_t>(width) * 2;
    for (int row = 0; row < height; ++row) {
        const uint8_t* s = src + static_cast<size_t>(row) * stride;
        uint8_t* yRow = y + static_cast<size_t>(row) * width;
        for (int p = 0; p < pairs; ++p) {
            yRow[2 * p] = s[4 * p + Y0];
            yRow[2 * p + 1] = s[4 * p + Y1];
        }
        if (width & 1) {
            yRow[width - 1] = s[4 * pairs + Y0];
        }
        if (row & 1) {
            uint8_t* first = c0Plane + static_cast<size_t>(row / 2) * chromaWidth;
            uint8_t* second = c1Plane + static_cast<size_t>(row / 2) * chromaWidth;
            for (int p = 0; p < pairs; ++p) {
                first[p] = s[4 * p + C0];
                second[p] = s[4 * p + C1];
            }
        }
    }
}

void FromPacked(Layout layout, const uint8_t* src, int width, int height, uint8_t* y, uint8_t* cb, uint8_t* cr)
{
    switch (layout) {
    case Layout::YVYU: FromPackedFixed<0, 1, 2, 3>(src, width, height, y, cr, cb); break; // Y0 V Y1 U
    case Layout::UYVY: FromPackedFixed<1, 0, 3, 2>(src, width, height, y, cb, cr); break; // U Y0 V Y1
    default: FromPackedFixed<0, 1, 2, 3>(src, width, height, y, cb, cr); break;           // Y0 U Y1 V
    }
}

void FromRgb(bool rgb565, const uint8_t* src, int width, int height, uint8_t* y, uint8_t* planeA, uint8_t* planeB)
{
    const int chromaWidth = width / 2;
    for (int row = 0; row < height; ++row) {
        const auto* s = reinterpret_cast<const uint16_t*>(src + static_cast<size_t>(row) * width * 2);
        uint8_t* yRow = y + static_cast<size_t>(row) * width;
        const int chromaRow = row / 2;
        const bool withChroma = chromaRow < height / 2;
        uint8_t* aRow = planeA + static_cast<size_t>(chromaRow) * chromaWidth;
        uint8_t* bRow = planeB + static_cast<size_t>(chromaRow) * chromaWidth;
        for (int x = 0; x < width; ++x) {
            const RgbYab v = ConvertRgbPixel(s[x], rgb565);
            yRow[x] = v.y;
            if (withChroma && !(x & 1) && x / 2 < chromaWidth) {
                aRow[x / 2] = v.a;
                bRow[x / 2] = v.b;
            }
        }
    }
}

} // namespace

RgbYab ConvertRgbPixel(uint16_t p, bool rgb565)
{
    const int h = rgb565 ? 8 : 7;
    const int m = rgb565 ? 3 : 2;
    const int k = rgb565 ? 0xFC : 0xF8;
    const int H = (p >> h) & 0xF8;
    const int M = (p >> m) & k;
    const int L = (p & 0x1F) * 8;
    // Signed division truncates toward zero, as the recorded pictures have always been made.
    return {Clamp((25 * H + 66 * L + 129 * M) / 256 + 16), Clamp((112 * H - 38 * L - 74 * M) / 256 + 128),
            Clamp((112 * L - 18 * H - 94 * M) / 256 + 128)};
}

Planes Prepare(Layout layout, uint8_t* sample, int width, int height, std::vector<uint8_t>& buffer)
{
    const size_t lumaSize = static_cast<size_t>(width) * height;
    if (layout == Layout::YV12) {
        // Y, then Cr at w*h, then Cb at w*h*5/4.
        return {sample, sample + lumaSize * 5 / 4, sample + lumaSize};
    }
    const size_t needed = lumaSize * 3 / 2;
    if (buffer.size() != needed) {
        buffer.resize(needed);
    }
    uint8_t* y = buffer.data();
    uint8_t* first = y + lumaSize;          // Cb for the packed formats, plane A for RGB
    uint8_t* second = y + lumaSize * 5 / 4; // Cr for the packed formats, plane B for RGB
    switch (layout) {
    case Layout::RGB565:
    case Layout::RGB555:
        FromRgb(layout == Layout::RGB565, sample, width, height, y, first, second);
        return {y, second, first}; // plane B is Cb, plane A is Cr
    default:
        FromPacked(layout, sample, width, height, y, first, second);
        return {y, first, second};
    }
}

void PreparePackedPlain(Layout layout, const uint8_t* sample, int width, int height, std::vector<uint8_t>& buffer)
{
    const size_t lumaSize = static_cast<size_t>(width) * height;
    buffer.assign(lumaSize * 3 / 2, 0);
    FromPackedPlain(OrderOf(layout), sample, width, height, buffer.data(), buffer.data() + lumaSize,
                    buffer.data() + lumaSize * 5 / 4);
}

} // namespace CapturePicture
