// Draws the test-pattern camera's pictures frame after frame at little cost: the scene is drawn
// once for each format, size and zoom, and each frame redraws only where the bar was, where it
// is now and the counter, then brings just those parts into the camera's format (converted
// rectangles for the raw formats, re-encoded JPEG segments for MJPEG). Every picture equals
// RenderTestPattern's for the same frame (for MJPEG: the JPEG of that picture).
//
// Threads: one thread at a time (the camera's streaming thread).
#pragma once

#include "media/filters/PixelFormat.h"
#include "media/filters/TestPatternJpeg.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace media {

class TestPatternPainter {
public:
    // Draws frame `frame` into picture (capacity bytes). Returns the picture's size in bytes; 0
    // when it does not fit or the JPEG encoder failed (logged).
    size_t Paint(const VideoFormat& format, uint32_t frame, long zoomPercent, uint8_t* picture, size_t capacity);

private:
    // Brings rect of yv12 into `converted` (the camera's raw format).
    void ConvertRect(const PictureRect& rect);

    PixelFormat format = PixelFormat::YV12; // of the picture drawn so far
    int width = 0, height = 0;              // pixels; 0 before the first picture
    long zoom = 0;                          // percent
    PictureRect lastBar;                    // where the bar of the last frame was drawn
    std::vector<uint8_t> yv12;              // the current picture
    std::vector<uint8_t> converted;         // the current picture in a raw format other than YV12
    std::vector<uint8_t> rectIn, rectOut;   // one rectangle on its way through ConvertPicture
    TestPatternJpeg jpeg;                   // the current picture as JPEG (MJPEG)
};

} // namespace media
