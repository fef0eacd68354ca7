// The two kinds of codec object the library hands out as opaque handles: an encoder turns
// planar 4:2:0 pictures into frames, a decoder turns frames back into planar pictures.
#pragma once

#include <cstdint>
#include <string>

namespace dodidada {

class VideoEncoder {
public:
    virtual ~VideoEncoder() = default;
    // Planes of one picture of the size given at creation, rows packed; returns the frame
    // size in bytes, 0 on failure (the state then says why).
    virtual int Encode(const uint8_t* y, const uint8_t* cb, const uint8_t* cr) = 0;
    // The last frame; valid until the next Encode.
    virtual const uint8_t* Data() const = 0;

    // Empty while healthy. A problem found at creation stays; a failed frame is reported until
    // the next frame succeeds.
    const char* State() const { return setupState.empty() ? frameState.c_str() : setupState.c_str(); }

protected:
    std::string setupState;
    std::string frameState;
};

class VideoDecoder {
public:
    virtual ~VideoDecoder() = default;
    // Returns false when the frame gives no usable picture (the state then says why).
    virtual bool Decode(const uint8_t* data, int size) = 0;
    virtual const uint8_t* Plane(int plane) const = 0;
    virtual int Stride(int plane) const = 0;
    // VideoAPI::YUV420, or -1 when there is no picture or it has another layout.
    virtual int Format() const = 0;

    const char* State() const { return setupState.empty() ? frameState.c_str() : setupState.c_str(); }

protected:
    std::string setupState;
    std::string frameState;
};

} // namespace dodidada
