// Building, running and taking down the recording graph.
#include "graph/RecordingGraph.h"

#include "media/framework/MediaType.h"
#include "media/framework/ObjectFactory.h"
#include "media/framework/Uuids.h"
#include "graph/CameraHelper.h"
#include "graph/FirstStartFormat.h"
#include "foundation/Config.h"
#include "recording/FileCapturer.h"
#include "graph/GraphCleaner.h"
#include "graph/diagnostics/DumpGraph.h"
#include "foundation/Log.h"
#include "foundation/Report.h"
#include "foundation/Util.h"

#include <algorithm>

// This is a case-sensitive substring test anywhere in the name: "clip.AVI" gives false,
// "a.avi.mp4" gives true.
bool IsForeignVideoFile(const std::string& source)
{
    return source.find(".avi") != std::string::npos || source.find(".wmv") != std::string::npos;
}

void LogMovieStart(const std::string& source, bool useCamera)
{
    Log::Write(Log::Info, "Starting movie playback");
    if (useCamera) {
        Log::Write(Log::Info, "Using camera as video source");
    } else {
        Log::Writef(Log::Info, "Using file: '%s'", source.c_str());
    }
    Log::Write(Log::Info, "Building render graph");
}

HRESULT CreateGraphBuilder(ComPtr<IGraphBuilder>& graphBuilder)
{
    Log::Write(Log::Info, "Creating graph builder");
    if (!REPORT_HR_COMPILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                             reinterpret_cast<void**>(&graphBuilder)),
                            "CoCreateInstance( CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, "
                            "(void**)&graphBuilder )",
                            "CoCreateInstance( CLSID_FilterGraph, 0, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, "
                            "(void**)&graphBuilder )")) {
        // Returns the result recorded by the report that failed.
        return Report::LastResult();
    }
    return S_OK;
}

