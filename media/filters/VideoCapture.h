// The platform's video capture filter (CLSID_VideoCapture): one capture-category output pin
// fed by a camera. The property bag's "VCapName" names the camera: a Video4Linux2 device found
// by the device search, or, when it names none (the name stays "CAM*" when the machine has no
// camera) or TAVREL_CAMERA=test is set, the built-in test-pattern camera. The pin answers
// IAMStreamConfig (capabilities and the chosen format), the filter IAMCameraControl (zoom).
// A camera that disappears while streaming ends the stream with EC_ERRORABORT.
//
// Threads: the graph's (user-interface) thread loads, configures, connects and changes state
// under the filter lock m_cStateLock; `camera` is replaced only while the filter is stopped.
// The pin's worker thread reads frames from `camera` without the filter lock, between Active
// and Inactive; Inactive aborts a waiting read before it joins the worker. Zoom may be set
// while streaming: both cameras take it from another thread.
#pragma once

#include "media/filters/CameraBackend.h"
#include "media/framework/CaptureInterfaces.h"
#include "media/framework/ObjectFactory.h"
#include "media/framework/Source.h"

#include <memory>
#include <string>

class CVideoCapture;

constexpr HRESULT E_PROP_ID_UNSUPPORTED = MakeResult(0x80070490u);

class CVideoCaptureStream : public CSourceStream, public IAMStreamConfig {
public:
    CVideoCaptureStream(HRESULT* result, CVideoCapture* filter);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IAMStreamConfig
    HRESULT SetFormat(AM_MEDIA_TYPE* type) override;
    HRESULT GetFormat(AM_MEDIA_TYPE** type) override;
    HRESULT GetNumberOfCapabilities(int* count, int* size) override;
    HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

    // The camera's current format first, then its others; only the chosen one after SetFormat.
    HRESULT GetMediaType(int position, CMediaType* type) override;
    // The connection's type becomes the camera's format.
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

protected:
    // Reads and delivers frames until a stop. A lost camera, or a sample that downstream does
    // not take (outside a stop), ends the stream: EC_ERRORABORT with the result, then the end of
    // the stream.
    HRESULT DoBufferProcessingLoop() override;

private:
    CVideoCapture* capture;
    bool formatChosen = false; // SetFormat picked the one format the pin offers; filter lock
};

class CVideoCapture : public CSource, public IPersistPropertyBag, public IAMCameraControl {
public:
    CVideoCapture(IUnknown* outer, HRESULT* result);
    ~CVideoCapture() override;
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IPersist, IPersistPropertyBag
    HRESULT GetClassID(CLSID* clsid) override { return CSource::GetClassID(clsid); }
    HRESULT Load(IPropertyBag* bag, IErrorLog* errorLog) override;

    // IAMCameraControl: zoom only.
    HRESULT GetRange(LONG property, LONG* min, LONG* max, LONG* step, LONG* defaultValue, LONG* flags) override;
    HRESULT Set(LONG property, LONG value, LONG flags) override;
    HRESULT Get(LONG property, LONG* value, LONG* flags) override;

    // The camera in use, chosen on first need when no property bag was loaded; null when the
    // named camera cannot be used.
    media::CameraBackend* Camera();

private:
    friend class CVideoCaptureStream;
    // Picks and opens the camera for a "VCapName" value; logs which one.
    HRESULT SelectCamera(const std::string& name);

    std::unique_ptr<media::CameraBackend> camera;
    bool selected = false; // a camera was chosen (even when it could not be opened)
    CVideoCaptureStream* stream; // owned by CSource
};

// Chooses the camera for a capture filter: the test-pattern camera when TAVREL_CAMERA is "test";
// else the Video4Linux2 device, or null when name matches no device present or it cannot be
// opened (the filter then connects to nothing). "CAM*" and the empty name mean the first camera
// present.
std::unique_ptr<media::CameraBackend> OpenCameraBackend(const std::string& name);
