// H.263 compression through libavcodec.
#include "dodidada/library/H263Encoder.h"

#include "dodidada/dodidada.h"
#include "dodidada/library/MethodNames.h"

#include <algorithm>
#include <cmath>

namespace dodidada {

namespace {
constexpr int kDefaultFrameTime = 66667; // microseconds, 15 frames per second
}

H263Encoder::H263Encoder(int width, int height, int frameTime, int bitrate, int keyInterval,
                         const char* dct, const char* idct)
    : width(width), height(height)
{
    setupState = SizeProblem(VideoAPI::H263, width, height);
    if (!setupState.empty()) {
        return;
    }
    av = LoadAv(setupState);
    if (!av) {
        return;
    }
    const AVCodec* codec = av->avcodec_find_encoder(AV_CODEC_ID_H263P);
    if (!codec) {
        setupState = "libavcodec has no H.263+ encoder";
        return;
    }
    AvContextPtr opened(av->avcodec_alloc_context3(codec));
    frame.reset(av->av_frame_alloc());
    packet.reset(av->av_packet_alloc());
    if (!opened || !frame || !packet) {
        setupState = "out of memory";
        return;
    }
    if (frameTime <= 0) {
        frameTime = kDefaultFrameTime;
    }
    opened->width = width;
    opened->height = height;
    opened->pix_fmt = AV_PIX_FMT_YUV420P;
    av->av_reduce(&opened->time_base.num, &opened->time_base.den, frameTime, 1000000, 65535);
    opened->framerate = av_inv_q(opened->time_base);
    if (bitrate > 0) {
        opened->bit_rate = bitrate;
    }
    // Without an interval every frame stands alone: the recorder encodes alternate frames with
    // two encoders, cuts files anywhere, deletes the oldest and seeks to any record, so a frame
    // that leans on an earlier one may find it encoded elsewhere, in a deleted file, or skipped.
    opened->gop_size = keyInterval > 0 ? keyInterval : 1;
    opened->max_b_frames = 0; // one frame out for every picture in
    // Below quantiser 3 the escape codes of H.263 cannot hold every coefficient of a bright
    // edge and the encoder clips them (and says so for every frame).
    opened->qmin = 3;
    opened->thread_count = 1;
    opened->dct_algo = AvDctAlgo(dct).value_or(FF_DCT_AUTO);
    opened->idct_algo = AvIdctAlgo(idct).value_or(FF_IDCT_AUTO);
    if (const int error = av->avcodec_open2(opened.get(), codec, nullptr); error < 0) {
        setupState = "H.263 encoder refused " + std::to_string(width) + "x" + std::to_string(height) +
                     ": " + AvErrorText(error);
        return;
    }
    context = std::move(opened);

    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    frame->linesize[0] = width;
    frame->linesize[1] = frame->linesize[2] = width / 2;
    setupState = MethodProblem(dct, idct);
}

int H263Encoder::Encode(const uint8_t* y, const uint8_t* cb, const uint8_t* cr)
{
    if (!context) {
        return 0;
    }
    if (!y || !cb || !cr) {
        frameState = "picture plane missing";
        return 0;
    }
    // The frame does not own these planes; libavcodec copies them before it returns.
    frame->data[0] = const_cast<uint8_t*>(y);
    frame->data[1] = const_cast<uint8_t*>(cb);
    frame->data[2] = const_cast<uint8_t*>(cr);
    frame->pts = pts++;
    int error = av->avcodec_send_frame(context.get(), frame.get());
    frame->data[0] = frame->data[1] = frame->data[2] = nullptr;
    av->av_packet_unref(packet.get());
    if (error >= 0) {
        error = av->avcodec_receive_packet(context.get(), packet.get());
    }
    if (error < 0) {
        frameState = "H.263 encoding failed: " + AvErrorText(error);
        return 0;
    }
    frameState.clear();
    return packet->size;
}

} // namespace dodidada
