// The video file decoder of the FFmpeg module (libtavrel_avfile.so): libavformat reads the
// container and libavcodec decodes the first video stream, except MJPEG, which libjpeg-turbo
// decodes faster (MjpegDecoder). Planar 4:2:0 and 4:2:2 pictures become YV12 by plane copies
// (PlaneCopy); only other pixel formats go through libswscale. Frame times come from the file
// (its frame rate, the pictures' own time stamps); the end of the file, or a file that breaks
// off, ends the stream.
//
// Threads: one thread at a time, as VideoFileDecoder says.
#include "media/filters/MjpegDecoder.h"
#include "media/filters/VideoFileDecoder.h"

#include "media/filters/PixelFormat.h"
#include "media/filters/PlaneCopy.h"
#include "platform/Trace.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace media {

namespace {

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleCloser {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

constexpr AVRational kUnits{1, static_cast<int>(kUnitsPerSecond)};

class AvFileDecoder final : public VideoFileDecoder {
public:
    AvFileDecoder();
    ~AvFileDecoder() override;

    bool Open(const std::string& path) override;
    void Close() override;
    bool IsOpen() const override;
    Read ReadFrame(uint8_t* buffer, size_t capacity, int64_t& start, int64_t& stop) override;
    bool Rewind() override;

private:
    struct Av;
    bool Convert(uint8_t* buffer, int64_t& start, int64_t& stop);
    // The MJPEG path: the next packet of the stream through jpeg.
    Read ReadJpegFrame(uint8_t* buffer, int64_t& start, int64_t& stop);
    void SetTimes(int64_t pts, int64_t& start, int64_t& stop);

    std::unique_ptr<Av> av;  // libav contexts
    int64_t nextTime = 0;    // start of the next picture when it carries no time stamp, 100 ns
    bool draining = false;   // the file is read to its end; the decoder gives what it still holds
    bool useJpeg = false;    // MJPEG stream: packets go to jpeg instead of libavcodec
    MjpegDecoder jpeg;
};

} // namespace

struct AvFileDecoder::Av {
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecCloser> codec;
    std::unique_ptr<AVFrame, FrameCloser> frame{av_frame_alloc()};
    std::unique_ptr<AVPacket, PacketCloser> packet{av_packet_alloc()};
    std::unique_ptr<SwsContext, ScaleCloser> scale;
    int stream = -1;            // index of the video stream
    AVRational timeBase{1, 1};  // of that stream
    int64_t startPts = 0;       // the stream's first time stamp, in its time base
};

AvFileDecoder::AvFileDecoder() = default;

AvFileDecoder::~AvFileDecoder() = default;

bool AvFileDecoder::IsOpen() const { return av && av->codec; }

void AvFileDecoder::Close()
{
    av.reset(); // scaler, packet, frame, codec, then the container (members in reverse order)
    width = height = 0;
    frameTime = duration = nextTime = 0;
    draining = false;
    useJpeg = false;
}

bool AvFileDecoder::Open(const std::string& path)
{
    // The libraries' own chatter (warnings about full-range formats and the like) stays out of
    // the terminal; what matters is logged here.
    av_log_set_level(AV_LOG_ERROR);
    Close();
    auto state = std::make_unique<Av>();
    AVFormatContext* format = nullptr;
    int result = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
    if (result < 0) {
        platform::Trace(3, "Cannot open video file '" + path + "': " + AvError(result));
        return false;
    }
    state->format.reset(format);
    result = avformat_find_stream_info(format, nullptr);
    if (result < 0) {
        platform::Trace(3, "Cannot read video file '" + path + "': " + AvError(result));
        return false;
    }
    const AVCodec* decoder = nullptr;
    state->stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (state->stream < 0 || decoder == nullptr) {
        platform::Trace(3, "No video in file '" + path + "'");
        return false;
    }
    AVStream* stream = format->streams[state->stream];
    state->codec.reset(avcodec_alloc_context3(decoder));
    if (!state->codec || avcodec_parameters_to_context(state->codec.get(), stream->codecpar) < 0 ||
        avcodec_open2(state->codec.get(), decoder, nullptr) < 0) {
        platform::Trace(3, "Cannot decode the video of '" + path + "'");
        return false;
    }
    if (stream->codecpar->width <= 0 || stream->codecpar->height <= 0) {
        platform::Trace(3, "Video of '" + path + "' has no picture size");
        return false;
    }
    if (!state->frame || !state->packet) {
        platform::Trace(3, "Out of memory opening '" + path + "'");
        return false;
    }
    width = stream->codecpar->width;
    height = stream->codecpar->height;
    state->timeBase = stream->time_base;
    state->startPts = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;

    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) {
        rate = stream->r_frame_rate;
    }
    if (rate.num > 0 && rate.den > 0) {
        frameTime = av_rescale(kUnitsPerSecond, rate.den, rate.num);
    } else {
        frameTime = kUnitsPerSecond / 25; // a file that names no rate: the common PAL rate
        platform::Trace(2, "Video file '" + path + "' names no frame rate, taking 25 frames a second");
    }
    if (stream->duration != AV_NOPTS_VALUE) {
        duration = av_rescale_q(stream->duration, stream->time_base, kUnits);
    } else if (format->duration != AV_NOPTS_VALUE) {
        duration = av_rescale_q(format->duration, AVRational{1, AV_TIME_BASE}, kUnits);
    }
    av = std::move(state);
    useJpeg = av->codec->codec_id == AV_CODEC_ID_MJPEG;
    platform::Trace(1, "Video file '" + path + "': " + std::to_string(width) + " x " + std::to_string(height) + ", " +
                           avcodec_get_name(av->codec->codec_id) + ", frame time " + std::to_string(frameTime));
    return true;
}

