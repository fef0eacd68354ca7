// Building a movie's graph and starting it: the camera or a foreign file through the recording
// chain into capture files, or a recording through the reader into the bitmap sink and the
// video window.
#include "media/framework/ObjectFactory.h"
#include "graph/diagnostics/DumpGraph.h"
#include "movie/Movie.h"
#include "movie/MovieState.h"
#include "recording/DriveSensors.h"
#include "graph/RecordingGraph.h"
#include "foundation/Config.h"
#include "foundation/Log.h"
#include "foundation/Report.h"
#include "foundation/Util.h"
#include "playback/BitmapSink.h"
#include "recording/AutoRotator.h"

#include <cstdlib>

namespace {

// The reader and the bitmap sink, joined; the graph manager exists.
HRESULT BuildPlaybackChain(MovieState& movie, const std::string& name)
{
    ComPtr<IBaseFilter> outputFilter;
    ComPtr<IBaseFilter> sourceFilter;

    Log::Write(Log::Info, "Creating and adding bitmap render");
    ComPtr<IBaseFilter> created;
    ComPtr<CBitmapSink> bitmapOutput;
    if (SUCCEEDED(CoCreateInstance(CLSID_BitmapSink, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&created)))) {
        bitmapOutput = dynamic_cast<CBitmapSink*>(created.Get());
    }
    created.Reset(); // the creation reference
    if (!REPORT_ASSERT_TEXT(bitmapOutput, "bitmapOutput")) {
        return E_FAIL;
    }
    bitmapOutput->SetCallback(&OnBitmapFrame);
    if (!REPORT_HR_TEXT(bitmapOutput->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&outputFilter)),
                        "bitmapOutput->QueryInterface( IID_IBaseFilter, (void**)&outputFilter )")) {
        return Report::LastResult();
    }
    bitmapOutput.Reset();
    if (!REPORT_HR_COMPILED(movie.graphBuilder->AddFilter(outputFilter.Get(), L"Output"),
                            "graphBuilder->AddFilter( outputFilter, TEXT( \"Output\" ) )",
                            "graphBuilder->AddFilter( outputFilter, L\"Output\" )")) {
        return Report::LastResult();
    }

    Log::Write(Log::Info, "Creating video reader");
    if (SUCCEEDED(CoCreateInstance(CLSID_FileReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&created)))) {
        movie.fileReader = dynamic_cast<CFileReader*>(created.Get());
    }
    created.Reset();
    if (!movie.fileReader) {
        Report::Failure("FileReader creation failed", "fileReader");
        return E_FAIL;
    }
    // The reader reports what it cannot play itself.
    movie.fileReader->Load(Util::AnsiToUnicode(name).c_str());
    REPORT_HR_TEXT(movie.fileReader->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&sourceFilter)),
                   "fileReader->QueryInterface( IID_IBaseFilter, (void**)&sourceFilter )");
    Log::Write(Log::Info, "Adding video reader into graph");
    if (!REPORT_HR_COMPILED(movie.graphBuilder->AddFilter(sourceFilter.Get(), L"Source"),
                            "graphBuilder->AddFilter( sourceFilter, TEXT( \"Source\" ) )",
                            "graphBuilder->AddFilter( sourceFilter, L\"Source\" )")) {
        return Report::LastResult();
    }
    Log::Write(Log::Info, "Video reader created and added");

    Log::Write(Log::Info, "Connecting source to output");
    ComPtr<IPin> outPin;
    ComPtr<IPin> inPin;
    if (const HRESULT hr = FirstPinOf(sourceFilter.Get(), true, outPin); FAILED(hr)) {
        return hr;
    }
    if (const HRESULT hr = FirstPinOf(outputFilter.Get(), false, inPin); FAILED(hr)) {
        return hr;
    }
    if (!REPORT_HR_TEXT(movie.graphBuilder->Connect(outPin.Get(), inPin.Get()),
                        "graphBuilder->Connect( outPins[0], inPins[0] )")) {
        return Report::LastResult();
    }
    Log::Write(Log::Info, "Freeing unneeded handlers");
    return S_OK;
}

// Interfaces of the built graph (step after the chain).
HRESULT QueryMovieInterfaces(MovieState& movie)
{
    Log::Write(Log::Info, "Quering interfaces");
    // Every movie hears its graph: the end of a recording, a lost camera, a card that fails.
    if (!REPORT_HR_TEXT(movie.graphBuilder.As(IID_IMediaEventEx, movie.mediaEvent),
                        "graphBuilder->QueryInterface( IID_IMediaEventEx, (void **)&mediaEvent )")) {
        return Report::LastResult();
    }
    if (movie.kind == MovieKind::RecordingPlayback) {
        if (!REPORT_HR_TEXT(movie.fileReader->QueryInterface(IID_IMediaPosition,
                                                             reinterpret_cast<void**>(&movie.mediaPosition)),
                            "fileReader->QueryInterface( IID_IMediaPosition, (void **)&mediaPosition )")) {
            return Report::LastResult();
        }
    }
    if (!REPORT_HR_TEXT(movie.graphBuilder.As(IID_IMediaControl, movie.mediaControl),
                        "graphBuilder->QueryInterface( IID_IMediaControl, (void **)&mediaControl )") ||
        !REPORT_HR_TEXT(movie.graphBuilder.As(IID_IBasicVideo, movie.basicVideo),
                        "graphBuilder->QueryInterface( IID_IBasicVideo, (void**)&basicVideo )")) {
        return Report::LastResult();
    }
    return S_OK;
}

