// Fast colour conversion loops: whole rows at a time, tables instead of multiplications for
// YUV -> RGB, two luma rows per chroma row for 4:2:0. They must give exactly the bytes of the
// plain loops in ColourConversionReference.cpp.
#include "media/filters/ColourConversion.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace media {

namespace {

// Keeps a shifted colour sum within one byte, so 300 becomes 255 and -12 becomes 0. Both the fast
// loops and YuvToRgb pass every channel through it.
int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The products of the YUV -> RGB matrix, one table per term, with the rounding folded in.
struct YuvTables {
    // Each entry equals the matching term of YuvToRgb, so indexing by the sample byte replaces a
    // multiply and gives the same sums. For example, y[235] is 298 * 219 + 128 = 65390, which
    // shifts down to 255.
    std::array<int, 256> y;  // 298 * (Y - 16) + 128
    std::array<int, 256> rv; // 409 * (V - 128)
    std::array<int, 256> gu; // -100 * (U - 128)
    std::array<int, 256> gv; // -208 * (V - 128)
    std::array<int, 256> bu; // 516 * (U - 128)
    // Indexed by an already clamped 0..255 channel. r5[255] is 31 << 11 = 0xF800, g6[255] is 63 <<
    // 5 = 0x07E0 and b5[255] is 31, so OR-ing the three gives the same word as PackRgb565.
    std::array<uint16_t, 256> r5, g6, b5; // clamped 8-bit value -> its bits in the 565 word

    YuvTables()
    {
        for (int i = 0; i < 256; ++i) {
            y[i] = 298 * (i - 16) + 128;
            rv[i] = 409 * (i - 128);
            gu[i] = -100 * (i - 128);
            gv[i] = -208 * (i - 128);
            bu[i] = 516 * (i - 128);
            r5[i] = static_cast<uint16_t>((i >> 3) << 11);
            g6[i] = static_cast<uint16_t>((i >> 2) << 5);
            b5[i] = static_cast<uint16_t>(i >> 3);
        }
    }
};

// Built once on the first call as a function-local static, then shared as a const object by every
// row.
const YuvTables& Tables()
{
    static const YuvTables tables;
    return tables;
}

// Writes one RGB565 pixel from luma and precomputed chroma terms.
inline void Put565(uint8_t* out, const YuvTables& t, int luma, int rTerm, int gTerm, int bTerm)
{
    const int yy = t.y[luma];
    // gTerm already holds both chroma products for green, so each channel needs one add, a shift
    // by 8 and a clamp, just as in YuvToRgb.
    const uint16_t p = static_cast<uint16_t>(t.r5[Clamp255((yy + rTerm) >> 8)] | t.g6[Clamp255((yy + gTerm) >> 8)] |
                                             t.b5[Clamp255((yy + bTerm) >> 8)]);
    // Low byte first, the same byte order that Rgb565At reads and the reference loop writes.
    out[0] = static_cast<uint8_t>(p & 0xFF);
    out[1] = static_cast<uint8_t>(p >> 8);
}

// One row of luma plus a row of 4:2:x chroma samples into RGB565.
void RowToRgb565(const uint8_t* luma, size_t lumaStep, const uint8_t* u, const uint8_t* v, size_t chromaStep,
                 uint8_t* out, int width)
{
    const YuvTables& t = Tables();
    // lumaStep: bytes from one luma sample to the next pair's first one; chromaStep likewise.
    const size_t pairs = static_cast<size_t>(width / 2);
    // Both pixels of a pair share one chroma sample, so the three chroma terms are looked up once
    // per pair. luma[lumaStep / 2] is the pair's second luma: 2 bytes on in a packed pair, since
    // every PackedOrder has y1 = y0 + 2, and 1 byte on in a YV12 row.
    for (size_t i = 0; i < pairs; ++i) {
        const int rTerm = t.rv[*v], gTerm = t.gu[*u] + t.gv[*v], bTerm = t.bu[*u];
        Put565(out, t, luma[0], rTerm, gTerm, bTerm);
        Put565(out + 2, t, luma[lumaStep / 2], rTerm, gTerm, bTerm);
        luma += lumaStep;
        u += chromaStep;
        v += chromaStep;
        out += 4;
    }
    // An odd width leaves one pixel after the last full pair. It uses the chroma the pointers have
    // just advanced to, which belongs to its own half-filled pair.
    if (width % 2) {
        Put565(out, t, luma[0], t.rv[*v], t.gu[*u] + t.gv[*v], t.bu[*u]);
    }
}

void Packed422ToRgb565(PixelFormat from, const uint8_t* src, uint8_t* dst, int width, int height)
{
    const PackedOrder o = PackedOrderOf(from);
    const size_t srcRow = RowBytes(from, width);
    // Output rows are width * 2 bytes with no padding, while source rows are RowBytes of the
    // packed format apart.
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = src + srcRow * y;
        // Luma samples sit 2 bytes apart within a pair; the step of 4 reaches the next pair.
        RowToRgb565(row + o.y0, 4, row + o.u, row + o.v, 4, dst + static_cast<size_t>(width) * 2 * y, width);
    }
}

