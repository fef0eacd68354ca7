// Decoded planes to YV12: row copies, a chroma row pass and vectorised range moves.
#include "media/filters/PlaneCopy.h"

#include "media/filters/PixelFormat.h"

#include <algorithm>
#include <cstring>

namespace media {

namespace {

int FullToStudioLuma(int v) { return 16 + (v * 219 + 127) / 255; }
int FullToStudioChroma(int v) { return 128 + ((v - 128) * 224 + (v >= 128 ? 127 : -127)) / 255; }

struct OutPlanes {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
};

OutPlanes Yv12Planes(uint8_t* yv12, int width, int height)
{
    uint8_t* v = yv12 + static_cast<size_t>(width) * height;
    return {yv12, v + static_cast<size_t>(ChromaSize(width)) * ChromaSize(height), v};
}

// The range moves are written without tables so that they vectorise: t / 255, rounded down, is
// (t + 1 + (t >> 8)) >> 8 for every t below 65280, which 16-bit lanes hold.
inline uint8_t Div255(uint16_t t) { return static_cast<uint8_t>(static_cast<uint16_t>(t + 1 + (t >> 8)) >> 8); }

inline uint8_t LumaToStudio(uint8_t v) { return static_cast<uint8_t>(16 + Div255(static_cast<uint16_t>(v * 219 + 127))); }

inline uint8_t ChromaToStudio(uint8_t v)
{
    // Symmetric about 128, as the signed division of the plain loop rounds towards zero.
    const uint8_t d = static_cast<uint8_t>(v >= 128 ? v - 128 : 128 - v);
    const uint8_t q = Div255(static_cast<uint16_t>(d * 224 + 127));
    return static_cast<uint8_t>(v >= 128 ? 128 + q : 128 - q);
}

__attribute__((optimize("O3"))) void LumaRow(const uint8_t* in, uint8_t* out, int n)
{
    for (int x = 0; x < n; ++x) {
        out[x] = LumaToStudio(in[x]);
    }
}

__attribute__((optimize("O3"))) void ChromaRow(const uint8_t* in, uint8_t* out, int n)
{
    for (int x = 0; x < n; ++x) {
        out[x] = ChromaToStudio(in[x]);
    }
}

// Rounded average of two chroma rows, moved to studio range or not.
__attribute__((optimize("O3"))) void AverageRows(const uint8_t* a, const uint8_t* b, uint8_t* out, int n, bool fullRange)
{
    if (fullRange) {
        for (int x = 0; x < n; ++x) {
            out[x] = ChromaToStudio(static_cast<uint8_t>((a[x] + b[x] + 1) >> 1));
        }
    } else {
        for (int x = 0; x < n; ++x) {
            out[x] = static_cast<uint8_t>((a[x] + b[x] + 1) >> 1);
        }
    }
}

// The rows of one chroma plane that picture rows [top, top + rows) give, into its YV12 plane. in
// holds those rows only: its first row is picture row top (4:2:2) or chroma row top / 2 (4:2:0).
void ChromaRows(const uint8_t* in, ptrdiff_t stride, bool chroma422, bool fullRange, int width, int height, int top,
                int rows, uint8_t* out)
{
    const int cw = ChromaSize(width), ch = ChromaSize(height);
    const int first = top / 2, end = std::min(ch, (top + rows + 1) / 2);
    for (int row = first; row < end; ++row) {
        uint8_t* o = out + static_cast<size_t>(row) * cw;
        if (!chroma422) {
            const uint8_t* i = in + static_cast<ptrdiff_t>(row - first) * stride;
            if (fullRange) {
                ChromaRow(i, o, cw);
            } else {
                std::memcpy(o, i, static_cast<size_t>(cw));
            }
            continue;
        }
        // Two chroma rows make one; the last row of an odd height stands alone.
        const uint8_t* a = in + static_cast<ptrdiff_t>(row * 2 - top) * stride;
        const uint8_t* b = row * 2 + 1 < height ? a + stride : a;
        AverageRows(a, b, o, cw, fullRange);
    }
}

} // namespace

void PlanesToYV12(const SourcePlanes& in, int width, int height, uint8_t* yv12)
{
    PlanesToYV12Rows(in, width, height, 0, height, yv12);
}

void PlanesToYV12Rows(const SourcePlanes& in, int width, int height, int top, int rows, uint8_t* yv12)
{
    const OutPlanes out = Yv12Planes(yv12, width, height);
    rows = std::min(rows, height - top);
    for (int row = 0; row < rows; ++row) {
        const uint8_t* i = in.y + row * in.yStride;
        uint8_t* o = out.y + static_cast<size_t>(top + row) * width;
        if (in.fullRange) {
            LumaRow(i, o, width);
        } else {
            std::memcpy(o, i, static_cast<size_t>(width));
        }
    }
    ChromaRows(in.cb, in.chromaStride, in.chroma422, in.fullRange, width, height, top, rows, out.u);
    ChromaRows(in.cr, in.chromaStride, in.chroma422, in.fullRange, width, height, top, rows, out.v);
}

namespace reference {

void PlanesToYV12(const SourcePlanes& in, int width, int height, uint8_t* yv12)
{
    const OutPlanes out = Yv12Planes(yv12, width, height);
    const int cw = ChromaSize(width), ch = ChromaSize(height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int v = in.y[y * in.yStride + x];
            out.y[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(in.fullRange ? FullToStudioLuma(v) : v);
        }
    }
    for (int cy = 0; cy < ch; ++cy) {
        for (int cx = 0; cx < cw; ++cx) {
            for (int plane = 0; plane < 2; ++plane) {
                const uint8_t* c = plane == 0 ? in.cb : in.cr;
                int v;
                if (in.chroma422) {
                    const int top = cy * 2, bottom = std::min(cy * 2 + 1, height - 1);
                    v = (c[top * in.chromaStride + cx] + c[bottom * in.chromaStride + cx] + 1) / 2;
                } else {
                    v = c[cy * in.chromaStride + cx];
                }
                uint8_t* o = plane == 0 ? out.u : out.v;
                o[static_cast<size_t>(cy) * cw + cx] = static_cast<uint8_t>(in.fullRange ? FullToStudioChroma(v) : v);
            }
        }
    }
}

} // namespace reference

} // namespace media
