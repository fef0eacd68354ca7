// H.263 compression through libavcodec's H.263+ encoder, which takes any picture size that is
// a multiple of 4 (custom picture formats) up to 2048x1152.
#pragma once

#include "dodidada/library/AvHandles.h"
#include "dodidada/library/Codec.h"

namespace dodidada {

class H263Encoder final : public VideoEncoder {
public:
    // frameTime in microseconds (0 or less: 15 frames per second), bitrate in bits per second
    // (0 or less: libavcodec's default), keyInterval in frames (0 or less: every frame a key frame).
    H263Encoder(int width, int height, int frameTime, int bitrate, int keyInterval, const char* dct,
                const char* idct);

    int Encode(const uint8_t* y, const uint8_t* cb, const uint8_t* cr) override;
    const uint8_t* Data() const override { return packet ? packet->data : nullptr; }

private:
    int width;  // pixels
    int height; // pixels
    const AvFunctions* av = nullptr; // set once libavcodec is loaded
    AvContextPtr context;
    AvFramePtr frame;   // points at the caller's planes while a picture is sent
    AvPacketPtr packet; // the last frame
    int64_t pts = 0;    // frames sent, in frame-time units
};

} // namespace dodidada
