// The decoding core of the file source for ".avi" and ".wmv" files: libavformat reads the
// container and libavcodec decodes the first video stream, except MJPEG, which libjpeg-turbo
// decodes faster (MjpegDecoder). Planar 4:2:0 and 4:2:2 pictures become YV12 by plane copies
// (PlaneCopy); only other pixel formats go through libswscale. Frame times come from the file (its frame rate, the pictures' own
// time stamps); the end of the file, or a file that breaks off, ends the stream.
//
// Threads: one thread at a time (opened on the user-interface thread, read on the source's
// streaming thread, never both at once).
#pragma once

#include "media/filters/MjpegDecoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace media {

class VideoFileDecoder {
public:
    enum class Read { Frame, End };

    VideoFileDecoder();
    ~VideoFileDecoder();
    VideoFileDecoder(const VideoFileDecoder&) = delete;
    VideoFileDecoder& operator=(const VideoFileDecoder&) = delete;

    // Opens a file; false, with a log line, when it cannot be read or holds no decodable video.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const;

    int Width() const { return width; }
    int Height() const { return height; }
    // Time between frames, 100-ns units.
    int64_t FrameTime() const { return frameTime; }
    // Length of the video, 100-ns units; 0 when the file does not say.
    int64_t Duration() const { return duration; }

    // The next picture as YV12 into buffer (capacity >= ImageBytes(YV12, Width, Height)), with
    // its start and stop times (100 ns from the start of the file). End at the end of the file
    // and after a read error (logged).
    Read ReadFrame(uint8_t* buffer, size_t capacity, int64_t& start, int64_t& stop);
    // Back to the first picture.
    bool Rewind();

private:
    struct Av;
    bool Convert(uint8_t* buffer, int64_t& start, int64_t& stop);
    // The MJPEG path: the next packet of the stream through jpeg.
    Read ReadJpegFrame(uint8_t* buffer, int64_t& start, int64_t& stop);
    void SetTimes(int64_t pts, int64_t& start, int64_t& stop);

    std::unique_ptr<Av> av;  // libav contexts
    int width = 0;           // pixels
    int height = 0;          // pixels
    int64_t frameTime = 0;   // 100 ns
    int64_t duration = 0;    // 100 ns
    int64_t nextTime = 0;    // start of the next picture when it carries no time stamp, 100 ns
    bool draining = false;   // the file is read to its end; the decoder gives what it still holds
    bool useJpeg = false;    // MJPEG stream: packets go to jpeg instead of libavcodec
    MjpegDecoder jpeg;
};

} // namespace media
