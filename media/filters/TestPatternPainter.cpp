// The test pattern, redrawn where it changes.
#include "media/filters/TestPatternPainter.h"

#include "media/filters/ColourConversion.h"
#include "media/filters/TestPatternCamera.h"

#include <algorithm>
#include <cstring>

namespace media {

// Works out whether this frame can reuse the last picture, redraws only the rectangles that
// changed into the YV12 picture, and then hands the result over in the requested format: as JPEG,
// as a plain copy for YV12, or through `converted` for the other raw formats.
size_t TestPatternPainter::Paint(const VideoFormat& f, uint32_t frame, long zoomPercent, uint8_t* picture,
                                 size_t capacity)
{
    const long z = std::clamp(zoomPercent, TestPatternCamera::kZoomMin, TestPatternCamera::kZoomMax);
    // `width` is 0 before the first picture and after a failed JPEG encode, so the next frame with
    // a nonzero width is drawn whole. The zoom is compared after clamping, so two requests outside
    // the range that clamp to the same value do not force a redraw.
    const bool fresh = f.format != format || f.width != width || f.height != height || z != zoom;
    const PictureRect bar = TestPatternBarRect(frame, f.width, f.height, z);
    std::vector<PictureRect> changed;
    if (fresh) {
        format = f.format;
        width = f.width;
        height = f.height;
        zoom = z;
        // The YV12 buffer is only resized when the format, size or zoom changes. Otherwise it
        // keeps the last picture, and only the changed rectangles are drawn over it.
        yv12.resize(ImageBytes(PixelFormat::YV12, width, height));
        changed.push_back({0, 0, width, height});
    } else {
        // Where the bar was shows the scene again, where it is now shows the bar.
        for (const PictureRect& r : {lastBar, bar, TestPatternCounterRect(width, height)}) {
            if (!r.Empty()) {
                changed.push_back(r);
            }
        }
    }
    // This is set on fresh pictures too, so the next frame erases the bar that this frame draws.
    lastBar = bar;
    for (const PictureRect& r : changed) {
        RenderTestPatternRect(width, height, frame, zoom, r, yv12.data());
    }

    if (format == PixelFormat::MJPEG) {
        // Reset encodes the whole picture again. Update re-encodes only the segments that the
        // changed rectangles touch, which relies on the JPEG object still holding this exact
        // picture up to the last frame.
        const bool encoded = fresh ? jpeg.Reset(yv12.data(), width, height) : jpeg.Update(yv12.data(), changed);
        if (!encoded) {
            // Forcing `fresh` next time makes the JPEG object start again from Reset instead of
            // updating segments it may not hold.
            width = 0; // start over with the next frame
            return 0;
        }
        // CopyTo answers 0 when the JPEG does not fit, which matches Paint's own contract.
        return jpeg.CopyTo(picture, capacity);
    }
    const size_t bytes = ImageBytes(format, width, height);
    // Raw pictures have a fixed size, so the capacity is checked once, before anything is written.
    if (capacity < bytes) {
        return 0;
    }
    if (format == PixelFormat::YV12) {
        std::memcpy(picture, yv12.data(), bytes);
        return bytes;
    }
    // `converted` holds the previous frame in the camera's format. A fresh picture is converted
    // whole, and later frames only convert the rectangles they redrew.
    if (fresh) {
        converted.resize(bytes);
        ConvertPicture(PixelFormat::YV12, yv12.data(), format, converted.data(), width, height);
    } else {
        for (const PictureRect& r : changed) {
            ConvertRect(r);
        }
    }
    std::memcpy(picture, converted.data(), bytes);
    return bytes;
}

// Copies the rectangle, widened to even edges, into a small YV12 picture of its own in `rectIn`.
// It converts that picture into `rectOut` and writes the rows back into `converted` at the same
// place. For example, x0 = 3 and x1 = 8 widen to columns 2 to 8.
void TestPatternPainter::ConvertRect(const PictureRect& rect)
{
    // Even left and top edges: the rectangle holds whole chroma samples and whole pixel pairs, so
    // converting it alone gives the bytes a whole-picture conversion gives there.
    const int x0 = std::max(rect.x0, 0) & ~1, y0 = std::max(rect.y0, 0) & ~1;
    // Rounds the right and bottom edges up to even, then clips them to the picture.
    const int x1 = std::min((rect.x1 + 1) & ~1, width), y1 = std::min((rect.y1 + 1) & ~1, height);
    const int w = x1 - x0, h = y1 - y0;
    // The rectangle lies wholly outside the picture, so there is nothing to convert.
    if (w <= 0 || h <= 0) {
        return;
    }
    const int cw = ChromaSize(width), ch = ChromaSize(height), rcw = ChromaSize(w), rch = ChromaSize(h);
    rectIn.resize(ImageBytes(PixelFormat::YV12, w, h));
    const uint8_t* vPlane = yv12.data() + static_cast<size_t>(width) * height;
    // YV12 stores the Y plane, then V, then U. The rectangle's own buffer uses the same order.
    const uint8_t* uPlane = vPlane + static_cast<size_t>(cw) * ch;
    uint8_t* rv = rectIn.data() + static_cast<size_t>(w) * h;
    uint8_t* ru = rv + static_cast<size_t>(rcw) * rch;
    for (int y = 0; y < h; ++y) {
        std::memcpy(rectIn.data() + static_cast<size_t>(y) * w, yv12.data() + static_cast<size_t>(y0 + y) * width + x0, w);
    }
    // Chroma starts at the halved corner (y0 / 2, x0 / 2). This is exact only because x0 and y0
    // were made even.
    for (int y = 0; y < rch; ++y) {
        const size_t from = static_cast<size_t>(y0 / 2 + y) * cw + x0 / 2;
        std::memcpy(rv + static_cast<size_t>(y) * rcw, vPlane + from, rcw);
        std::memcpy(ru + static_cast<size_t>(y) * rcw, uPlane + from, rcw);
    }
    rectOut.resize(ImageBytes(format, w, h));
    ConvertPicture(PixelFormat::YV12, rectIn.data(), format, rectOut.data(), w, h);
    // `left` is the byte offset of column x0 in a row of the camera's format. Each converted row
    // of `rowOut` bytes replaces the same bytes of that row in the full picture.
    const size_t rowOut = RowBytes(format, w), row = RowBytes(format, width);
    const size_t left = RowBytes(format, x0); // x0 is even: whole pixel pairs
    for (int y = 0; y < h; ++y) {
        std::memcpy(converted.data() + static_cast<size_t>(y0 + y) * row + left, rectOut.data() + y * rowOut, rowOut);
    }
}

} // namespace media
