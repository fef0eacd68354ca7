// Helpers for the tests of the platform's own filters.
#include "PlatformFilterSupport.h"

#include "media/filters/ColourConversion.h"
#include "media/filters/PixelFormat.h"
#include "media/filters/TestPatternCamera.h"
#include "support/JpegEncode.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}
#include <jpeglib.h>

namespace platformfilters {

// The pin shares the filter's lock and keeps the sink so that Receive and EndOfStream can record
// into it.
CFrameSinkPin::CFrameSinkPin(CFrameSink* filter, HRESULT* result)
    : CRenderedInputPin("CFrameSinkPin", filter, &filter->lock, result, L"In"), sink(filter)
{
}

HRESULT CFrameSinkPin::CheckMediaType(const CMediaType* type)
{
    // Only video with a VIDEOINFO format block that VideoInfo accepts gets past this check. The
    // subtype must then appear in the sink's accepted list, so an empty list refuses every type.
    if (type->majortype != MEDIATYPE_Video || type->formattype != FORMAT_VideoInfo || !VideoInfo(*type)) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    for (const GUID& subtype : sink->accepted) {
        if (subtype == type->subtype) {
            return S_OK;
        }
    }
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CFrameSinkPin::Receive(IMediaSample* sample)
{
    // The base class's verdict comes first. Anything other than S_OK is returned without the
    // sample being counted or kept.
    HRESULT hr = CRenderedInputPin::Receive(sample);
    if (hr != S_OK) {
        return hr;
    }
    {
        std::lock_guard<std::mutex> guard(sink->framesLock);
        // A negative refuseFrom never refuses. Otherwise samples are refused once `received`
        // reaches it. For example, with refuseFrom 3 the first three samples are counted, and the
        // fourth and later ones get refuseWith and are not counted.
        if (sink->refuseFrom >= 0 && sink->received >= static_cast<size_t>(sink->refuseFrom)) {
            return sink->refuseWith;
        }
    }
    // The sample's bytes are copied before the lock is taken, so the lock is held only to store
    // them.
    Frame frame;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    frame.data.assign(data, data + sample->GetActualDataLength());
    // A sample without times gets -1 for both start and stop.
    if (sample->GetTime(&frame.start, &frame.stop) != S_OK) {
        frame.start = frame.stop = -1;
    }
    frame.discontinuity = sample->IsDiscontinuity() == S_OK;
    std::lock_guard<std::mutex> guard(sink->framesLock);
    // Only the first `keep` frames are stored, but `received` counts every one. WaitFrames can
    // therefore wait for more frames than Frames returns.
    if (sink->frames.size() < sink->keep) {
        sink->frames.push_back(std::move(frame));
    }
    ++sink->received;
    sink->arrived.notify_all();
    return S_OK;
}

HRESULT CFrameSinkPin::EndOfStream()
{
    {
        std::lock_guard<std::mutex> guard(sink->framesLock);
        ++sink->endOfStreams;
        sink->arrived.notify_all();
    }
    return CRenderedInputPin::EndOfStream();
}

CFrameSink::CFrameSink(std::vector<GUID> acceptedTypes, size_t keepFrames)
    : CBaseFilter("CFrameSink", nullptr, &lock, GUID_NULL), accepted(std::move(acceptedTypes)), keep(keepFrames),
      pin(this, nullptr)
{
}

bool CFrameSink::WaitFrames(size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> guard(framesLock);
    // This returns true as soon as the total received since the sink was made reaches `count`. It
    // returns false if the timeout passes first. The total is cumulative, not a count of new
    // frames.
    return arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return received >= count; });
}

std::vector<Frame> CFrameSink::Frames()
{
    std::lock_guard<std::mutex> guard(framesLock);
    // A copy is returned, so callers read the frames without holding the lock.
    return frames;
}

size_t CFrameSink::Received()
{
    std::lock_guard<std::mutex> guard(framesLock);
    return received;
}

int CFrameSink::EndOfStreams()
{
    std::lock_guard<std::mutex> guard(framesLock);
    return endOfStreams;
}

CMediaType CFrameSink::ConnectionType()
{
    CMediaType type;
    pin.ConnectionMediaType(&type);
    return type;
}

// YV12 comes back unchanged. Any other format is converted, and a format ConvertPicture refuses
// gives an empty vector.
std::vector<uint8_t> AsYV12(media::PixelFormat format, const std::vector<uint8_t>& picture, int w, int h)
{
    if (format == media::PixelFormat::YV12) {
        return picture;
    }
    std::vector<uint8_t> yv12(media::ImageBytes(media::PixelFormat::YV12, w, h));
    if (!media::ConvertPicture(format, picture.data(), media::PixelFormat::YV12, yv12.data(), w, h)) {
        yv12.clear();
    }
    return yv12;
}

