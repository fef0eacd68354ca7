// Turns a camera picture into the planar 4:2:0 picture the encoder takes: YV12 is used in place,
// the packed 4:2:2 formats and 16-bit RGB are converted into a reusable buffer. Source rows are
// taken in memory order; the second row of each pair of rows gives the chroma of the pair.
#pragma once

#include <cstdint>
#include <vector>

namespace CapturePicture {

enum class Layout { YV12, YUY2, YVYU, UYVY, RGB565, RGB555 };

struct Planes {
    uint8_t* y = nullptr;
    uint8_t* cb = nullptr;
    uint8_t* cr = nullptr;
};

// buffer is resized to width x height x 3 / 2 when a conversion needs it and reused otherwise.
Planes Prepare(Layout layout, uint8_t* sample, int width, int height, std::vector<uint8_t>& buffer);

// The plain loop the packed conversion of Prepare is checked against: the buffer is made
// width x height x 3 / 2 bytes (zero filled) and laid out Y, Cb, Cr as Prepare lays it out.
void PreparePackedPlain(Layout layout, const uint8_t* sample, int width, int height, std::vector<uint8_t>& buffer);

// One 16-bit pixel: Y, and the chroma values A (written as Cr) and B (written as Cb).
struct RgbYab {
    uint8_t y, a, b;
};
RgbYab ConvertRgbPixel(uint16_t pixel, bool rgb565);

} // namespace CapturePicture
