// Media types with their format blocks: the record passed between pins, the owning CMediaType
// helper, and the video format structures whose sizes the rest of the system relies on.
#pragma once

#include "media/framework/Types.h"

#include <cstdint>

struct IUnknown;

struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize; // bytes per sample when fixed
    GUID formattype;
    IUnknown* pUnk;    // unused, always null
    ULONG cbFormat;    // bytes in pbFormat
    BYTE* pbFormat;    // task memory, owned by the record's holder
};

struct RECT {
    LONG left, top, right, bottom;
};
struct SIZE {
    LONG cx, cy;
};

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_BITFIELDS = 3;

struct BITMAPINFOHEADER {
    DWORD biSize;          // bytes of this header: 40
    LONG biWidth;          // pixels
    LONG biHeight;         // pixels; negative for a top-down picture
    uint16_t biPlanes;
    uint16_t biBitCount;   // bits per pixel
    DWORD biCompression;   // BI_RGB, BI_BITFIELDS or a four-character code
    DWORD biSizeImage;     // bytes
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD {
    BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;                 // bits per second
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;  // 100-ns units
    BITMAPINFOHEADER bmiHeader;
};

struct TRUECOLORINFO {
    DWORD dwBitMasks[3];
    RGBQUAD bmiColors[256];
};

// VIDEOINFOHEADER followed by the colour masks or palette.
struct VIDEOINFO {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
    union {
        RGBQUAD bmiColors[256];
        DWORD dwBitMasks[3];
        TRUECOLORINFO TrueColorInfo;
    };
};

struct VIDEO_STREAM_CONFIG_CAPS {
    GUID guid;
    ULONG VideoStandard;
    SIZE InputSize;
    SIZE MinCroppingSize;
    SIZE MaxCroppingSize;
    int32_t CropGranularityX;
    int32_t CropGranularityY;
    int32_t CropAlignX;
    int32_t CropAlignY;
    SIZE MinOutputSize;
    SIZE MaxOutputSize;
    int32_t OutputGranularityX;
    int32_t OutputGranularityY;
    int32_t StretchTapsX;
    int32_t StretchTapsY;
    int32_t ShrinkTapsX;
    int32_t ShrinkTapsY;
    LONGLONG MinFrameInterval; // 100-ns units
    LONGLONG MaxFrameInterval; // 100-ns units
    LONG MinBitsPerSecond;
    LONG MaxBitsPerSecond;
};

static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(VIDEOINFOHEADER) == 88);
static_assert(sizeof(VIDEOINFO) == 1128);
static_assert(sizeof(VIDEO_STREAM_CONFIG_CAPS) == 128);

// Bytes of a picture with this header: rows padded to 4 bytes, times the height.
DWORD GetBitmapSize(const BITMAPINFOHEADER* header);

// Frees the format block and clears the record's ownership fields.
void FreeMediaType(AM_MEDIA_TYPE& type);
// Frees a record made by CreateMediaType, format block included.
void DeleteMediaType(AM_MEDIA_TYPE* type);
// A task-memory copy of a record, or null when memory runs out.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);
// Deep copy into a record the caller later frees with FreeMediaType.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);

// An AM_MEDIA_TYPE that owns its format block: copies deeply, frees on destruction.
class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType();
    explicit CMediaType(const GUID& major);
    CMediaType(const AM_MEDIA_TYPE& other);
    CMediaType(const CMediaType& other);
    ~CMediaType();

    CMediaType& operator=(const AM_MEDIA_TYPE& other);
    CMediaType& operator=(const CMediaType& other);
    bool operator==(const CMediaType& other) const;
    bool operator!=(const CMediaType& other) const { return !(*this == other); }

    HRESULT Set(const AM_MEDIA_TYPE& other);
    void InitMediaType();
    bool IsValid() const { return majortype != GUID_NULL; }

    const GUID* Type() const { return &majortype; }
    void SetType(const GUID* type) { majortype = *type; }
    const GUID* Subtype() const { return &subtype; }
    void SetSubtype(const GUID* type) { subtype = *type; }
    const GUID* FormatType() const { return &formattype; }
    void SetFormatType(const GUID* type) { formattype = *type; }
    bool IsFixedSize() const { return bFixedSizeSamples != 0; }
    bool IsTemporalCompressed() const { return bTemporalCompression != 0; }
    ULONG GetSampleSize() const { return IsFixedSize() ? lSampleSize : 0; }
    void SetSampleSize(ULONG size);
    void SetVariableSize() { bFixedSizeSamples = 0; }
    void SetTemporalCompression(bool compressed) { bTemporalCompression = compressed ? 1 : 0; }

    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }
    // Replaces the format block with a copy of length bytes.
    bool SetFormat(const BYTE* format, ULONG length);
    // Makes the format block length bytes long (zero-filled when new); null when out of memory.
    BYTE* AllocFormatBuffer(ULONG length);
    BYTE* ReallocFormatBuffer(ULONG length);
    void ResetFormatBuffer();

    // True when every non-null identifier of partial equals this type's one.
    bool MatchesPartial(const CMediaType* partial) const;
    bool IsPartiallySpecified() const;
};

// The video format block of a type, or null when the type has none or too short a one.
const VIDEOINFOHEADER* VideoInfo(const AM_MEDIA_TYPE& type);