// The picture size of a camera or foreign-file movie as shown (turned with the screen), from the
// type the grabber was connected with: known as soon as the graph is built, with or without a
// preview, so that keys and buttons work from the start.
bool GrabberVideoSize(MovieState& movie, LONG& width, LONG& height)
{
    if (!movie.sampleGrabber) {
        return false;
    }
    AM_MEDIA_TYPE connection{};
    if (FAILED(movie.sampleGrabber->QueryConnectionType(&connection))) {
        return false;
    }
    const VIDEOINFOHEADER* info = VideoInfo(connection);
    const bool known = info && info->bmiHeader.biWidth > 0 && info->bmiHeader.biHeight != 0;
    if (known) {
        width = info->bmiHeader.biWidth;
        height = std::abs(info->bmiHeader.biHeight);
        if (VideoSizeSwapped()) {
            std::swap(width, height);
        }
    }
    FreeMediaType(connection);
    return known;
}

} // namespace

MovieKind MovieKindOf(const std::string& source)
{
    if (source == kCameraSource) {
        return MovieKind::Camera;
    }
    return IsForeignVideoFile(source) ? MovieKind::ForeignFile : MovieKind::RecordingPlayback;
}

HRESULT PlayMovie(const std::string& name)
{
    MovieState& movie = Movie();
    const std::string outputFileName = Config::CapturePattern(Util::GetProgramFolder());
    LogMovieStart(name, movie.kind == MovieKind::Camera);

    HRESULT hr = S_OK;
    movie.impactsSeen = DriveSensors::ImpactCount();
    if (movie.kind == MovieKind::RecordingPlayback) {
        hr = CreateGraphBuilder(movie.graphBuilder);
        if (SUCCEEDED(hr)) {
            hr = BuildPlaybackChain(movie, name);
        }
        movie.drive = DriveOverlay::Open(name); // the speed and position, when the recording has a track
    } else {
        if (movie.kind == MovieKind::Camera) {
            // The speed and position in the stamp, tracks beside the files, impacts: while the
            // camera records, as with `tavrel record`.
            movie.sensors = std::make_unique<DriveSensors>(DriveSensors::ReadSettings());
        }
        const SAMPLECALLBACK preview =
            Config::Value<bool>("USR/Application/Preview.show", true) ? &GrabberCallback : nullptr;
        hr = BuildRecordingChain(name, outputFileName, preview,
                                 {movie.graphBuilder, movie.capture, movie.sampleGrabber});
    }
    if (FAILED(hr)) {
        return hr;
    }
    if (const HRESULT queried = QueryMovieInterfaces(movie); FAILED(queried)) {
        return queried;
    }

    if (movie.mediaEvent) {
        Log::Write(Log::Info, "Configuring media event sink");
        REPORT_HR_COMPILED(movie.mediaEvent->SetNotifyWindow(reinterpret_cast<OAHWND>(movie.mainWindow),
                                                             WM_GRAPHNOTIFY, 0),
                           "mediaEvent->SetNotifyWindow( (OAHWND)mainWindow, WM_GRAPHNOTIFY, 0 )",
                           "mediaEvent->SetNotifyWindow( (OAHWND)mainWindow, 0x0400 + 13, 0 )");
    }

    LONG width = 0;
    LONG height = 0;
    if (FAILED(movie.basicVideo->GetVideoSize(&width, &height)) && !GrabberVideoSize(movie, width, height)) {
        // The size comes with the first picture.
        Log::Write(Log::Warning, "Getting video size... DEFFERED");
    } else {
        movie.videoWidth = width;
        movie.videoHeight = height;
        Log::Writef(Log::Info, "Video size: width = %d, height = %d", static_cast<int>(width), static_cast<int>(height));
    }

    ResizeWindow(true);

    Log::Write(Log::Info, "Showing main window");
    platform::ShowWindow(movie.mainWindow, platform::SW_SHOWNORMAL);
    platform::UpdateWindow(movie.mainWindow);
    platform::SetForegroundWindow(movie.mainWindow);
    platform::SetFocus(movie.mainWindow);

    Log::Write(Log::Info, "Playback started");
    return S_OK;
}

void OpenClip(const std::string& name)
{
    MovieState& movie = Movie();
    platform::SetCursor(platform::Cursor::Wait);
    movie.kind = MovieKindOf(name);
    movie.failure.clear();
    // Read for each movie, so a preview rate changed on the settings page takes effect with the next one.
    movie.previewPeriod.store(Config::Value<int>("USR/Application/Preview.period", kDefaultPreviewPeriod));
    movie.previewCounter.store(0);
    const HRESULT hr = PlayMovie(name);
    if (FAILED(hr)) {
        // The loop ends as soon as it starts; CloseClip releases what was made.
        if (movie.kind == MovieKind::Camera) {
            movie.failure = "No usable camera: recording could not start. Check that the camera is plugged in "
                            "(see log.txt).";
        }
        platform::PostMessage(movie.mainWindow, WM_CLOSEMOVIE, 0, 0);
    }
    movie.timerId = platform::SetTimer(movie.mainWindow, kMemoryTimerId, kMemoryTimerPeriodMs);

    Log::Write(Log::Info, "Dumping graph");
    TestDumpGraph(movie.graphBuilder.Get());

    if (SUCCEEDED(hr) && movie.mediaControl) {
        REPORT_HR_TEXT(movie.mediaControl->Run(), "mediaControl->Run()");
    }
    if (movie.mediaPosition) {
        REFTIME duration = 0;
        movie.mediaPosition->get_Duration(&duration);
        movie.selectionStart = 0;
        movie.selectionEnd = duration;
    }
    platform::SetCursor(platform::Cursor::None);
}