bool AvFileDecoder::Rewind()
{
    if (!IsOpen()) {
        return false;
    }
    if (av_seek_frame(av->format.get(), av->stream, av->startPts, AVSEEK_FLAG_BACKWARD) < 0) {
        return false;
    }
    avcodec_flush_buffers(av->codec.get());
    nextTime = 0;
    draining = false;
    return true;
}

AvFileDecoder::Read AvFileDecoder::ReadFrame(uint8_t* buffer, size_t capacity, int64_t& start, int64_t& stop)
{
    if (!IsOpen() || capacity < ImageBytes(PixelFormat::YV12, width, height)) {
        return Read::End;
    }
    if (useJpeg) {
        return ReadJpegFrame(buffer, start, stop);
    }
    for (;;) {
        const int received = avcodec_receive_frame(av->codec.get(), av->frame.get());
        if (received == 0) {
            const bool converted = Convert(buffer, start, stop);
            av_frame_unref(av->frame.get());
            if (converted) {
                return Read::Frame;
            }
            continue;
        }
        if (received == AVERROR_EOF) {
            return Read::End;
        }
        if (received != AVERROR(EAGAIN)) {
            platform::Trace(3, "Video decoding failed: " + AvError(received));
            return Read::End;
        }
        if (draining) {
            return Read::End;
        }
        // The decoder wants more: the next packet of our stream, or the end.
        const int read = av_read_frame(av->format.get(), av->packet.get());
        if (read < 0) {
            if (read != AVERROR_EOF) {
                platform::Trace(2, "Video file breaks off: " + AvError(read));
            }
            draining = true;
            avcodec_send_packet(av->codec.get(), nullptr);
            continue;
        }
        if (av->packet->stream_index == av->stream) {
            const int sent = avcodec_send_packet(av->codec.get(), av->packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN)) {
                // One damaged packet costs one picture, not the stream.
                platform::Trace(0, "Video packet skipped: " + AvError(sent));
            }
        }
        av_packet_unref(av->packet.get());
    }
}

AvFileDecoder::Read AvFileDecoder::ReadJpegFrame(uint8_t* buffer, int64_t& start, int64_t& stop)
{
    for (;;) {
        const int read = av_read_frame(av->format.get(), av->packet.get());
        if (read < 0) {
            if (read != AVERROR_EOF) {
                platform::Trace(2, "Video file breaks off: " + AvError(read));
            }
            return Read::End;
        }
        AVPacket* packet = av->packet.get();
        // A damaged picture costs that picture, not the stream (the decoder logged why).
        const bool decoded = packet->stream_index == av->stream && packet->size > 0 &&
                             jpeg.Decode(packet->data, static_cast<size_t>(packet->size), width, height, buffer);
        const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        av_packet_unref(packet);
        if (decoded) {
            SetTimes(pts, start, stop);
            return Read::Frame;
        }
    }
}

void AvFileDecoder::SetTimes(int64_t pts, int64_t& start, int64_t& stop)
{
    start = pts != AV_NOPTS_VALUE ? av_rescale_q(pts - av->startPts, av->timeBase, kUnits) : nextTime;
    if (start < nextTime - frameTime) {
        start = nextTime; // a stamp that jumps back would confuse whoever paces by it
    }
    stop = start + frameTime;
    nextTime = stop;
}

bool AvFileDecoder::Convert(uint8_t* buffer, int64_t& start, int64_t& stop)
{
    AVFrame* frame = av->frame.get();
    if (frame->width != width || frame->height != height) {
        platform::Trace(2, "Video picture of another size skipped");
        return false;
    }
    const AVPixelFormat format = static_cast<AVPixelFormat>(frame->format);
    const bool full = format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
                      frame->color_range == AVCOL_RANGE_JPEG;
    if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUV422P ||
        format == AV_PIX_FMT_YUVJ422P) {
        // What decoders mostly give: planes to copy, no scaler.
        SourcePlanes planes;
        planes.y = frame->data[0];
        planes.cb = frame->data[1];
        planes.cr = frame->data[2];
        planes.yStride = frame->linesize[0];
        planes.chromaStride = frame->linesize[1];
        planes.chroma422 = format == AV_PIX_FMT_YUV422P || format == AV_PIX_FMT_YUVJ422P;
        planes.fullRange = full;
        if (frame->linesize[1] == frame->linesize[2]) {
            PlanesToYV12(planes, width, height, buffer);
            SetTimes(frame->best_effort_timestamp, start, stop);
            return true;
        }
    }
    av->scale.reset(sws_getCachedContext(av->scale.release(), width, height, format, width, height, AV_PIX_FMT_YUV420P,
                                         SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!av->scale) {
        platform::Trace(3, "No conversion from the file's pixel format");
        return false;
    }
    // YV12: the V plane comes before the U plane.
    const int cw = ChromaSize(width), ch = ChromaSize(height);
    uint8_t* y = buffer;
    uint8_t* v = y + static_cast<size_t>(width) * height;
    uint8_t* u = v + static_cast<size_t>(cw) * ch;
    uint8_t* planes[4] = {y, u, v, nullptr};
    int strides[4] = {width, cw, cw, 0};
    sws_scale(av->scale.get(), frame->data, frame->linesize, 0, height, planes, strides);
    SetTimes(frame->best_effort_timestamp, start, stop);
    return true;
}

namespace {

// Loading the module (or starting a program that links the decoder in) makes this the decoder
// that VideoFileDecoder::Create hands out.
[[maybe_unused]] const bool registered = (VideoFileDecoder::Register([]() -> std::unique_ptr<VideoFileDecoder> {
                             return std::make_unique<AvFileDecoder>();
                         }),
                         true);

} // namespace

} // namespace media