void YV12ToRgb565(const uint8_t* src, uint8_t* dst, int width, int height)
{
    // YV12 stores the Y plane, then V, then U, each chroma plane ChromaSize(width) by
    // ChromaSize(height). The U plane therefore starts after the whole V plane.
    const int cw = ChromaSize(width);
    const uint8_t* vPlane = src + static_cast<size_t>(width) * height;
    const uint8_t* uPlane = vPlane + static_cast<size_t>(cw) * ChromaSize(height);
    for (int y = 0; y < height; ++y) {
        // Rows y and y + 1 share chroma row y / 2, so rows 4 and 5 both read chroma row 2. Chroma
        // is repeated rather than interpolated, matching the reference's per-pixel lookup.
        const size_t c = static_cast<size_t>(y / 2) * cw;
        RowToRgb565(src + static_cast<size_t>(width) * y, 2, uPlane + c, vPlane + c, 1,
                    dst + static_cast<size_t>(width) * 2 * y, width);
    }
}

void Packed422ToYV12(PixelFormat from, const uint8_t* src, uint8_t* dst, int width, int height)
{
    const PackedOrder o = PackedOrderOf(from);
    const int cw = ChromaSize(width), ch = ChromaSize(height);
    const size_t srcRow = RowBytes(from, width);
    uint8_t* vPlane = dst + static_cast<size_t>(width) * height;
    uint8_t* uPlane = vPlane + static_cast<size_t>(cw) * ch;
    const int pairs = width / 2;
    // One pass over each pair of rows: both rows' luma, and their chroma averaged.
    for (int cy = 0; cy < ch; ++cy) {
        const int y = cy * 2;
        const uint8_t* a = src + srcRow * y;
        // The last row of an odd height has no partner: it averages with itself.
        const uint8_t* b = (y + 1 < height) ? a + srcRow : a;
        uint8_t* outA = dst + static_cast<size_t>(width) * y;
        // There is no output row after the last row of an odd height, so outB is null and that
        // block keeps only its first row's luma.
        uint8_t* outB = (y + 1 < height) ? outA + width : nullptr;
        uint8_t* u = uPlane + static_cast<size_t>(cy) * cw;
        uint8_t* v = vPlane + static_cast<size_t>(cy) * cw;
        for (int i = 0; i < pairs; ++i) {
            const uint8_t* pa = a + i * 4;
            const uint8_t* pb = b + i * 4;
            outA[i * 2] = pa[o.y0];
            outA[i * 2 + 1] = pa[o.y1];
            if (outB) {
                outB[i * 2] = pb[o.y0];
                outB[i * 2 + 1] = pb[o.y1];
            }
            // Vertical average rounded half up, like the reference's Average2: U values 100 and
            // 103 give (100 + 103 + 1) >> 1 = 102. When b is a, the value comes back unchanged.
            u[i] = static_cast<uint8_t>((pa[o.u] + pb[o.u] + 1) >> 1);
            v[i] = static_cast<uint8_t>((pa[o.v] + pb[o.v] + 1) >> 1);
        }
        // The half pair of an odd width gives one luma per row and fills chroma column pairs, the
        // column right after the full pairs.
        if (width % 2) {
            const uint8_t* pa = a + pairs * 4;
            const uint8_t* pb = b + pairs * 4;
            outA[width - 1] = pa[o.y0];
            if (outB) {
                outB[width - 1] = pb[o.y0];
            }
            u[pairs] = static_cast<uint8_t>((pa[o.u] + pb[o.u] + 1) >> 1);
            v[pairs] = static_cast<uint8_t>((pa[o.v] + pb[o.v] + 1) >> 1);
        }
    }
}