namespace {

// Building state of one chain: the filters this function holds until the graph has them.
struct ChainBuild {
    // The parts refer to the caller's interface pointers, so whatever is created here ends up in
    // them and outlives this struct.
    const RecordingChainParts& parts;
    // Released when the build ends; by then the graph holds its own references to each filter it
    // was given.
    ComPtr<IBaseFilter> sourceFilter;
    ComPtr<IBaseFilter> outputFilter;
};

HRESULT CreateCapturer(ChainBuild& build, const std::string& outputFileName)
{
    Log::Writef(Log::Info, "Creating and adding capturer to file: '%s'", outputFileName.c_str());
    ComPtr<IFileSinkFilter> capturer;
    if (!REPORT_HR_COMPILED(CoCreateInstance(CLSID_FileCapturer, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSinkFilter,
                                             reinterpret_cast<void**>(&capturer)),
                            "CoCreateInstance( CLSID_FileCapturer, NULL, CLSCTX_INPROC_SERVER, IID_IFileSinkFilter, "
                            "(void**)&capturer )",
                            "CoCreateInstance( CLSID_FileCapturer, 0, CLSCTX_INPROC_SERVER, IID_IFileSinkFilter, "
                            "(void**)&capturer )") ||
        !REPORT_HR_COMPILED(capturer->SetFileName(Util::AnsiToUnicode(outputFileName).c_str(), nullptr),
                            "capturer->SetFileName( Util::AnsiToUnicode( outputFileName ).c_str(), NULL )",
                            "capturer->SetFileName( Util::AnsiToUnicode( outputFileName ).c_str(), 0 )") ||
        !REPORT_HR_TEXT(capturer.As(IID_IBaseFilter, build.outputFilter),
                        "capturer->QueryInterface( IID_IBaseFilter, (void**)&outputFilter )") ||
        !REPORT_HR_COMPILED(build.parts.graphBuilder->AddFilter(build.outputFilter.Get(), L"Output"),
                            "graphBuilder->AddFilter( outputFilter, TEXT( \"Output\" ) )",
                            "graphBuilder->AddFilter( outputFilter, L\"Output\" )")) {
        // Steps stop at the first failure, so outputFilter may be set without having been added to
        // the graph.
        return Report::LastResult();
    }
    return S_OK;
}

// The grabber turns camera pictures; its accepted type names the preview format until the
// connection narrows it.
HRESULT CreateGrabber(ChainBuild& build, bool useCamera, SAMPLECALLBACK preview)
{
    // A reference into the caller's parts, so the created grabber is kept by the caller.
    ComPtr<ISampleGrabberControl>& sampleGrabber = build.parts.sampleGrabber;
    Log::Write(Log::Info, "Creating sample grabber");
    if (!REPORT_HR_COMPILED(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_ISampleGrabberControl, reinterpret_cast<void**>(&sampleGrabber)),
                            "CoCreateInstance( CLSID_SampleGrabber, NULL, CLSCTX_INPROC_SERVER, "
                            "IID_ISampleGrabberControl, (void**)&sampleGrabber )",
                            "CoCreateInstance( CLSID_SampleGrabber, 0, CLSCTX_INPROC_SERVER, "
                            "IID_ISampleGrabberControl, (void**)&sampleGrabber )")) {
        return Report::LastResult();
    }
    Log::Write(Log::Info, "Setupping sample grabber");
    // RGB565 video with a VideoInfo format is the preview format the grabber starts out accepting.
    CMediaType previewType(MEDIATYPE_Video);
    previewType.SetSubtype(&MEDIASUBTYPE_RGB565);
    previewType.SetFormatType(&FORMAT_VideoInfo);
    // Only camera pictures are turned.
    REPORT_HR_TEXT(sampleGrabber->SetAutorotation(useCamera), "sampleGrabber->SetAutorotation( useCamera )");
    if (!REPORT_HR_TEXT(sampleGrabber->SetAcceptedMediaType(&previewType, false),
                        "sampleGrabber->SetAcceptedMediaType( &mediaType, false )")) {
        return Report::LastResult();
    }
    // A null preview leaves the callback unset; Build passes null.
    if (preview && !REPORT_HR_TEXT(sampleGrabber->SetCallback(preview), "sampleGrabber->SetCallback( &GrabberCallback )")) {
        return Report::LastResult();
    }
    return S_OK;
}

HRESULT AddSource(ChainBuild& build, const std::string& source, bool useCamera)
{
    IGraphBuilder* graphBuilder = build.parts.graphBuilder.Get();
    if (useCamera) {
        Log::Write(Log::Info, "Adding video capture filter into graph");
        if (!REPORT_HR_TEXT(OpenCamera(&build.sourceFilter), "OpenCamera( &sourceFilter )") ||
            !REPORT_HR_COMPILED(graphBuilder->AddFilter(build.sourceFilter.Get(), L"Source"),
                                "graphBuilder->AddFilter( sourceFilter, TEXT( \"Source\" ) )",
                                "graphBuilder->AddFilter( sourceFilter, L\"Source\" )")) {
            return Report::LastResult();
        }
        Log::Write(Log::Info, "Video capture filter created and added");
        // Does nothing once a camera format is stored; otherwise it picks a format and sets it on
        // the capture pin itself.
        ApplyFirstStartFormat(build.parts.capture.Get(), build.sourceFilter.Get(), true);
        const std::string format = Config::Value("USR/Application/Camera.format", "");
        if (!format.empty()) {
            // When a capability's text matches, this also sets it as the capture pin's format; the
            // returned list is used for the check below.
            const std::vector<std::string> offered =
                GetCameraSettingsImpl(build.parts.capture.Get(), build.sourceFilter.Get(), format);
            // An empty list means the formats could not be read, so no warning is given.
            // Otherwise, for example, a stored "1280 x 720 @ 25" that the camera lacks is reported
            // along with the first offered format, and the camera keeps its default.
            if (!offered.empty() && std::find(offered.begin(), offered.end(), format) == offered.end()) {
                const std::string problem = "config.xml: Application/Camera format=\"" + format +
                                            "\" is not a format the camera offers (such as \"" + offered.front() +
                                            "\"); the camera's default format is used";
                Log::Write(Log::Warning, problem);
                Config::ReportProblem(problem);
            }
        }
        return S_OK;
    }
    Log::Write(Log::Info, "Creating and adding file source filter into graph");
    // The graph builder chooses a source filter for the file and adds it under the name "Source".
    if (!REPORT_HR_COMPILED(graphBuilder->AddSourceFilter(Util::AnsiToUnicode(source).c_str(), L"Source",
                                                          &build.sourceFilter),
                            "graphBuilder->AddSourceFilter( Util::AnsiToUnicode( inputFileName ).c_str(), "
                            "TEXT( \"Source\" ), &sourceFilter )",
                            "graphBuilder->AddSourceFilter( Util::AnsiToUnicode( inputFileName ).c_str(), "
                            "L\"Source\", &sourceFilter )")) {
        return Report::LastResult();
    }
    Log::Write(Log::Info, "File source created and added");
    return S_OK;
}

} // namespace

