// A stand-in for the platform's capture filter in the camera access tests: it records the
// driver name its property bag gives, lists scripted capabilities through IAMStreamConfig on a
// capture-category pin, and answers the zoom control when asked to have one.
#pragma once

#include "media/framework/BasePin.h"
#include "media/framework/CaptureInterfaces.h"
#include "media/framework/ObjectFactory.h"

#include <string>
#include <vector>

namespace testing_support {

struct FakeCaptureScript {
    std::vector<CMediaType> capabilities;
    int capsSize = sizeof(VIDEO_STREAM_CONFIG_CAPS); // what GetNumberOfCapabilities answers
    bool hasControls = true;
    bool hasZoom = true;
    LONG zoomMin = 2, zoomMax = 9, zoomStep = 1, zoomDefault = 5;

    // What the filter saw.
    std::wstring driverName;          // "VCapName" read from the bag
    bool loaded = false;
    std::vector<CMediaType> formatsSet;
    LONG zoom = -1, zoomFlags = 0;
};

// The script the next filters made through CLSID_VideoCapture use; tests own it.
extern FakeCaptureScript* fakeCaptureScript;

class CFakeCapture;

class CFakeCapturePin : public CBaseOutputPin, public IAMStreamConfig {
public:
    CFakeCapturePin(CFakeCapture* filter, CCritSec* lock);
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    HRESULT SetFormat(AM_MEDIA_TYPE* type) override;
    HRESULT GetFormat(AM_MEDIA_TYPE** type) override;
    HRESULT GetNumberOfCapabilities(int* count, int* size) override;
    HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES*) override { return S_OK; }

private:
    FakeCaptureScript* script;
};

class CFakeCapture : public CBaseFilter, public IPersistPropertyBag, public IAMCameraControl {
public:
    explicit CFakeCapture(FakeCaptureScript* script);
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT GetClassID(CLSID* clsid) override { return CBaseFilter::GetClassID(clsid); }
    HRESULT Load(IPropertyBag* bag, IErrorLog* errorLog) override;
    HRESULT GetRange(LONG property, LONG* min, LONG* max, LONG* step, LONG* defaultValue, LONG* flags) override;
    HRESULT Set(LONG property, LONG value, LONG flags) override;
    HRESULT Get(LONG property, LONG* value, LONG* flags) override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }

private:
    FakeCaptureScript* script;
    CCritSec lock;
    CFakeCapturePin pin;
};

// Registers the fake for CLSID_VideoCapture while it lives, with the script given.
class FakeCaptureRegistration {
public:
    explicit FakeCaptureRegistration(FakeCaptureScript& script);
    ~FakeCaptureRegistration();
};

// A video capability of width x height at the frame time given (100-ns units).
CMediaType Capability(const GUID& subtype, LONG width, LONG height, REFERENCE_TIME frameTime);

} // namespace testing_support
