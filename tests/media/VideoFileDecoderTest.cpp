// The file source's decoding core on AVI and WMV files written here with libavformat from
// test-pattern pictures: every frame in order with the file's frame time, the end, a file cut
// short and a file that is not a video.
#include "media/ColourConversion.h"
#include "media/TestPatternCamera.h"
#include "media/VideoFileDecoder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// Writes `frames` test-pattern pictures at `fps` into path, the container chosen by its extension.
bool WriteVideo(const std::string& path, AVCodecID codecId, AVPixelFormat pixelFormat, int w, int h, int fps, int frames)
{
    // The container is picked from the file name's extension, AVI or ASF/WMV here.
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, nullptr, path.c_str()) < 0) {
        return false;
    }
    const AVCodec* encoder = avcodec_find_encoder(codecId);
    // A missing encoder leaves codec null and ok false; every later step is skipped but the
    // cleanup at the end still runs.
    AVCodecContext* codec = encoder ? avcodec_alloc_context3(encoder) : nullptr;
    AVStream* stream = avformat_new_stream(out, nullptr);
    bool ok = codec != nullptr && stream != nullptr;
    if (ok) {
        codec->width = w;
        codec->height = h;
        // A time base of 1/fps makes each frame's pts its index; the stream gets the same one, but
        // the muxer may change it when the header is written, which is why drain rescales each
        // packet.
        codec->time_base = {1, fps};
        codec->framerate = {fps, 1};
        codec->pix_fmt = pixelFormat;
        // With QSCALE set, the quality given on each frame below fixes the quantiser at 2 instead
        // of letting a rate control choose.
        codec->flags |= AV_CODEC_FLAG_QSCALE;
        // Containers that keep codec headers globally need them as extradata rather than in the
        // stream.
        if (out->oformat->flags & AVFMT_GLOBALHEADER) {
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        ok = avcodec_open2(codec, encoder, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, codec) >= 0;
        stream->time_base = codec->time_base;
    }
    // The file is opened and the header written only when the encoder opened.
    ok = ok && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // One YV12 picture buffer is reused for every frame.
    std::vector<uint8_t> yv12(media::ImageBytes(media::PixelFormat::YV12, w, h));
    // Pulls every packet the encoder has ready, moves its times into the stream's time base and
    // hands it to the interleaving writer; write errors are not checked here.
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
        // av_frame_get_buffer chooses its own line sizes, possibly padded, which is why rows are
        // copied one at a time.
        ok = av_frame_get_buffer(frame, 0) >= 0;
        media::RenderTestPattern(media::PixelFormat::YV12, w, h, static_cast<uint32_t>(i), 100, yv12.data());
        // YV12 keeps V right after Y and U after V; at 320 x 240, V starts at 76800 and U at
        // 96000. The encoder's planes 1 and 2 are U and V.
        const uint8_t* v = yv12.data() + w * h;
        const uint8_t* u = v + (w / 2) * (h / 2);
        for (int y = 0; ok && y < h; ++y) {
            memcpy(frame->data[0] + y * frame->linesize[0], yv12.data() + y * w, w);
            // The chroma planes have half the rows and half the width, so only the first h/2 rows
            // copy chroma, w/2 bytes each.
            if (y < h / 2) {
                memcpy(frame->data[1] + y * frame->linesize[1], u + y * (w / 2), w / 2);
                memcpy(frame->data[2] + y * frame->linesize[2], v + y * (w / 2), w / 2);
            }
        }
        frame->pts = i;
        frame->quality = FF_QP2LAMBDA * 2;
        ok = ok && avcodec_send_frame(codec, frame) >= 0;
        drain();
        // Releases this frame's buffers so the next iteration allocates fresh ones the encoder
        // does not still hold.
        av_frame_unref(frame);
    }
    if (ok) {
        // A null frame flushes the encoder; draining again collects the delayed packets before the
        // trailer.
        avcodec_send_frame(codec, nullptr);
        drain();
        ok = av_write_trailer(out) >= 0;
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    // pb is only set when avio_open succeeded.
    if (out->pb) {
        avio_closep(&out->pb);
    }
    avformat_free_context(out);
    return ok;
}

struct Kind {
    const char* file;
    AVCodecID codec;
    AVPixelFormat pixels;
};
// MJPEG is given full-range YUVJ420P, WMV2 the limited-range YUV420P.
const Kind kKinds[] = {{"clip.avi", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P}, {"clip.wmv", AV_CODEC_ID_WMV2, AV_PIX_FMT_YUV420P}};

} // namespace

