// Decompression through libavcodec.
#include "dodidada/library/AvDecoder.h"

#include "dodidada/dodidada.h"
#include "dodidada/library/MethodNames.h"

namespace dodidada {

namespace {

// Decodes one compressed frame at a time through the run-time loaded libavcodec into planar 4:2:0
// pictures of the size fixed at construction. The constructor records any setup problem in
// setupState and leaves context empty, so every Decode then fails at once. Decode drops the last
// picture, sends the caller's bytes, receives one picture and rejects it when its size differs.
// Plane, Stride and Format read that kept picture, and expose it only when its layout is one of
// the two planar 4:2:0 formats.
bool IsPlanar420(int format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P; }

std::string SizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

} // namespace

AvDecoder::AvDecoder(int width, int height, int codec, const char* dct, const char* idct)
    : width(width), height(height)
{
    // A size problem ends setup before libavcodec is loaded, so av stays null and context empty.
    setupState = SizeProblem(codec, width, height);
    if (!setupState.empty()) {
        return;
    }
    // On failure LoadAv writes its reason into setupState.
    av = LoadAv(setupState);
    if (!av) {
        return;
    }
    // Any flag other than H263 gets the MJPEG decoder; Decoder_New lets only these two flags
    // through.
    const AVCodec* decoder =
        av->avcodec_find_decoder(codec == VideoAPI::H263 ? AV_CODEC_ID_H263 : AV_CODEC_ID_MJPEG);
    if (!decoder) {
        setupState = "libavcodec has no decoder for codec " + std::to_string(codec);
        return;
    }
    // The context stays local until avcodec_open2 succeeds, so a non-null context always means an
    // opened decoder; any early return frees it.
    AvContextPtr opened(av->avcodec_alloc_context3(decoder));
    picture.reset(av->av_frame_alloc());
    packet.reset(av->av_packet_alloc());
    if (!opened || !picture || !packet) {
        setupState = "out of memory";
        return;
    }
    opened->width = width;
    opened->height = height;
    opened->thread_count = 1;
    opened->dct_algo = AvDctAlgo(dct).value_or(FF_DCT_AUTO);
    opened->idct_algo = AvIdctAlgo(idct).value_or(FF_IDCT_AUTO);
    if (const int error = av->avcodec_open2(opened.get(), decoder, nullptr); error < 0) {
        setupState = "decoder refused " + SizeText(width, height) + ": " + AvErrorText(error);
        return;
    }
    context = std::move(opened);
    // The context is kept whatever MethodProblem returns, so decoding still runs while State
    // reports that text.
    setupState = MethodProblem(dct, idct);
}

bool AvDecoder::Decode(const uint8_t* data, int size)
{
    if (!context) {
        return false;
    }
    // Dropping the old picture first means no failed call leaves a stale picture for Plane to hand
    // out.
    av->av_frame_unref(picture.get());
    if (!data || size <= 0) {
        frameState = "no frame data";
        return false;
    }
    // The packet owns no buffer, so libavcodec copies the bytes into a padded one of its own:
    // frames read from a file carry no padding behind them.
    packet->data = const_cast<uint8_t*>(data);
    packet->size = size;
    int error = av->avcodec_send_packet(context.get(), packet.get());
    // Clearing the pointer keeps the packet from holding the caller's bytes past this call.
    packet->data = nullptr;
    packet->size = 0;
    if (error >= 0) {
        error = av->avcodec_receive_frame(context.get(), picture.get());
    }
    if (error < 0) {
        // EAGAIN means the decoder wants more input before it gives a picture.
        frameState = error == AVERROR(EAGAIN) ? std::string("frame gave no picture")
                                              : "decode error: " + AvErrorText(error);
        av->av_frame_unref(picture.get());
        return false;
    }
    // Callers walk the planes with the size they asked for: a picture of another size would
    // take them past its end.
    if (picture->width != width || picture->height != height) {
        frameState = "picture of " + SizeText(picture->width, picture->height) + " where " +
                     SizeText(width, height) + " was expected";
        av->av_frame_unref(picture.get());
        return false;
    }
    if (!IsPlanar420(picture->format)) {
        const char* name = av->av_get_pix_fmt_name(static_cast<AVPixelFormat>(picture->format));
        frameState = std::string("picture layout ") + (name ? name : "unknown") + " is not planar 4:2:0";
        // The call counts as decoded but frameState says why; Plane, Stride and Format then return
        // null, 0 and -1.
        return true;
    }
    frameState.clear();
    return true;
}

const uint8_t* AvDecoder::Plane(int plane) const
{
    if (plane < 0 || plane > 2 || !picture || !IsPlanar420(picture->format)) {
        return nullptr;
    }
    return picture->data[plane];
}

int AvDecoder::Stride(int plane) const
{
    if (plane < 0 || plane > 2 || !picture || !IsPlanar420(picture->format)) {
        return 0;
    }
    return picture->linesize[plane];
}

int AvDecoder::Format() const
{
    return picture && picture->data[0] && IsPlanar420(picture->format) ? VideoAPI::YUV420 : -1;
}

} // namespace dodidada