void YV12ToPacked422(const uint8_t* src, PixelFormat to, uint8_t* dst, int width, int height)
{
    const PackedOrder o = PackedOrderOf(to);
    const int cw = ChromaSize(width);
    const size_t dstRow = RowBytes(to, width);
    const uint8_t* vPlane = src + static_cast<size_t>(width) * height;
    const uint8_t* uPlane = vPlane + static_cast<size_t>(cw) * ChromaSize(height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* luma = src + static_cast<size_t>(width) * y;
        const uint8_t* u = uPlane + static_cast<size_t>(y / 2) * cw;
        const uint8_t* v = vPlane + static_cast<size_t>(y / 2) * cw;
        uint8_t* out = dst + dstRow * y;
        // Each 4-byte output pair takes two luma samples and the chroma of row y / 2 as it is, so
        // both output rows of a chroma row carry identical chroma.
        for (int cx = 0; cx < cw; ++cx, out += 4) {
            const int x = cx * 2;
            out[o.y0] = luma[x];
            // At an odd width the missing right pixel repeats the left one, as the reference's
            // ToPacked does.
            out[o.y1] = x + 1 < width ? luma[x + 1] : luma[x];
            out[o.u] = u[cx];
            out[o.v] = v[cx];
        }
    }
}

void Packed422ToPacked422(PixelFormat from, const uint8_t* src, PixelFormat to, uint8_t* dst, int width, int height)
{
    const PackedOrder i = PackedOrderOf(from), o = PackedOrderOf(to);
    const int pairs = ChromaSize(width);
    for (int y = 0; y < height; ++y) {
        // src and dst advance 4 bytes per pair straight across row ends with no row offset, so
        // each row of both pictures must be exactly pairs * 4 bytes with no gap.
        for (int n = 0; n < pairs; ++n, src += 4, dst += 4) {
            // All four source bytes are read into pair before dst is written, so converting in
            // place, with src equal to dst, gives the same bytes.
            uint8_t pair[4];
            pair[o.y0] = src[i.y0];
            // The padding pixel of an odd width repeats its neighbour rather than passing on junk.
            pair[o.y1] = (n * 2 + 1 < width) ? src[i.y1] : src[i.y0];
            pair[o.u] = src[i.u];
            pair[o.v] = src[i.v];
            std::memcpy(dst, pair, 4);
        }
    }
}

// Reads a little-endian RGB565 pixel and widens it with UnpackRgb565.
inline Rgb Rgb565At(const uint8_t* p) { return UnpackRgb565(static_cast<uint16_t>(p[0] | (p[1] << 8))); }

void Rgb565ToYV12(const uint8_t* src, uint8_t* dst, int width, int height)
{
    const int cw = ChromaSize(width), ch = ChromaSize(height);
    const size_t srcRow = static_cast<size_t>(width) * 2;
    uint8_t* vPlane = dst + static_cast<size_t>(width) * height;
    uint8_t* uPlane = vPlane + static_cast<size_t>(cw) * ch;
    for (int cy = 0; cy < ch; ++cy) {
        // rows and cols drop to 1 at the bottom row of an odd height and at the right column of an
        // odd width, so an edge block averages only the pixels that exist.
        const int rows = (cy * 2 + 1 < height) ? 2 : 1;
        for (int cx = 0; cx < cw; ++cx) {
            const int cols = (cx * 2 + 1 < width) ? 2 : 1;
            int r = 0, g = 0, b = 0;
            for (int dy = 0; dy < rows; ++dy) {
                const int y = cy * 2 + dy;
                const uint8_t* in = src + srcRow * y + cx * 4;
                uint8_t* out = dst + static_cast<size_t>(width) * y + cx * 2;
                // Luma is computed per pixel, while colour is summed so that U and V come from the
                // block's average RGB, not from averaged U and V. The reference does the same, and
                // the two must agree byte for byte.
                for (int dx = 0; dx < cols; ++dx) {
                    const Rgb c = Rgb565At(in + dx * 2);
                    out[dx] = RgbToY(c.r, c.g, c.b);
                    r += c.r;
                    g += c.g;
                    b += c.b;
                }
            }
            const int n = rows * cols;
            // Division rounded half up: a 2 x 2 block with red 255, 255, 0, 0 sums to 510 and
            // gives (510 + 2) / 4 = 128.
            r = (r + n / 2) / n;
            g = (g + n / 2) / n;
            b = (b + n / 2) / n;
            uPlane[static_cast<size_t>(cy) * cw + cx] = RgbToU(r, g, b);
            vPlane[static_cast<size_t>(cy) * cw + cx] = RgbToV(r, g, b);
        }
    }
}