// Takes whichever pin the enumerator yields first, with no direction check; source only selects
// the report text.
HRESULT FirstPinOf(IBaseFilter* filter, bool source, ComPtr<IPin>& pin)
{
    ComPtr<IEnumPins> pins;
    ULONG fetched = 0;
    if (!REPORT_HR_TEXT(filter->EnumPins(&pins), source ? "sourceFilter->EnumPins( &outPinsEnum )"
                                                        : "outputFilter->EnumPins( &inPinsEnum )") ||
        !REPORT_HR_TEXT(pins->Next(1, &pin, &fetched), source ? "outPinsEnum->Next( 1, outPins, &outPinsCount )"
                                                              : "inPinsEnum->Next( 1, inPins, &inPinsCount )")) {
        return Report::LastResult();
    }
    // No pin fetched, as with a filter that has no pins, gives VFW_E_NOT_CONNECTED.
    return fetched == 1 && pin ? S_OK : VFW_E_NOT_CONNECTED;
}

namespace {

// A connection straight from source to output finds the type both ends accept (converters
// inserted as needed); it is taken apart again and the grabber put in with exactly that type.
HRESULT ConnectThroughGrabber(ChainBuild& build)
{
    IGraphBuilder* graphBuilder = build.parts.graphBuilder.Get();
    ISampleGrabberControl* sampleGrabber = build.parts.sampleGrabber.Get();
    Log::Write(Log::Info, "Connecting source to output (for media type detection only)");
    ComPtr<IPin> outPin;
    ComPtr<IPin> inPin;
    if (const HRESULT hr = FirstPinOf(build.sourceFilter.Get(), true, outPin); FAILED(hr)) {
        return hr;
    }
    if (const HRESULT hr = FirstPinOf(build.outputFilter.Get(), false, inPin); FAILED(hr)) {
        return hr;
    }
    CMediaType connectionType;
    {
        AM_MEDIA_TYPE connected{};
        // Connect may insert converters in between; they exist only to learn the final type.
        if (!REPORT_HR_TEXT(graphBuilder->Connect(outPin.Get(), inPin.Get()),
                            "graphBuilder->Connect( outPins[0], inPins[0] )") ||
            !REPORT_HR_TEXT(inPin->ConnectionMediaType(&connected),
                            "inPins[0]->ConnectionMediaType( &connectionType )")) {
            return Report::LastResult();
        }
        // Copied into a CMediaType first, so freeing the returned format block leaves
        // connectionType intact.
        connectionType = connected;
        FreeMediaType(connected);
    }
    Log::Write(Log::Info, "Removing automatically added filters and connections");
    // Disconnects the trial chain and removes the converters it inserted; source and output stay
    // in the graph.
    CleanGraph(inPin.Get(), build.sourceFilter.Get(), graphBuilder);

    Log::Write(Log::Info, "Adding sample grabber into graph");
    ComPtr<IBaseFilter> grabberFilter;
    // Receives the preview type, so it can be restored after the real connection.
    AM_MEDIA_TYPE saved{};
    if (!REPORT_HR_TEXT(build.parts.sampleGrabber.As(IID_IBaseFilter, grabberFilter),
                        "sampleGrabber->QueryInterface( IID_IBaseFilter, (void**)&grabberFilter )") ||
        !REPORT_HR_COMPILED(graphBuilder->AddFilter(grabberFilter.Get(), L"Grabber"),
                            "graphBuilder->AddFilter( grabberFilter, TEXT( \"Grabber\" ) )",
                            "graphBuilder->AddFilter( grabberFilter, L\"Grabber\" )") ||
        !REPORT_HR_TEXT(sampleGrabber->GetAcceptedMediaType(&saved),
                        "sampleGrabber->GetAcceptedMediaType( &grabberMediaType )")) {
        return Report::LastResult();
    }
    HRESULT result = S_OK;
    // While the real connection is built, the grabber accepts only the type the trial connection
    // ended with.
    if (!REPORT_HR_TEXT(sampleGrabber->SetAcceptedMediaType(&connectionType, false),
                        "sampleGrabber->SetAcceptedMediaType( &connectionType, false )")) {
        result = Report::LastResult();
    } else {
        Log::Write(Log::Info, "Connecting source to output through grabber");
        // Builds the capture pin's chain from source through the grabber to the output, inserting
        // converters where needed.
        if (!REPORT_HR_TEXT(build.parts.capture->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video,
                                                              build.sourceFilter.Get(), grabberFilter.Get(),
                                                              build.outputFilter.Get()),
                            "capture->RenderStream( &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, sourceFilter, "
                            "grabberFilter, outputFilter )")) {
            result = Report::LastResult();
        }
        // From here on the accepted type only names the preview format.
        if (!REPORT_HR_TEXT(sampleGrabber->SetAcceptedMediaType(&saved, false),
                            "sampleGrabber->SetAcceptedMediaType( &grabberMediaType, false )") &&
            SUCCEEDED(result)) {
            result = Report::LastResult();
        }
    }
    // Reached whenever saved was filled; on the earlier return saved is either zeroed or was never
    // filled.
    FreeMediaType(saved);
    return result;
}

} // namespace

