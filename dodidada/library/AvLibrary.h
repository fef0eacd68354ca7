// libavcodec and libavutil, opened on first use instead of linked: the library loads them only
// when an H.263 encoder or a decoder is made, so that a process that only compresses MJPEG never
// maps them (nor the many libraries they pull in). Their headers still give every type and
// constant; the functions are called through one table whose entries carry the declared types.
//
// Threads: LoadAv may be called from any thread; the first call loads (others wait for it) and
// every later one returns the same table, which never changes and stays valid for as long as
// this library is loaded (the FFmpeg libraries are never closed).
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
}

#include <string>

namespace dodidada {

// Every libavcodec and libavutil function this library calls.
#define DODIDADA_AVCODEC_FUNCTIONS(F)                                                                  \
    F(avcodec_find_encoder)                                                                            \
    F(avcodec_find_decoder)                                                                            \
    F(avcodec_alloc_context3)                                                                          \
    F(avcodec_free_context)                                                                            \
    F(avcodec_open2)                                                                                   \
    F(avcodec_send_frame)                                                                              \
    F(avcodec_receive_packet)                                                                          \
    F(avcodec_send_packet)                                                                             \
    F(avcodec_receive_frame)                                                                           \
    F(av_packet_alloc)                                                                                 \
    F(av_packet_free)                                                                                  \
    F(av_packet_unref)
#define DODIDADA_AVUTIL_FUNCTIONS(F)                                                                   \
    F(av_frame_alloc)                                                                                  \
    F(av_frame_free)                                                                                   \
    F(av_frame_unref)                                                                                  \
    F(av_strerror)                                                                                     \
    F(av_reduce)                                                                                       \
    F(av_get_pix_fmt_name)

struct AvFunctions {
#define DODIDADA_AV_ENTRY(name) decltype(&::name) name = nullptr;
    DODIDADA_AVCODEC_FUNCTIONS(DODIDADA_AV_ENTRY)
    DODIDADA_AVUTIL_FUNCTIONS(DODIDADA_AV_ENTRY)
#undef DODIDADA_AV_ENTRY
};

// The table, loading both libraries on the first call; nullptr when either cannot be loaded or
// lacks a function, with the reason in problem.
const AvFunctions* LoadAv(std::string& problem);

// The table of a LoadAv that succeeded: whatever holds a libavcodec object made it through it.
const AvFunctions& LoadedAv();

} // namespace dodidada
