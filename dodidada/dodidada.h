// The codec library's entry table and its run-time loader. The recorder compresses (MJPEG or
// H.263) and decompresses H.263 through libdodidada.so, which it loads by name when a capture
// or playback stream is built; the table below holds the library's entry points in its order.
//
// Threads: the library keeps no shared state and takes no locks. Each codec handle is used by
// one thread at a time (the capturer encodes into one slot on the streaming thread while its
// writer thread reads the other slot's data); different handles may be used at once.
#pragma once

#include <cstdint>

// Opaque codec handles handed out by the library.
using VideoEncoderHandle = void*;
using VideoDecoderHandle = void*;

struct VideoAPI {
    // Picture formats Decoder.GetFormat reports; planar 4:2:0 is the only one the recorder takes.
    enum Format : int { YUV420 = 0 };
    // Codec flags of Encoder.New / Decoder.New.
    enum Codec : int { MJPEG = 0, H263 = 1 };

    struct EncoderEntries {
        // width, height (pixels), frame time (microseconds), codec flag, bitrate (bits per
        // second), key-frame interval (frames, 0 = every frame stands alone), dct and idct method texts.
        VideoEncoderHandle (*New)(int width, int height, int frameTime, int codec, int bitrate,
                                  int keyInterval, const char* dct, const char* idct);
        void (*Release)(VideoEncoderHandle encoder);
        // Planes of one planar 4:2:0 picture, rows packed (pitch width, width / 2); returns the
        // encoded size in bytes, 0 on failure.
        int (*Encode)(VideoEncoderHandle encoder, const uint8_t* y, const uint8_t* cb,
                      const uint8_t* cr);
        // Bytes of the last encode, valid until the next encode on this handle.
        const uint8_t* (*GetData)(VideoEncoderHandle encoder);
        // Empty while healthy, else what is wrong.
        const char* (*GetState)(VideoEncoderHandle encoder);
    } Encoder;

    struct DecoderEntries {
        VideoDecoderHandle (*New)(int width, int height, int frameTime, int codec, const char* dct,
                                  const char* idct);
        void (*Release)(VideoDecoderHandle decoder);
        // Non-zero on success.
        int (*Decode)(VideoDecoderHandle decoder, const uint8_t* data, int size);
        // Plane 0 = Y, 1 = Cb, 2 = Cr of the last picture, and its row pitch in bytes.
        const uint8_t* (*GetData)(VideoDecoderHandle decoder, int plane);
        int (*GetStride)(VideoDecoderHandle decoder, int plane);
        int (*GetFormat)(VideoDecoderHandle decoder);
        const char* (*GetState)(VideoDecoderHandle decoder);
    } Decoder;
};

// The loaded library; frees it when destroyed. Release every codec handle before that.
class VideoAPIHandle {
public:
    VideoAPIHandle() = default;
    ~VideoAPIHandle() { Reset(); }
    VideoAPIHandle(VideoAPIHandle&& other) noexcept : library(other.library) { other.library = nullptr; }
    VideoAPIHandle& operator=(VideoAPIHandle&& other) noexcept;
    VideoAPIHandle(const VideoAPIHandle&) = delete;
    VideoAPIHandle& operator=(const VideoAPIHandle&) = delete;

    void Reset();
    bool IsLoaded() const { return library != nullptr; }

private:
    friend bool LoadVideoAPI(const char* fileName, VideoAPI* api, VideoAPIHandle* handle);
    void* library = nullptr; // from dlopen
};

// Loads libdodidada.so (beside the executable first, then along the library path), fills the
// table and calls the library's initialisation once. A missing library or entry gives false
// with the last error set (126 module not found, 127 entry not found).
bool GetVideoAPI(VideoAPI* api, VideoAPIHandle* handle);

// The same with another library file name; tests use it to load incomplete libraries.
bool LoadVideoAPI(const char* fileName, VideoAPI* api, VideoAPIHandle* handle);