HRESULT BuildRecordingChain(const std::string& source, const std::string& outputPattern, SAMPLECALLBACK preview,
                            const RecordingChainParts& parts)
{
    // Any other source name is treated as a file path.
    const bool useCamera = source == kCameraSource;
    if (const HRESULT hr = CreateGraphBuilder(parts.graphBuilder); FAILED(hr)) {
        return hr;
    }
    Log::Write(Log::Info, "Creating capture graph builder");
    // The capture graph builder must be attached to this graph with SetFiltergraph before it can
    // find interfaces or render streams in it.
    if (!REPORT_HR_COMPILED(CoCreateInstance(CLSID_CaptureGraphBuilder, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&parts.capture)),
                            "CoCreateInstance( CLSID_CaptureGraphBuilder, NULL, CLSCTX_INPROC_SERVER, "
                            "IID_ICaptureGraphBuilder2, (void**)&capture )",
                            "CoCreateInstance( CLSID_CaptureGraphBuilder, 0, CLSCTX_INPROC_SERVER, "
                            "IID_ICaptureGraphBuilder2, (void**)&capture )") ||
        !REPORT_HR_TEXT(parts.capture->SetFiltergraph(parts.graphBuilder.Get()),
                        "capture->SetFiltergraph( graphBuilder )")) {
        return Report::LastResult();
    }
    // The steps run in order: capturer, grabber, source, then connection. Each runs only if all
    // before it succeeded.
    ChainBuild build{parts, nullptr, nullptr};
    HRESULT hr = CreateCapturer(build, outputPattern);
    if (SUCCEEDED(hr)) {
        hr = CreateGrabber(build, useCamera, preview);
    }
    if (SUCCEEDED(hr)) {
        hr = AddSource(build, source, useCamera);
    }
    if (SUCCEEDED(hr)) {
        hr = ConnectThroughGrabber(build);
    }
    // Only logs here; the build's own references are dropped on return.
    if (SUCCEEDED(hr)) {
        // The graph holds its own references to the filters.
        Log::Write(Log::Info, "Freeing unneeded handlers");
    }
    // On failure, whatever was already created stays in the caller's parts and is released by its
    // owner.
    return hr;
}