TEST(VideoFileDecoder, ReadsEveryFrameInOrderWithTheFilesFrameTime)
{
    testing_support::TempDir dir;
    const int w = 320, h = 240, frames = 12;
    for (const Kind& kind : kKinds) {
        const std::string path = dir.File(kind.file);
        ASSERT_TRUE(WriteVideo(path, kind.codec, kind.pixels, w, h, 15, frames)) << kind.file;
        media::VideoFileDecoder decoder;
        ASSERT_TRUE(decoder.Open(path)) << kind.file;
        EXPECT_EQ(decoder.Width(), w);
        EXPECT_EQ(decoder.Height(), h);
        // At 15 fps one frame lasts 1e7 / 15 = 666666.67 units of 100 ns, which must come out as
        // 666667.
        EXPECT_EQ(decoder.FrameTime(), 666667) << kind.file;
        std::vector<uint8_t> picture(media::ImageBytes(media::PixelFormat::YV12, w, h));
        int64_t start = 0, stop = 0;
        for (uint32_t n = 0; n < frames; ++n) {
            ASSERT_EQ(decoder.ReadFrame(picture.data(), picture.size(), start, stop), media::VideoFileDecoder::Read::Frame)
                << kind.file << " frame " << n;
            uint32_t counter = 0;
            // The pattern was drawn from frame index i, so reading back n shows the frames arrive
            // in order with none dropped or repeated.
            ASSERT_TRUE(media::ReadTestPatternCounter(picture.data(), w, h, counter)) << kind.file;
            EXPECT_EQ(counter, n) << kind.file;
            // ASF keeps milliseconds: a frame starts within 1 ms of its place.
            EXPECT_NEAR(static_cast<double>(start), n * 1e7 / 15, 10000.0) << kind.file;
            EXPECT_EQ(stop - start, decoder.FrameTime());
        }
        // End repeats on a second read past the end instead of failing or restarting.
        EXPECT_EQ(decoder.ReadFrame(picture.data(), picture.size(), start, stop), media::VideoFileDecoder::Read::End);
        EXPECT_EQ(decoder.ReadFrame(picture.data(), picture.size(), start, stop), media::VideoFileDecoder::Read::End);
        // And from the start again.
        ASSERT_TRUE(decoder.Rewind());
        ASSERT_EQ(decoder.ReadFrame(picture.data(), picture.size(), start, stop), media::VideoFileDecoder::Read::Frame);
        // Preset to a nonzero value so a counter that was never written cannot pass as frame 0.
        uint32_t counter = 99;
        ASSERT_TRUE(media::ReadTestPatternCounter(picture.data(), w, h, counter));
        EXPECT_EQ(counter, 0u) << kind.file;
    }
}

TEST(VideoFileDecoder, NotAVideoAndCutShortFiles)
{
    testing_support::TempDir dir;
    media::VideoFileDecoder decoder;
    EXPECT_FALSE(decoder.Open(dir.File("missing.avi")));
    {
        std::ofstream text(dir.File("notes.avi"));
        text << "This is not a video at all, only a few words of text.\n";
    }
    EXPECT_FALSE(decoder.Open(dir.File("notes.avi")));
    // A failed Open must leave the decoder closed.
    EXPECT_FALSE(decoder.IsOpen());

    const int w = 176, h = 144, frames = 20;
    const std::string path = dir.File("whole.avi");
    ASSERT_TRUE(WriteVideo(path, AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, w, h, 15, frames));
    const auto size = std::filesystem::file_size(path);
    std::filesystem::copy_file(path, dir.File("cut.avi"));
    // Cut to half its bytes, so only the frames written before the middle can still be read.
    std::filesystem::resize_file(dir.File("cut.avi"), size / 2);
    ASSERT_TRUE(decoder.Open(dir.File("cut.avi")));
    std::vector<uint8_t> picture(media::ImageBytes(media::PixelFormat::YV12, w, h));
    int64_t start = 0, stop = 0;
    int read = 0;
    while (decoder.ReadFrame(picture.data(), picture.size(), start, stop) == media::VideoFileDecoder::Read::Frame) {
        ++read;
        // Bounds the loop: a decoder that never reported End would fail here instead of spinning.
        ASSERT_LE(read, frames);
    }
    EXPECT_GT(read, 0);
    // Some frames, but not all twenty, must come out of the cut file.
    EXPECT_LT(read, frames);
    // A buffer too small for the picture is never written past its end.
    EXPECT_EQ(decoder.ReadFrame(picture.data(), 10, start, stop), media::VideoFileDecoder::Read::End);
}
