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
    HRESULT AddSource(const std::string& source, bool useCamera);
    HRESULT ConnectThroughGrabber();

    ComPtr<IGraphBuilder> graphBuilder;
    ComPtr<ICaptureGraphBuilder2> capture;
    ComPtr<IMediaControl> mediaControl;
    ComPtr<IMediaEventEx> mediaEvent;
    ComPtr<ISampleGrabberControl> sampleGrabber;
    ComPtr<IBaseFilter> sourceFilter; // held while building only
    ComPtr<IBaseFilter> outputFilter; // held while building only
    bool running = false;
};
