// The built-in test-pattern camera: used when the machine has no camera or when the user asks for
// it (TAVREL_CAMERA=test). It behaves like a handheld's camera: UYVY, YUY2, YV12 and RGB565 at
// 176x144, 320x240 and 640x480, 15 and 30 frames a second, and like
// the USB cameras put in cars: 1280x720 and 1920x1080 at 30 and 15 frames a second in MJPEG
// (4:2:2 JPEG pictures, listed first, as such cameras list them) and in YUY2. It is paced
// live by the platform clock and has a zoom. Its picture is a deterministic function of the frame
// number so tests can check motion, orientation and dropped frames:
//  - a background that brightens from left to right;
//  - four coloured corner blocks: red top left, green top right, blue bottom left, white bottom
//    right (a turned or mirrored picture shows at once);
//  - a dark vertical bar moving right by a few pixels each frame;
//  - the frame number as 16 black/white cells, most significant first, on a row at 3/4 height,
//    drawn over the picture and not zoomed.
// Zoom (percent, 100..400) magnifies the scene around its centre.
// Drawing costs little (TestPatternPainter): only the bar and the counter are redrawn each
// frame, so a measurement that uses this camera measures its consumer; what the drawing did cost
// is logged when the camera stops.
//
// Threads: see CameraBackend; `aborted` and `zoom` are atomic, the rest belongs to one thread at a
// time.
#pragma once

#include "media/filters/CameraBackend.h"
#include "media/filters/TestPatternPainter.h"

#include <atomic>
#include <vector>

namespace media {

struct TestPatternLayout {
    int cell;     // side of one counter cell, pixels (even)
    int counterX; // left edge of the counter row
    int counterY; // top edge of the counter row
    int corner;   // side of the corner blocks, pixels (even)
    int barWidth; // pixels
    int speed;    // pixels the bar moves each frame
};
TestPatternLayout TestPatternLayoutFor(int width, int height);

// Draws frame `frame` into picture (ImageBytes(format, width, height) bytes).
void RenderTestPattern(PixelFormat format, int width, int height, uint32_t frame, long zoomPercent, uint8_t* picture);
// The same with a YV12 work picture the caller keeps between frames.
void RenderTestPattern(PixelFormat format, int width, int height, uint32_t frame, long zoomPercent, uint8_t* picture,
                       std::vector<uint8_t>& scratch);
// Redraws rect of a whole YV12 picture (rect's left and top edges rounded down to even) as frame
// `frame` shows it: afterwards the picture holds there what RenderTestPattern gives.
void RenderTestPatternRect(int width, int height, uint32_t frame, long zoomPercent, const PictureRect& rect,
                           uint8_t* yv12);
// The columns the bar covers in frame `frame` (all rows), widened to even edges; empty when the
// zoom leaves the bar outside the picture.
PictureRect TestPatternBarRect(uint32_t frame, int width, int height, long zoomPercent);
// Where the counter is drawn.
PictureRect TestPatternCounterRect(int width, int height);
// The frame number (16 bits) shown by a YV12 picture of the pattern; false when the cells are
// not clearly black and white (not the pattern, or the picture is turned).
bool ReadTestPatternCounter(const uint8_t* yv12, int width, int height, uint32_t& frame);
// Left edge of the moving bar in frame `frame` at 100 % zoom.
int TestPatternBarPosition(uint32_t frame, int width);

class TestPatternCamera : public CameraBackend {
public:
    TestPatternCamera();

    static constexpr long kZoomMin = 100, kZoomMax = 400, kZoomStep = 10, kZoomDefault = 100;
    static std::vector<VideoFormat> AllFormats();

    std::string Description() const override { return "test-pattern camera"; }
    std::vector<VideoFormat> Formats() const override { return AllFormats(); }
    bool SetFormat(const VideoFormat& format) override;
    VideoFormat Format() const override { return current; }
    bool GetZoomRange(ZoomRange& range) const override;
    bool SetZoom(long value) override;
    bool GetZoom(long& value) const override;
    bool Start() override;
    FrameResult ReadFrame(uint8_t* buffer, size_t capacity, size_t& bytes, int64_t& time) override;
    void Abort() override { aborted = true; }
    // Logs what making the pictures cost since Start, so that a measurement of the recorder
    // can leave out the camera's own work (a real camera makes its pictures in hardware).
    void Stop() override;

private:
    VideoFormat current;
    std::atomic<long> zoom{kZoomDefault}; // percent; set from the graph's thread while streaming
    int64_t startMicroseconds = 0; // platform counter at Start
    uint32_t nextFrame = 0;        // number of the next picture due
    TestPatternPainter painter;    // the picture, kept between frames
    int64_t paintCpuMicroseconds = 0; // streaming thread's CPU time in the painter since Start
    uint32_t painted = 0;             // pictures made since Start
    std::atomic<bool> aborted{false};
};

} // namespace media
