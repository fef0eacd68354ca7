// The first start's camera format, bit rate and frame-rate limit.
#include "graph/FirstStartFormat.h"

#include "foundation/Config.h"
#include "foundation/Log.h"
#include "foundation/Util.h"
#include "media/framework/CaptureInterfaces.h"
#include "media/framework/MediaType.h"
#include "recording/FileCapturer.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

int ChooseFirstStartFormat(const std::vector<CameraCapability>& capabilities, const FirstStartLimits& limits)
{
    // Unreadable capabilities stay all zero and fail here, as does any size larger than the limit
    // in either dimension.
    const auto fits = [&limits](const CameraCapability& c) {
        return c.width > 0 && c.height > 0 && c.width <= limits.largestWidth && c.height <= limits.largestHeight;
    };
    // Fast enough first, then the larger picture, then no conversion, then the faster rate; the
    // camera's own order decides the rest.
    const auto rank = [&limits](const CameraCapability& c) {
        // Tuples compare member by member, so speed decides first: with minFps 15, 640 x 480 @ 30
        // beats 1920 x 1080 @ 10, since only the first reaches 15.
        return std::make_tuple(c.fps >= limits.minFps, static_cast<long>(c.width) * c.height, c.direct, c.fps);
    };
    int best = -1;
    for (size_t i = 0; i < capabilities.size(); ++i) {
        // Strict greater-than keeps the earlier index on a tie, so among equal ranks the camera's
        // own order wins.
        if (fits(capabilities[i]) && (best < 0 || rank(capabilities[i]) > rank(capabilities[static_cast<size_t>(best)]))) {
            best = static_cast<int>(i);
        }
    }
    // -1 for an empty list or when nothing fits.
    return best;
}

int FirstStartBitrate(int width, int height, int fps)
{
    const Config::Range* range = Config::RangeOf("SYS/Encoder/Mpeg.bitrate");
    // 3/4 bit per pixel: 1280 x 720 at 30 fps gives 921600 * 30 * 0.75 / 1024 = 20250 kbit/s. An
    // fps of 0 counts as 1, and the result is clamped between the default bit rate and the range's
    // top (65536 when no range is known).
    const double kbps = static_cast<double>(width) * height * std::max(fps, 1) * 0.75 / 1024.0;
    return static_cast<int>(std::clamp(kbps, static_cast<double>(kDefaultBitrateKbps),
                                       static_cast<double>(range ? range->high : 65536)));
}

FirstStartLimits ReadFirstStartLimits()
{
    FirstStartLimits limits;
    const std::string largest = Config::Value("SYS/Application/Camera.firstLargest", "1920 x 1080");
    int w = 0, h = 0;
    // Text that does not parse as two positive numbers keeps the 1920 x 1080 defaults.
    if (std::sscanf(largest.c_str(), "%d x %d", &w, &h) == 2 && w > 0 && h > 0) {
        limits.largestWidth = w;
        limits.largestHeight = h;
    }
    // Held to at least 1 frame per second.
    limits.minFps = std::max(1, Config::Value<int>("SYS/Application/Camera.firstMinFps", limits.minFps));
    return limits;
}

void ApplyFirstStartFormat(ICaptureGraphBuilder2* capture, IBaseFilter* camera, bool log)
{
    Config* config = Config::Find();
    if (!config || !capture || !camera || !Config::Value("USR/Application/Camera.format", "").empty()) {
        return;
    }
    ComPtr<IAMStreamConfig> streamConfig;
    int count = 0, capsSize = 0;
    // The size check ensures each GetStreamCaps call fills exactly one VIDEO_STREAM_CONFIG_CAPS
    // and cannot overrun caps.
    if (FAILED(capture->FindInterface(&PIN_CATEGORY_CAPTURE, nullptr, camera, IID_IAMStreamConfig,
                                      reinterpret_cast<void**>(streamConfig.GetAddressOf()))) ||
        FAILED(streamConfig->GetNumberOfCapabilities(&count, &capsSize)) || capsSize != sizeof(VIDEO_STREAM_CONFIG_CAPS)) {
        return; // the format listing that follows reports why
    }
    std::vector<CameraCapability> capabilities;
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* mt = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps{};
        CameraCapability capability;
        if (SUCCEEDED(streamConfig->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps))) && mt &&
            mt->formattype == FORMAT_VideoInfo && mt->cbFormat >= sizeof(VIDEOINFOHEADER) && mt->pbFormat) {
            const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
            capability = {static_cast<int>(info->bmiHeader.biWidth), static_cast<int>(info->bmiHeader.biHeight),
                          info->AvgTimePerFrame > 0 ? static_cast<int>(kUnitsPerSecond / info->AvgTimePerFrame) : 0,
                          CapturerTakesDirectly(mt->subtype)};
        }
        // Pushed even when unreadable so that list indexes stay equal to GetStreamCaps indexes;
        // the zero-sized entry is rejected by fits.
        capabilities.push_back(capability);
        if (mt) {
            DeleteMediaType(mt);
        }
    }
    const FirstStartLimits limits = ReadFirstStartLimits();
    const int chosen = ChooseFirstStartFormat(capabilities, limits);
    if (chosen < 0) {
        return;
    }
    AM_MEDIA_TYPE* mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    // The chosen type is fetched again because the first pass freed each media type right after
    // reading it.
    if (FAILED(streamConfig->GetStreamCaps(chosen, &mt, reinterpret_cast<BYTE*>(&caps))) || !mt) {
        return;
    }
    const HRESULT set = streamConfig->SetFormat(mt);
    // The subtype name is read before the media type is freed.
    const std::string subtype = GuidName(mt->subtype);
    DeleteMediaType(mt);
    if (FAILED(set)) {
        return;
    }
    const CameraCapability& c = capabilities[static_cast<size_t>(chosen)];
    const std::string text = Util::Format("%d x %d @ %d", c.width, c.height, c.fps);
    const std::string chosenMount = kChosenMount;
    // The mount is created on first use only, so later values overwrite attributes instead of
    // adding another tree.
    if (!config->FindNode(chosenMount)) {
        config->MountXml(chosenMount, "<Config/>");
    }
    config->SetAttribute(chosenMount + "/Application/Camera", "format", text);
    config->SetAttribute(chosenMount + "/Encoder/Mpeg", "bitrate", FirstStartBitrate(c.width, c.height, c.fps));
    config->SetAttribute(chosenMount + "/Encoder/Mpeg", "maxFps", std::max(c.fps, 1));
    // A bit rate or limit config.xml names stays.
    const int bitrate = RecordingSetting("Encoder/Mpeg.bitrate", kDefaultBitrateKbps);
    const int maxFps = RecordingSetting("Encoder/Mpeg.maxFps", kDefaultMaxFps);
    if (!log) {
        return;
    }
    Log::Writef(Log::Info,
                "No camera format stored: recording %s (%s), the largest up to %d x %d at %d frames per second or "
                "more; bitrate %d kbit/s, frame-rate limit %d",
                text.c_str(), subtype.c_str(), limits.largestWidth, limits.largestHeight, limits.minFps, bitrate, maxFps);
}
