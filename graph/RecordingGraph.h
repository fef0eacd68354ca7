// The recording movie without a screen: the camera (or a foreign ".avi"/".wmv" file) feeding the
// sample grabber, which turns the pictures, feeding the file capturer, which writes the capture
// files. The graph is built in the movie's order: a detection connection from source to
// capturer finds the type both accept, it is taken apart again, and the grabber is put in
// between with its input narrowed to exactly that type.
//
// Threads: Build, Run, Stop, WaitForEvent and destruction run on one thread (the command's main
// thread); the graph's streaming threads start at Run and have all left the filters when Stop
// returns. No lock is taken here.
#pragma once

#include "media/framework/Interfaces.h"
#include "media/framework/Unknown.h"
#include "recording/SampleGrabber.h"

#include <string>

// The camera's source name; any other source is a file.
constexpr char kCameraSource[] = "CAM";
// A foreign video file, recorded like the camera: a name that holds ".avi" or ".wmv".
bool IsForeignVideoFile(const std::string& source);

// The first log lines of every movie: what it plays and that the graph is being built.
void LogMovieStart(const std::string& source, bool useCamera);

// Creates the filter graph manager into graphBuilder (reported on failure).
HRESULT CreateGraphBuilder(ComPtr<IGraphBuilder>& graphBuilder);

// Where the recording chain puts what it makes. A failure leaves whatever was made in them, for
// their owner to release after stopping nothing (no thread runs before Run).
struct RecordingChainParts {
    ComPtr<IGraphBuilder>& graphBuilder;
    ComPtr<ICaptureGraphBuilder2>& capture;
    ComPtr<ISampleGrabberControl>& sampleGrabber;
};

// The recording chain of the camera ("CAM") or of a foreign video file, from the graph manager
// to the source joined to the capturer through the grabber: capturer "Output" writing
// outputPattern, grabber "Grabber" (turning camera pictures; its accepted type names the RGB565
// preview format again at the end), source "Source". The grabber gets preview as its callback
// when it is not null. S_OK, or the result of the step that failed (reported).
HRESULT BuildRecordingChain(const std::string& source, const std::string& outputPattern, SAMPLECALLBACK preview,
                            const RecordingChainParts& parts);

// The first pin of filter's enumeration; source says whether it is the source's output pin
// (reported as outPins) or the output's input pin (inPins).
HRESULT FirstPinOf(IBaseFilter* filter, bool source, ComPtr<IPin>& pin);

class RecordingGraph {
public:
    RecordingGraph() = default;
    ~RecordingGraph(); // stops the graph before anything is released
    RecordingGraph(const RecordingGraph&) = delete;
    RecordingGraph& operator=(const RecordingGraph&) = delete;

    // "CAM" for the camera, otherwise a video file; outputPattern is the capture file name
    // pattern with its twelve fields. S_OK, or the result of the step that failed (reported).
    HRESULT Build(const std::string& source, const std::string& outputPattern);
    HRESULT Run();
    void Stop();

    // Waits up to timeoutMs for a graph event: EC_COMPLETE (a file source ended), EC_ERRORABORT
    // (the camera was lost; result holds its code), EC_CAPTURE_STORAGE_FAILED (capture files
    // cannot be written; result holds the code) and EC_CAPTURE_STORAGE_RESUMED. False when none came.
    bool WaitForEvent(long timeoutMs, long& code, HRESULT& result);

private:
    ComPtr<IGraphBuilder> graphBuilder;
    ComPtr<ICaptureGraphBuilder2> capture;
    ComPtr<IMediaControl> mediaControl;
    ComPtr<IMediaEventEx> mediaEvent;
    ComPtr<ISampleGrabberControl> sampleGrabber;
    bool running = false;
};
