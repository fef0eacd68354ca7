// Owning pointers for libavcodec's objects, and its error codes as text. Each is used only
// after LoadAv succeeded: no libavcodec object or error code exists before.
#pragma once

#include "dodidada/library/AvLibrary.h"

#include <memory>
#include <string>

namespace dodidada {

struct AvContextFree {
    void operator()(AVCodecContext* context) const { LoadedAv().avcodec_free_context(&context); }
};
struct AvFrameFree {
    void operator()(AVFrame* frame) const { LoadedAv().av_frame_free(&frame); }
};
struct AvPacketFree {
    void operator()(AVPacket* packet) const { LoadedAv().av_packet_free(&packet); }
};

using AvContextPtr = std::unique_ptr<AVCodecContext, AvContextFree>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameFree>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketFree>;

inline std::string AvErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    LoadedAv().av_strerror(error, text, sizeof text);
    return text;
}

} // namespace dodidada
