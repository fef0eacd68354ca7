// The fake capture filter.
#include "FakeCaptureFilter.h"

namespace testing_support {

// Set by FakeCaptureRegistration; each filter and pin copies it when it is created, so it must be
// set before any filter is made.
FakeCaptureScript* fakeCaptureScript = nullptr;

// Builds a video media type with a VIDEOINFOHEADER block holding the size, a 16-bit depth and the
// frame time; a negative height is kept as given.
CMediaType Capability(const GUID& subtype, LONG width, LONG height, REFERENCE_TIME frameTime)
{
    CMediaType type(MEDIATYPE_Video);
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_VideoInfo);
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    info->AvgTimePerFrame = frameTime;
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;
    info->bmiHeader.biBitCount = 16;
    return type;
}

// The pin takes the script pointer at construction, so it shares the script with its filter.
CFakeCapturePin::CFakeCapturePin(CFakeCapture* filter, CCritSec* lock)
    : CBaseOutputPin("Fake capture pin", filter, lock, nullptr, L"Capture"), script(fakeCaptureScript)
{
    SetCategory(PIN_CATEGORY_CAPTURE);
}

// Only the pin answers for IAMStreamConfig; any other interface goes to the base output pin.
HRESULT CFakeCapturePin::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IAMStreamConfig) {
        return GetInterface(static_cast<IAMStreamConfig*>(this), object);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
}

HRESULT CFakeCapturePin::SetFormat(AM_MEDIA_TYPE* type)
{
    // Each format set is recorded as a copy, so tests can count and inspect what was chosen.
    script->formatsSet.emplace_back(*type);
    return S_OK;
}

HRESULT CFakeCapturePin::GetFormat(AM_MEDIA_TYPE**) { return E_NOTIMPL; }

HRESULT CFakeCapturePin::GetNumberOfCapabilities(int* count, int* size)
{
    *count = static_cast<int>(script->capabilities.size());
    *size = script->capsSize;
    return S_OK;
}

HRESULT CFakeCapturePin::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps)
{
    // Indexes outside the list are refused with E_INVALIDARG.
    if (index < 0 || index >= static_cast<int>(script->capabilities.size())) {
        return E_INVALIDARG;
    }
    *type = CreateMediaType(&script->capabilities[index]);
    *reinterpret_cast<VIDEO_STREAM_CONFIG_CAPS*>(caps) = VIDEO_STREAM_CONFIG_CAPS{};
    return S_OK;
}

CFakeCapture::CFakeCapture(FakeCaptureScript* s)
    : CBaseFilter("Fake capture", nullptr, &lock, CLSID_VideoCapture), script(s), pin(this, &lock)
{
}

CUnknown* CFakeCapture::CreateInstance(IUnknown*, HRESULT* result)
{
    *result = S_OK;
    // A filter made by the factory binds to whatever script is current at that moment.
    return new CFakeCapture(fakeCaptureScript);
}

HRESULT CFakeCapture::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IPersistPropertyBag) {
        return GetInterface(static_cast<IPersistPropertyBag*>(this), object);
    }
    // Camera control is offered only when the script allows it; otherwise the base filter answers,
    // which the tests see as 0x80004002.
    if (iid == IID_IAMCameraControl && script->hasControls) {
        return GetInterface(static_cast<IAMCameraControl*>(this), object);
    }
    return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

HRESULT CFakeCapture::Load(IPropertyBag* bag, IErrorLog*)
{
    VARIANT value;
    // Only VCapName is read; on success it is stored and marked as loaded, and a failed read is
    // returned unchanged.
    HRESULT hr = bag->Read(L"VCapName", &value, nullptr);
    if (SUCCEEDED(hr)) {
        script->driverName = value.bstrVal;
        script->loaded = true;
    }
    return hr;
}

HRESULT CFakeCapture::GetRange(LONG property, LONG* min, LONG* max, LONG* step, LONG* defaultValue, LONG* flags)
{
    // Only zoom is supported, and only when the script has it; the range values come from the
    // script with the manual flag.
    if (property != CameraControl_Zoom || !script->hasZoom) {
        return E_NOTIMPL;
    }
    *min = script->zoomMin;
    *max = script->zoomMax;
    *step = script->zoomStep;
    *defaultValue = script->zoomDefault;
    *flags = CameraControl_Flags_Manual;
    return S_OK;
}

HRESULT CFakeCapture::Set(LONG property, LONG value, LONG flags)
{
    if (property != CameraControl_Zoom || !script->hasZoom) {
        return E_NOTIMPL;
    }
    // The zoom value and its flags are recorded for the tests to check.
    script->zoom = value;
    script->zoomFlags = flags;
    return S_OK;
}

HRESULT CFakeCapture::Get(LONG, LONG*, LONG*) { return E_NOTIMPL; }

FakeCaptureRegistration::FakeCaptureRegistration(FakeCaptureScript& script)
{
    // The script is set before the class is registered, so the first filter created already sees
    // it.
    fakeCaptureScript = &script;
    RegisterClass(ClassEntry{CLSID_VideoCapture, L"Video Capture", &CFakeCapture::CreateInstance, 0, {}});
}

FakeCaptureRegistration::~FakeCaptureRegistration()
{
    // The class is unregistered before the script pointer is cleared, so no filter can be created
    // while it is null.
    UnregisterClass(CLSID_VideoCapture);
    fakeCaptureScript = nullptr;
}

} // namespace testing_support
