// Interfaces of the camera side: the property bag that names the camera driver, the capture
// filter's persistence through it, the capture pin's stream configuration and the camera
// controls (zoom).
#pragma once

#include "media/framework/Interfaces.h"

#include <string>

// A tagged value as property bags carry it: empty, a 32-bit integer or a text.
enum VARTYPE : uint16_t { VT_EMPTY = 0, VT_I4 = 3, VT_BSTR = 8 };

struct VARIANT {
    VARTYPE vt = VT_EMPTY;
    int32_t lVal = 0;
    std::wstring bstrVal;
};

inline void VariantInit(VARIANT* value) { *value = VARIANT{}; }
inline HRESULT VariantClear(VARIANT* value)
{
    if (!value) {
        return E_POINTER;
    }
    *value = VARIANT{};
    return S_OK;
}
inline HRESULT VariantCopy(VARIANT* target, const VARIANT* source)
{
    if (!target || !source) {
        return E_POINTER;
    }
    *target = *source;
    return S_OK;
}

struct IErrorLog : IUnknown {
};

struct IPropertyBag : IUnknown {
    virtual HRESULT Read(LPCWSTR name, VARIANT* value, IErrorLog* errorLog) = 0;
    virtual HRESULT Write(LPCWSTR name, VARIANT* value) = 0;
};

struct IPersistPropertyBag : IPersist {
    virtual HRESULT Load(IPropertyBag* bag, IErrorLog* errorLog) = 0;
};

struct IAMStreamConfig : IUnknown {
    virtual HRESULT SetFormat(AM_MEDIA_TYPE* type) = 0;
    // A CreateMediaType record the caller frees with DeleteMediaType.
    virtual HRESULT GetFormat(AM_MEDIA_TYPE** type) = 0;
    // count: capabilities; size: bytes of one capability record (VIDEO_STREAM_CONFIG_CAPS).
    virtual HRESULT GetNumberOfCapabilities(int* count, int* size) = 0;
    virtual HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) = 0;
};

enum CameraControlProperty : int32_t {
    CameraControl_Pan = 0,
    CameraControl_Tilt = 1,
    CameraControl_Roll = 2,
    CameraControl_Zoom = 3,
    CameraControl_Exposure = 4,
    CameraControl_Iris = 5,
    CameraControl_Focus = 6,
};
enum CameraControlFlags : int32_t { CameraControl_Flags_Auto = 0x1, CameraControl_Flags_Manual = 0x2 };

struct IAMCameraControl : IUnknown {
    virtual HRESULT GetRange(LONG property, LONG* min, LONG* max, LONG* step, LONG* defaultValue, LONG* flags) = 0;
    virtual HRESULT Set(LONG property, LONG value, LONG flags) = 0;
    virtual HRESULT Get(LONG property, LONG* value, LONG* flags) = 0;
};
