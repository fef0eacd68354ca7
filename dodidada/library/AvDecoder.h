// Decompression through libavcodec: H.263 frames of this library's encoder (and, for codec
// flag 0, its JPEG frames) back into planar 4:2:0 pictures of the size given at creation.
#pragma once

#include "dodidada/library/AvHandles.h"
#include "dodidada/library/Codec.h"

namespace dodidada {

class AvDecoder final : public VideoDecoder {
public:
    AvDecoder(int width, int height, int codec, const char* dct, const char* idct);

    bool Decode(const uint8_t* data, int size) override;
    const uint8_t* Plane(int plane) const override;
    int Stride(int plane) const override;
    int Format() const override;

private:
    int width;  // pixels
    int height; // pixels
    const AvFunctions* av = nullptr; // set once libavcodec is loaded
    AvContextPtr context;
    AvFramePtr picture; // the last picture; emptied when a frame fails
    AvPacketPtr packet; // borrows the caller's bytes for one call
};

} // namespace dodidada
