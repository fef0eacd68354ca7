// The codec library opens libavcodec only when an H.263 encoder or decoder is first made, so that
// an MJPEG recording never maps it, and a libavcodec that cannot serve fails those codecs in
// their state instead of crashing. Each case runs in a fresh test process of its own: once any
// test has made an H.263 codec, libavcodec stays loaded in that process.
#include "dodidada/dodidada.h"
#include "tests/dodidada/MovingPicture.h"

#include <gtest/gtest.h>

#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

using testing_support::MovingPicture;
using testing_support::Picture420;

namespace {

constexpr int kWidth = 176;
constexpr int kHeight = 144;
constexpr int kFrameTime = 66667; // microseconds

bool AvcodecMapped()
{
    return dl_iterate_phdr(
               [](dl_phdr_info* info, size_t, void*) {
                   return info->dlpi_name && std::string(info->dlpi_name).find("/libavcodec.so") != std::string::npos
                              ? 1
                              : 0;
               },
               nullptr) != 0;
}

// The checks of one case, run in the re-executed test process; the first failed one is printed.
class Checks {
public:
    void Expect(bool holds, const std::string& what)
    {
        if (!holds && !failure) {
            failure = what;
        }
    }
    [[noreturn]] void Exit() const
    {
        if (failure) {
            std::fprintf(stderr, "failed: %s\n", failure->c_str());
        }
        std::exit(failure ? 1 : 0);
    }

private:
    std::optional<std::string> failure;
};

int EncodeOne(const VideoAPI& api, int codec, std::string& state)
{
    VideoEncoderHandle encoder = api.Encoder.New(kWidth, kHeight, kFrameTime, codec, 1'000'000, 0, "AUTO", "AUTO");
    if (!encoder) {
        state = "no encoder";
        return 0;
    }
    const Picture420 picture = MovingPicture(kWidth, kHeight, 0);
    const int size = api.Encoder.Encode(encoder, picture.Y(), picture.Cb(), picture.Cr());
    state = api.Encoder.GetState(encoder);
    api.Encoder.Release(encoder);
    return size;
}

// Sets an environment variable for the re-executed test process, and puts it back after.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name(name)
    {
        if (const char* old = std::getenv(name)) {
            previous = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() { previous ? ::setenv(name, previous->c_str(), 1) : ::unsetenv(name); }

private:
    const char* name;
    std::optional<std::string> previous;
};

// MJPEG leaves libavcodec unloaded; the first H.263 encoder loads it and works.
[[noreturn]] void MjpegThenH263()
{
    Checks checks;
    checks.Expect(!AvcodecMapped(), "libavcodec not mapped by the test program itself");
    VideoAPI api{};
    VideoAPIHandle handle;
    checks.Expect(GetVideoAPI(&api, &handle), "codec library loaded");
    checks.Expect(!AvcodecMapped(), "libavcodec not mapped by loading the codec library");
    std::string state;
    checks.Expect(EncodeOne(api, VideoAPI::MJPEG, state) > 0 && state.empty(), "MJPEG frame: " + state);
    checks.Expect(!AvcodecMapped(), "libavcodec not mapped after MJPEG");
    checks.Expect(EncodeOne(api, VideoAPI::H263, state) > 0 && state.empty(), "H.263 frame: " + state);
    checks.Expect(AvcodecMapped(), "libavcodec mapped after H.263");
    checks.Exit();
}

// With a libavcodec that lacks its functions, H.263 codecs fail in their state, again on a
// second try, and MJPEG still works.
[[noreturn]] void H263WithoutFunctions()
{
    Checks checks;
    VideoAPI api{};
    VideoAPIHandle handle;
    checks.Expect(GetVideoAPI(&api, &handle), "codec library loaded");
    std::string state;
    for (int attempt = 0; attempt < 2; ++attempt) {
        checks.Expect(EncodeOne(api, VideoAPI::H263, state) == 0 && state.find("lacks") != std::string::npos,
                      "H.263 encoder state names the missing function: " + state);
    }
    VideoDecoderHandle decoder = api.Decoder.New(kWidth, kHeight, kFrameTime, VideoAPI::H263, "AUTO", "AUTO");
    checks.Expect(decoder != nullptr, "decoder handle");
    if (decoder) {
        const std::string decoderState = api.Decoder.GetState(decoder);
        checks.Expect(decoderState.find("libavcodec.so.") != std::string::npos,
                      "decoder state names libavcodec: " + decoderState);
        const uint8_t frame[16] = {};
        checks.Expect(api.Decoder.Decode(decoder, frame, sizeof frame) == 0, "decoding fails");
        checks.Expect(api.Decoder.GetFormat(decoder) == -1 && !api.Decoder.GetData(decoder, 0), "no picture");
        api.Decoder.Release(decoder);
    }
    checks.Expect(EncodeOne(api, VideoAPI::MJPEG, state) > 0 && state.empty(), "MJPEG still encodes: " + state);
    checks.Exit();
}

} // namespace

TEST(AvcodecLoadingDeathTest, MjpegLeavesItUnloadedAndTheFirstH263CodecLoadsIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process that runs only this test
    EXPECT_EXIT(MjpegThenH263(), testing::ExitedWithCode(0), "");
}

TEST(AvcodecLoadingDeathTest, ALibavcodecLackingFunctionsFailsH263CodecsInTheirStateOnly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ScopedEnvironment path("LD_LIBRARY_PATH", BUILD_BIN_DIR "/empty-avcodec");
    EXPECT_EXIT(H263WithoutFunctions(), testing::ExitedWithCode(0), "");
}
