// The entry points of libdodidada.so, found by name by the loader. Each one turns an opaque
// handle back into its codec object and keeps every failure inside the library: a caller gets
// a failing result or a state text, never an exception.
#include "dodidada/dodidada.h"
#include "dodidada/library/AvDecoder.h"
#include "dodidada/library/H263Encoder.h"
#include "dodidada/library/MjpegEncoder.h"

// The C entry points that dlsym finds by name in libdodidada.so. Each one casts an opaque handle
// back to VideoEncoder or VideoDecoder and forwards the call. Creation, encode and decode sit in
// try blocks that turn any exception into null or 0. A null handle gives null, 0, -1 or a fixed
// text instead of a call.
#define DODIDADA_EXPORT extern "C" __attribute__((visibility("default")))

using dodidada::VideoDecoder;
using dodidada::VideoEncoder;

namespace {

// Static arrays, so the pointer GetState hands out for a null handle stays valid for as long as
// the library is loaded.
const char kNoEncoder[] = "no encoder";
const char kNoDecoder[] = "no decoder";

// Handles must come from Encoder_New or Decoder_New; the cast checks nothing.
VideoEncoder* AsEncoder(VideoEncoderHandle handle) { return static_cast<VideoEncoder*>(handle); }
VideoDecoder* AsDecoder(VideoDecoderHandle handle) { return static_cast<VideoDecoder*>(handle); }

} // namespace

// Nothing needs setting up before the first codec: the first H.263 encoder or decoder loads
// libavcodec, which registers its codecs itself.
DODIDADA_EXPORT int GetVideoAPIImpl() { return 1; }

DODIDADA_EXPORT VideoEncoderHandle Encoder_New(int width, int height, int frameTime, int codec,
                                               int bitrate, int keyInterval, const char* dct,
                                               const char* idct)
{
    try {
        // The codec flag picks the class, and any other flag gives null. The MJPEG encoder takes
        // no key interval.
        if (codec == VideoAPI::H263) {
            return new dodidada::H263Encoder(width, height, frameTime, bitrate, keyInterval, dct, idct);
        }
        if (codec == VideoAPI::MJPEG) {
            return new dodidada::MjpegEncoder(width, height, frameTime, bitrate, dct, idct);
        }
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

// Deleting null does nothing, so releasing a null handle is allowed.
DODIDADA_EXPORT void Encoder_Release(VideoEncoderHandle encoder) { delete AsEncoder(encoder); }

DODIDADA_EXPORT int Encoder_Encode(VideoEncoderHandle encoder, const uint8_t* y, const uint8_t* cb,
                                   const uint8_t* cr)
{
    try {
        // A null handle counts as a failed encode of size 0.
        return encoder ? AsEncoder(encoder)->Encode(y, cb, cr) : 0;
    } catch (...) {
        return 0;
    }
}

DODIDADA_EXPORT const uint8_t* Encoder_GetData(VideoEncoderHandle encoder)
{
    return encoder ? AsEncoder(encoder)->Data() : nullptr;
}

DODIDADA_EXPORT const char* Encoder_GetState(VideoEncoderHandle encoder)
{
    return encoder ? AsEncoder(encoder)->State() : kNoEncoder;
}

DODIDADA_EXPORT VideoDecoderHandle Decoder_New(int width, int height, int frameTime, int codec,
                                               const char* dct, const char* idct)
{
    try {
        if (codec != VideoAPI::H263 && codec != VideoAPI::MJPEG) {
            return nullptr;
        }
        return new dodidada::AvDecoder(width, height, codec, dct, idct);
    } catch (...) {
        return nullptr;
    }
}

DODIDADA_EXPORT void Decoder_Release(VideoDecoderHandle decoder) { delete AsDecoder(decoder); }

DODIDADA_EXPORT int Decoder_Decode(VideoDecoderHandle decoder, const uint8_t* data, int size)
{
    try {
        // The bool becomes 1 or 0, matching the table's non-zero on success.
        return decoder && AsDecoder(decoder)->Decode(data, size) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

DODIDADA_EXPORT const uint8_t* Decoder_GetData(VideoDecoderHandle decoder, int plane)
{
    return decoder ? AsDecoder(decoder)->Plane(plane) : nullptr;
}

DODIDADA_EXPORT int Decoder_GetStride(VideoDecoderHandle decoder, int plane)
{
    return decoder ? AsDecoder(decoder)->Stride(plane) : 0;
}

DODIDADA_EXPORT int Decoder_GetFormat(VideoDecoderHandle decoder)
{
    // -1 matches what Format returns when there is no picture.
    return decoder ? AsDecoder(decoder)->Format() : -1;
}

DODIDADA_EXPORT const char* Decoder_GetState(VideoDecoderHandle decoder)
{
    return decoder ? AsDecoder(decoder)->State() : kNoDecoder;
}
