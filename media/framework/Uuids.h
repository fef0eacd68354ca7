// The identifiers of the framework: interfaces, its own classes, media types, subtypes, formats
// and pin categories. Names for log lines come from the table in Guid.cpp.
#pragma once

#include "media/framework/Guid.h"

// The framework's own identifiers: a serial number in the first field, a fixed tail.
constexpr GUID FrameworkGuid(uint32_t serial)
{
    // Each identifier in the framework's own family differs only in its first field, which is
    // 0x5D1A0000 plus the serial; for example, serial 0x104 gives 0x5D1A0104. The other fields are
    // the same for all of them, so two constants clash exactly when their serials are equal. Being
    // constexpr, it can initialise the inline constants below at compile time.
    return GUID{0x5D1A0000u + serial, 0x2C47, 0x4E8B, {0xA1, 0x6F, 0x3B, 0x90, 0x58, 0xC2, 0xD4, 0x07}};
}

// Interfaces.
inline constexpr IID IID_IUnknown = FrameworkGuid(0x001);
// Interface serials count up by one from 0x001. A new interface can take the next unused serial in
// this run, here 0x01F.
inline constexpr IID IID_IPersist = FrameworkGuid(0x002);
inline constexpr IID IID_IMediaFilter = FrameworkGuid(0x003);
inline constexpr IID IID_IBaseFilter = FrameworkGuid(0x004);
inline constexpr IID IID_IPin = FrameworkGuid(0x005);
inline constexpr IID IID_IEnumPins = FrameworkGuid(0x006);
inline constexpr IID IID_IEnumMediaTypes = FrameworkGuid(0x007);
inline constexpr IID IID_IEnumFilters = FrameworkGuid(0x008);
inline constexpr IID IID_IMemInputPin = FrameworkGuid(0x009);
inline constexpr IID IID_IMemAllocator = FrameworkGuid(0x00A);
inline constexpr IID IID_IMediaSample = FrameworkGuid(0x00B);
inline constexpr IID IID_IFilterGraph = FrameworkGuid(0x00C);
inline constexpr IID IID_IGraphBuilder = FrameworkGuid(0x00D);
inline constexpr IID IID_IMediaControl = FrameworkGuid(0x00E);
inline constexpr IID IID_IMediaEvent = FrameworkGuid(0x00F);
inline constexpr IID IID_IMediaEventEx = FrameworkGuid(0x010);
inline constexpr IID IID_IMediaEventSink = FrameworkGuid(0x011);
inline constexpr IID IID_IMediaPosition = FrameworkGuid(0x012);
inline constexpr IID IID_IMediaSeeking = FrameworkGuid(0x013);
inline constexpr IID IID_IBasicVideo = FrameworkGuid(0x014);
inline constexpr IID IID_ICaptureGraphBuilder2 = FrameworkGuid(0x015);
inline constexpr IID IID_IAMStreamConfig = FrameworkGuid(0x016);
inline constexpr IID IID_IAMCameraControl = FrameworkGuid(0x017);
inline constexpr IID IID_IPropertyBag = FrameworkGuid(0x018);
inline constexpr IID IID_IPersistPropertyBag = FrameworkGuid(0x019);
inline constexpr IID IID_IFileSinkFilter = FrameworkGuid(0x01A);
inline constexpr IID IID_IFileSourceFilter = FrameworkGuid(0x01B);
inline constexpr IID IID_IQualityControl = FrameworkGuid(0x01C);
inline constexpr IID IID_IPinCategory = FrameworkGuid(0x01D);
inline constexpr IID IID_IErrorLog = FrameworkGuid(0x01E);

// The framework's classes.
inline constexpr CLSID CLSID_FilterGraph = FrameworkGuid(0x101);
// Classes start at 0x101, so interfaces have room up to 0x0FF before their serials would reach
// this group.
inline constexpr CLSID CLSID_CaptureGraphBuilder = FrameworkGuid(0x102);
inline constexpr CLSID CLSID_MemoryAllocator = FrameworkGuid(0x103);
inline constexpr CLSID CLSID_VideoCapture = FrameworkGuid(0x104);

// Media major types.
inline constexpr GUID MEDIATYPE_Video = FourCCGuid(MakeFourCC('v', 'i', 'd', 's'));
// The major types come from FourCCGuid over a four-character code rather than from a serial, so
// they stand outside the FrameworkGuid family. Their value is whatever FourCCGuid makes of the
// code.
inline constexpr GUID MEDIATYPE_Audio = FourCCGuid(MakeFourCC('a', 'u', 'd', 's'));
// Stream has no four-character code here, so it takes serial 0x201 from the framework's own
// family.
inline constexpr GUID MEDIATYPE_Stream = FrameworkGuid(0x201);

// Media subtypes: the four-character codes as they are, the RGB formats by serial.
inline constexpr GUID MEDIASUBTYPE_YV12 = FourCCGuid(MakeFourCC('Y', 'V', '1', '2'));
inline constexpr GUID MEDIASUBTYPE_YUY2 = FourCCGuid(MakeFourCC('Y', 'U', 'Y', '2'));
inline constexpr GUID MEDIASUBTYPE_YVYU = FourCCGuid(MakeFourCC('Y', 'V', 'Y', 'U'));
inline constexpr GUID MEDIASUBTYPE_UYVY = FourCCGuid(MakeFourCC('U', 'Y', 'V', 'Y'));
inline constexpr GUID MEDIASUBTYPE_I420 = FourCCGuid(MakeFourCC('I', '4', '2', '0'));
inline constexpr GUID MEDIASUBTYPE_NV12 = FourCCGuid(MakeFourCC('N', 'V', '1', '2'));
inline constexpr GUID MEDIASUBTYPE_MJPG = FourCCGuid(MakeFourCC('M', 'J', 'P', 'G'));
// The RGB subtypes use serials 0x301 to 0x304. A new RGB format can take 0x305 without touching
// the subtypes built from four-character codes above.
inline constexpr GUID MEDIASUBTYPE_RGB565 = FrameworkGuid(0x301);
inline constexpr GUID MEDIASUBTYPE_RGB555 = FrameworkGuid(0x302);
inline constexpr GUID MEDIASUBTYPE_RGB24 = FrameworkGuid(0x303);
inline constexpr GUID MEDIASUBTYPE_RGB32 = FrameworkGuid(0x304);

// Format types.
inline constexpr GUID FORMAT_VideoInfo = FrameworkGuid(0x401);
// Format types occupy the 0x4xx serials.
inline constexpr GUID FORMAT_None = FrameworkGuid(0x402);

// Pin categories.
inline constexpr GUID PIN_CATEGORY_CAPTURE = FrameworkGuid(0x501);
// Pin categories occupy the 0x5xx serials. A new group can start at 0x601.
inline constexpr GUID PIN_CATEGORY_PREVIEW = FrameworkGuid(0x502);
inline constexpr GUID PIN_CATEGORY_STILL = FrameworkGuid(0x503);
