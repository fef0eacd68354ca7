// The decoding core of the file source for ".avi" and ".wmv" files. The decoder itself lives in
// the FFmpeg module (libtavrel_avfile.so, AvFileDecoder.cpp), which Create loads the first time a
// file is opened, so that recording from a camera, the commands and the screen start without
// FFmpeg and its many libraries.
//
// Threads: a decoder is used by one thread at a time (opened on the user-interface thread, read
// on the source's streaming thread, never both at once). Create and Register may be called from
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace media {

class VideoFileDecoder {
public:
    enum class Read { Frame, End };
    using Factory = std::unique_ptr<VideoFileDecoder> (*)();

    virtual ~VideoFileDecoder() = default;

    // A decoder from the FFmpeg module, loaded on first use; null, with a log line saying why,
    // when the module cannot be loaded.
    static std::unique_ptr<VideoFileDecoder> Create();
    // The module calls this as it loads (a program that links the decoder in, at its start).
    static void Register(Factory factory);

    // Opens a file; false, with a log line, when it cannot be read or holds no decodable video.
    virtual bool Open(const std::string& path) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    int Width() const { return width; }
    int Height() const { return height; }
    // Time between frames, 100-ns units.
    int64_t FrameTime() const { return frameTime; }
    // Length of the video, 100-ns units; 0 when the file does not say.
    int64_t Duration() const { return duration; }

    // The next picture as YV12 into buffer (capacity >= ImageBytes(YV12, Width, Height)), with
    // its start and stop times (100 ns from the start of the file). End at the end of the file
    // and after a read error (logged).
    virtual Read ReadFrame(uint8_t* buffer, size_t capacity, int64_t& start, int64_t& stop) = 0;
    // Back to the first picture.
    virtual bool Rewind() = 0;

protected:
    VideoFileDecoder() = default;
    VideoFileDecoder(const VideoFileDecoder&) = delete;
    VideoFileDecoder& operator=(const VideoFileDecoder&) = delete;

    // What the open file holds; set by Open, cleared by Close.
    int width = 0;          // pixels
    int height = 0;         // pixels
    int64_t frameTime = 0;  // 100 ns
    int64_t duration = 0;   // 100 ns
};

} // namespace media