RecordingGraph::~RecordingGraph()
{
    // Stop comes first, so streaming threads have left the filters before any interface is
    // released.
    Stop();
    // The graph goes last: the interfaces into it are dropped first.
    mediaEvent.Reset();
    mediaControl.Reset();
    sampleGrabber.Reset();
    capture.Reset();
    graphBuilder.Reset();
}

HRESULT RecordingGraph::Build(const std::string& source, const std::string& outputPattern)
{
    LogMovieStart(source, source == "CAM");
    // No screen here, so no preview callback.
    if (const HRESULT hr = BuildRecordingChain(source, outputPattern, nullptr, {graphBuilder, capture, sampleGrabber});
        FAILED(hr)) {
        return hr;
    }
    Log::Write(Log::Info, "Quering interfaces");
    // Both interfaces come from the graph builder; Run and WaitForEvent return early while they
    // are null.
    if (!REPORT_HR_TEXT(graphBuilder.As(IID_IMediaEventEx, mediaEvent),
                        "graphBuilder->QueryInterface( IID_IMediaEventEx, (void **)&mediaEvent )") ||
        !REPORT_HR_TEXT(graphBuilder.As(IID_IMediaControl, mediaControl),
                        "graphBuilder->QueryInterface( IID_IMediaControl, (void **)&mediaControl )")) {
        return Report::LastResult();
    }
    Log::Write(Log::Info, "Dumping graph");
    TestDumpGraph(graphBuilder.Get());
    return S_OK;
}

HRESULT RecordingGraph::Run()
{
    // Before a successful Build there is nothing to run.
    if (!mediaControl) {
        return E_POINTER;
    }
    if (!REPORT_HR_TEXT(mediaControl->Run(), "mediaControl->Run()")) {
        return Report::LastResult();
    }
    // Set only after Run succeeds, so Stop calls mediaControl->Stop only on a graph that was
    // started.
    running = true;
    return S_OK;
}

void RecordingGraph::Stop()
{
    if (running && mediaControl) {
        // Returns when every streaming thread has left the filters; the capturer closes its file.
        REPORT_HR_TEXT(mediaControl->Stop(), "mediaControl->Stop()");
    }
    // Cleared even when stopping fails, so a second Stop does not try again.
    running = false;
}

bool RecordingGraph::WaitForEvent(long timeoutMs, long& code, HRESULT& result)
{
    if (!mediaEvent) {
        return false;
    }
    LONG eventCode = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    // A timeout or any other result that is not S_OK returns false and leaves code and result
    // untouched.
    if (mediaEvent->GetEvent(&eventCode, &param1, &param2, timeoutMs) != S_OK) {
        return false;
    }
    code = eventCode;
    // For an error abort or a storage failure the first parameter carries the HRESULT; every other
    // event gives S_OK.
    result = eventCode == EC_ERRORABORT || eventCode == EC_CAPTURE_STORAGE_FAILED ? static_cast<HRESULT>(param1) : S_OK;
    // Each event returned by GetEvent must have its parameters freed with FreeEventParams, which
    // is done here once the values have been copied out.
    mediaEvent->FreeEventParams(eventCode, param1, param2);
    return true;
}