HRESULT CNameBag::QueryInterface(REFIID iid, void** object)
{
    // Only IPropertyBag and IUnknown are answered. For every other interface the out pointer is
    // cleared.
    if (iid == IID_IPropertyBag || iid == IID_IUnknown) {
        *object = static_cast<IPropertyBag*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT CNameBag::Read(LPCWSTR property, VARIANT* value, IErrorLog*)
{
    // Only the VCapName property, and only when a name was set, is answered. The stored name
    // itself is placed in the VARIANT.
    if (!hasName || std::wstring(property) != L"VCapName") {
        return E_INVALIDARG;
    }
    value->vt = VT_BSTR;
    value->bstrVal = name;
    return S_OK;
}

// Writes `frames` test-pattern pictures with the given encoder into a container that FFmpeg picks
// from the path. Returns false if any step fails.
bool WriteVideo(const std::string& path, AVCodecID codecId, AVPixelFormat pixelFormat, int w, int h, int fps, int frames)
{
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, nullptr, path.c_str()) < 0) {
        return false;
    }
    const AVCodec* encoder = avcodec_find_encoder(codecId);
    AVCodecContext* codec = encoder ? avcodec_alloc_context3(encoder) : nullptr;
    AVStream* stream = avformat_new_stream(out, nullptr);
    // Once ok turns false, later steps are skipped, but the cleanup at the end still runs.
    bool ok = codec != nullptr && stream != nullptr;
    if (ok) {
        codec->width = w;
        codec->height = h;
        codec->time_base = {1, fps};
        codec->framerate = {fps, 1};
        codec->pix_fmt = pixelFormat;
        // With QSCALE, each frame's quality of FF_QP2LAMBDA * 2 sets a fixed quantiser of 2.
        codec->flags |= AV_CODEC_FLAG_QSCALE;
        if (out->oformat->flags & AVFMT_GLOBALHEADER) {
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        ok = avcodec_open2(codec, encoder, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, codec) >= 0;
        // This is only the starting time base; writing the header may change the stream's time
        // base.
        stream->time_base = codec->time_base;
    }
    ok = ok && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    std::vector<uint8_t> yv12(media::ImageBytes(media::PixelFormat::YV12, w, h));
    // This takes every packet the encoder has ready. It moves each packet's times from the codec's
    // 1/fps base to the stream's and hands the packet to the muxer.
    auto drain = [&]() {
        while (avcodec_receive_packet(codec, packet) == 0) {
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(out, packet);
        }
    };
    for (int i = 0; ok && i < frames; ++i) {
        frame->format = pixelFormat;
        frame->width = w;
        frame->height = h;
        ok = av_frame_get_buffer(frame, 0) >= 0;
        media::RenderTestPattern(media::PixelFormat::YV12, w, h, static_cast<uint32_t>(i), 100, yv12.data());
        // In YV12 the V plane follows Y and U follows V, each (w/2) x (h/2). These offsets assume
        // even sizes.
        const uint8_t* v = yv12.data() + w * h;
        const uint8_t* u = v + (w / 2) * (h / 2);
        // 4:2:2 formats take each chroma row of the picture twice.
        const bool chroma422 = pixelFormat == AV_PIX_FMT_YUV422P || pixelFormat == AV_PIX_FMT_YUVJ422P;
        // Rows are copied one at a time because FFmpeg's linesize may exceed the width.
        for (int y = 0; ok && y < h; ++y) {
            memcpy(frame->data[0] + y * frame->linesize[0], yv12.data() + y * w, w);
            // For 4:2:0, only chroma rows below h/2 are filled, each from the same row. For 4:2:2,
            // every row y takes chroma row y/2, so rows 4 and 5 both take row 2.
            if (chroma422 || y < h / 2) {
                const int from = chroma422 ? y / 2 : y;
                memcpy(frame->data[1] + y * frame->linesize[1], u + from * (w / 2), w / 2);
                memcpy(frame->data[2] + y * frame->linesize[2], v + from * (w / 2), w / 2);
            }
        }
        // The pts counts frames in the codec's 1/fps time base.
        frame->pts = i;
        frame->quality = FF_QP2LAMBDA * 2;
        ok = ok && avcodec_send_frame(codec, frame) >= 0;
        drain();
        av_frame_unref(frame);
    }
    if (ok) {
        // A null frame tells the encoder to flush. The last packets are drained before the trailer
        // is written.
        avcodec_send_frame(codec, nullptr);
        drain();
        ok = av_write_trailer(out) >= 0;
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    // The file is closed only if avio_open opened it.
    if (out->pb) {
        avio_closep(&out->pb);
    }
    avformat_free_context(out);
    return ok;
}

// The sampling factors are passed straight through. A component count of 1 asks for a grey
// picture, and any other count for colour.
std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& rgb, int w, int h, int hSampling, int vSampling, int components,
                                int chromaVSampling)
{
    testing_support::JpegOptions options;
    options.chromaVSampling = chromaVSampling;
    options.lumaHSampling = hSampling;
    options.lumaVSampling = vSampling;
    options.grayscale = components == 1;
    return testing_support::EncodeRgbJpeg(rgb, w, h, options);
}

} // namespace platformfilters