void Rgb565ToPacked422(const uint8_t* src, PixelFormat to, uint8_t* dst, int width, int height)
{
    const PackedOrder o = PackedOrderOf(to);
    const size_t dstRow = RowBytes(to, width);
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = src + static_cast<size_t>(width) * 2 * y;
        uint8_t* out = dst + dstRow * y;
        for (int x = 0; x < width; x += 2, in += 4, out += 4) {
            const Rgb a = Rgb565At(in);
            const Rgb b = x + 1 < width ? Rgb565At(in + 2) : a;
            // A pair is averaged only horizontally. At an odd width's last column n is 1 and b
            // repeats a, so both luma bytes and the chroma come from one pixel. Red values 200 and
            // 101 give (301 + 1) / 2 = 151.
            const int n = x + 1 < width ? 2 : 1;
            const int r = (a.r + (n == 2 ? b.r : 0) + n / 2) / n;
            const int g = (a.g + (n == 2 ? b.g : 0) + n / 2) / n;
            const int bl = (a.b + (n == 2 ? b.b : 0) + n / 2) / n;
            out[o.y0] = RgbToY(a.r, a.g, a.b);
            out[o.y1] = RgbToY(b.r, b.g, b.b);
            out[o.u] = RgbToU(r, g, bl);
            out[o.v] = RgbToV(r, g, bl);
        }
    }
}

} // namespace

PackedOrder PackedOrderOf(PixelFormat format)
{
    switch (format) {
    // The fields are {y0, u, y1, v}: UYVY stores U Y0 V Y1, YVYU stores Y0 V Y1 U, and every other
    // format, YUY2 included, gets the Y0 U Y1 V order.
    case PixelFormat::UYVY: return {1, 0, 3, 2};
    case PixelFormat::YVYU: return {0, 3, 2, 1};
    default: return {0, 1, 2, 3};
    }
}

Rgb YuvToRgb(int y, int u, int v)
{
    // Studio-range inverse in 8-bit fixed point, with +128 for rounding. Y 235 with U = V = 128
    // gives 65390 >> 8 = 255 on every channel, and Y 16 gives 0.
    const int c = 298 * (y - 16) + 128, d = u - 128, e = v - 128;
    return {Clamp255((c + 409 * e) >> 8), Clamp255((c - 100 * d - 208 * e) >> 8), Clamp255((c + 516 * d) >> 8)};
}

// For r = g = b the U and V weights sum to 0, so grey gives (128 >> 8) + 128 = 128 for both. White
// gives Y = ((220 * 255 + 128) >> 8) + 16 = 235.
uint8_t RgbToY(int r, int g, int b) { return static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16); }
uint8_t RgbToU(int r, int g, int b) { return static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128); }
uint8_t RgbToV(int r, int g, int b) { return static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128); }

uint16_t PackRgb565(int r, int g, int b)
{
    // Keeps the top 5, 6 and 5 bits. UnpackRgb565 later fills the dropped low bits by repeating
    // the top bits.
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

Rgb UnpackRgb565(uint16_t p)
{
    // Red 31 becomes (31 << 3) | (31 >> 2) = 248 | 7 = 255, and green 63 becomes 252 | 3 = 255.
    const int r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
    // Repeat the top bits into the bottom ones so that white stays 255.
    return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

bool CanConvert(PixelFormat from, PixelFormat to)
{
    // Converting a format to itself is refused, and MJPEG is refused in either direction because
    // these loops only handle uncompressed layouts.
    if (from == to || from == PixelFormat::MJPEG || to == PixelFormat::MJPEG) {
        return false;
    }
    return true; // every other pair of YUY2, UYVY, YVYU, YV12 and RGB565
}

bool ConvertPicture(PixelFormat from, const uint8_t* src, PixelFormat to, uint8_t* dst, int width, int height)
{
    // Both sizes must be at least 1. Odd values are accepted, and each loop's edge handling deals
    // with them.
    if (!CanConvert(from, to) || width < 1 || height < 1) {
        return false;
    }
    // Dispatches on the destination first, then on the source. Because from differs from to, the
    // last branch only ever sees one packed order going to a different packed order.
    if (to == PixelFormat::RGB565) {
        if (from == PixelFormat::YV12) {
            YV12ToRgb565(src, dst, width, height);
        } else {
            Packed422ToRgb565(from, src, dst, width, height);
        }
    } else if (to == PixelFormat::YV12) {
        if (from == PixelFormat::RGB565) {
            Rgb565ToYV12(src, dst, width, height);
        } else {
            Packed422ToYV12(from, src, dst, width, height);
        }
    } else if (from == PixelFormat::YV12) {
        YV12ToPacked422(src, to, dst, width, height);
    } else if (from == PixelFormat::RGB565) {
        Rgb565ToPacked422(src, to, dst, width, height);
    } else {
        Packed422ToPacked422(from, src, to, dst, width, height);
    }
    return true;
}

} // namespace media
