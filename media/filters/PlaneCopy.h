// Decoded YCbCr planes (a JPEG decoder's, a video decoder's) handed over as this system's YV12
// picture without a generic scaler: 4:2:0 planes are copied row by row, 4:2:2 chroma becomes
// 4:2:0 by one pass that averages each pair of chroma rows, and full-range (JPEG) samples move
// to the studio range the rest of the system reads (Y 16..235, chroma 16..240) by integer steps
// that vectorise.
// The reference namespace holds the plain per-sample loop with the arithmetic written out, which
// the fast one must match byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace media {

// Planes of one decoded picture of width x height. The chroma planes hold at least
// ChromaSize(width) samples a row and ChromaSize(height) rows (4:2:0) or height rows (4:2:2).
struct SourcePlanes {
    const uint8_t* y = nullptr;
    const uint8_t* cb = nullptr;
    const uint8_t* cr = nullptr;
    ptrdiff_t yStride = 0;      // bytes from one luma row to the next
    ptrdiff_t chromaStride = 0; // likewise for both chroma planes
    bool chroma422 = false;     // a chroma row for every picture row (else one for two)
    bool fullRange = false;     // JPEG's 0..255 samples
};

// Writes the picture as YV12 (ImageBytes(YV12, width, height) bytes); width, height >= 1.
void PlanesToYV12(const SourcePlanes& in, int width, int height, uint8_t* yv12);

// The same for picture rows [top, top + rows) only (rows past the picture are left out), from
// planes that hold just those rows: in's first luma row is picture row top, its first chroma row
// picture row top (4:2:2) or chroma row top / 2 (4:2:0). top is even, and so is rows unless the
// band ends the picture, so that every output chroma row comes from one band; a decoder can then
// convert each band as it comes instead of keeping the whole picture.
void PlanesToYV12Rows(const SourcePlanes& in, int width, int height, int top, int rows, uint8_t* yv12);

namespace reference {
void PlanesToYV12(const SourcePlanes& in, int width, int height, uint8_t* yv12);
}

} // namespace media
