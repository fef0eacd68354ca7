// Decoded planes to YV12: row copies, a chroma row pass and range tables.
#include "media/filters/PlaneCopy.h"

#include "media/filters/PixelFormat.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace media {

namespace {

int FullToStudioLuma(int v) { return 16 + (v * 219 + 127) / 255; }
int FullToStudioChroma(int v) { return 128 + ((v - 128) * 224 + (v >= 128 ? 127 : -127)) / 255; }

struct RangeTables {
    std::array<uint8_t, 256> luma, chroma;
    RangeTables()
    {
        for (int i = 0; i < 256; ++i) {
            luma[i] = static_cast<uint8_t>(FullToStudioLuma(i));
            chroma[i] = static_cast<uint8_t>(FullToStudioChroma(i));
        }
    }
};

const RangeTables& Range()
{
    static const RangeTables tables;
    return tables;
}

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

void MapRow(const uint8_t* in, uint8_t* out, int n, const std::array<uint8_t, 256>& table)
{
    for (int x = 0; x < n; ++x) {
        out[x] = table[in[x]];
    }
}

// Rounded average of two rows; vectorised with the full cost model (byte averages).
__attribute__((optimize("O3"))) void AverageRows(const uint8_t* a, const uint8_t* b, uint8_t* out, int n)
{
    for (int x = 0; x < n; ++x) {
        out[x] = static_cast<uint8_t>((a[x] + b[x] + 1) >> 1);
    }
}

// One chroma plane into its YV12 plane.
void ChromaPlane(const uint8_t* in, ptrdiff_t stride, bool chroma422, bool fullRange, int width, int height, uint8_t* out)
{
    const int cw = ChromaSize(width), ch = ChromaSize(height);
    const std::array<uint8_t, 256>& table = Range().chroma;
    for (int row = 0; row < ch; ++row) {
        uint8_t* o = out + static_cast<size_t>(row) * cw;
        if (!chroma422) {
            const uint8_t* i = in + row * stride;
            if (fullRange) {
                MapRow(i, o, cw, table);
            } else {
                std::memcpy(o, i, static_cast<size_t>(cw));
            }
            continue;
        }
        // Two chroma rows make one; the last row of an odd height stands alone.
        const uint8_t* a = in + static_cast<ptrdiff_t>(row) * 2 * stride;
        const uint8_t* b = row * 2 + 1 < height ? a + stride : a;
        AverageRows(a, b, o, cw);
        if (fullRange) {
            MapRow(o, o, cw, table);
        }
    }
}

} // namespace

void PlanesToYV12(const SourcePlanes& in, int width, int height, uint8_t* yv12)
{
    const OutPlanes out = Yv12Planes(yv12, width, height);
    for (int row = 0; row < height; ++row) {
        const uint8_t* i = in.y + row * in.yStride;
        uint8_t* o = out.y + static_cast<size_t>(row) * width;
        if (in.fullRange) {
            MapRow(i, o, width, Range().luma);
        } else {
            std::memcpy(o, i, static_cast<size_t>(width));
        }
    }
    ChromaPlane(in.cb, in.chromaStride, in.chroma422, in.fullRange, width, height, out.u);
    ChromaPlane(in.cr, in.chromaStride, in.chroma422, in.fullRange, width, height, out.v);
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
