// MJPEG compression: every picture becomes one complete baseline JPEG image, compressed from
// the planar 4:2:0 picture directly (raw YCbCr input, no colour conversion), with the quality
// steered from frame to frame towards the size that bitrate and frame time allow.
#pragma once

#include "dodidada/library/Codec.h"

#include <cstddef>
#include <cstdio> // jpeglib.h needs size_t and FILE
#include <jpeglib.h>

#include <csetjmp>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace dodidada {

// Leaves the bytes a vector grows by as they are, instead of zeroing them: the frame buffer is
// sized for the largest frames, and only what libjpeg writes into it is ever read, so its pages
// take memory only as far as the frames reach.
template <typename T>
struct UnzeroedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnzeroedAllocator<U>;
    };
    UnzeroedAllocator() = default;
    template <typename U>
    UnzeroedAllocator(const UnzeroedAllocator<U>&) noexcept
    {
    }
    template <typename U>
    void construct(U* at) noexcept
    {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

class MjpegEncoder final : public VideoEncoder {
public:
    // frameTime in microseconds, bitrate in bits per second; a bitrate or frame time of 0 or
    // less keeps a fixed quality of 75.
    MjpegEncoder(int width, int height, int frameTime, int bitrate, const char* dct, const char* idct);
    ~MjpegEncoder() override;
    MjpegEncoder(const MjpegEncoder&) = delete;
    MjpegEncoder& operator=(const MjpegEncoder&) = delete;

    int Encode(const uint8_t* y, const uint8_t* cb, const uint8_t* cr) override;
    const uint8_t* Data() const override { return output.data(); }

    // libjpeg's linear quality scale in percent (50 = quality 75) the next frame uses.
    int Scale() const;

private:
    // libjpeg reports errors through error_exit, which must not return: it jumps back here.
    struct ErrorManager {
        jpeg_error_mgr manager;
        std::jmp_buf jump;
        char message[JMSG_LENGTH_MAX];
    };
    struct Destination {
        jpeg_destination_mgr manager;
        MjpegEncoder* owner;
    };

    static void OnError(j_common_ptr cinfo);
    static void OnMessage(j_common_ptr cinfo);
    static void InitDestination(j_compress_ptr cinfo);
    static boolean GrowDestination(j_compress_ptr cinfo);
    static void TermDestination(j_compress_ptr cinfo);

    bool Setup(J_DCT_METHOD method);
    // planes: whole blocks across; rows: luma rows they hold (the rest repeat the last one).
    bool Compress(const uint8_t* const planes[3], const int pitches[3], int rows);
    void PadPicture(const uint8_t* y, const uint8_t* cb, const uint8_t* cr);
    void Steer(size_t bytes);

    int width;  // pixels
    int height; // pixels
    jpeg_compress_struct cinfo{};
    ErrorManager errors{};
    Destination destination{};
    bool created = false;        // cinfo holds a compressor to destroy
    std::vector<uint8_t, UnzeroedAllocator<uint8_t>> output; // grows as needed; the last frame is at its start
    size_t outputSize = 0;       // bytes of the last frame
    // Pictures whose width is not a whole number of 16-pixel blocks are copied here with the edge
    // rows and columns repeated, as raw input must fill every block it touches (a height that is
    // not needs no copy: the row pointers repeat the last row).
    std::vector<uint8_t> padded;
    int paddedWidth = 0;  // pixels, multiple of 16
    int paddedHeight = 0; // pixels, multiple of 16

    double targetBytes = 0; // per frame; 0 = fixed quality
    double scale = 50;      // linear quality scale in percent
    double budgetError = 0; // bytes written beyond the target so far, bounded
};

} // namespace dodidada
