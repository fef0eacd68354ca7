// Media type records: copying and freeing format blocks, matching.
#include "media/framework/MediaType.h"

#include "media/framework/Unknown.h"

#include <cstdlib>
#include <cstring>

// Each row is padded to a multiple of 4 bytes, and the absolute width and height are used so
// top-down pictures count the same. For example, width 641 at 24 bits gives (15384 + 31) / 32 * 4
// = 1924 bytes per row, and height -480 then gives 923520.
DWORD GetBitmapSize(const BITMAPINFOHEADER* header)
{
    uint64_t rowBytes = ((static_cast<uint64_t>(header->biWidth < 0 ? -header->biWidth : header->biWidth) *
                              header->biBitCount + 31) / 32) * 4;
    uint64_t height = static_cast<uint64_t>(header->biHeight < 0 ? -int64_t(header->biHeight) : header->biHeight);
    return static_cast<DWORD>(rowBytes * height);
}

void FreeMediaType(AM_MEDIA_TYPE& type)
{
    // Either half of the format block triggers the reset, so a record with a size but a null
    // pointer also ends with both fields cleared.
    if (type.cbFormat != 0 || type.pbFormat) {
        CoTaskMemFree(type.pbFormat);
        type.cbFormat = 0;
        type.pbFormat = nullptr;
    }
    if (type.pUnk) {
        type.pUnk->Release();
        type.pUnk = nullptr;
    }
}

void DeleteMediaType(AM_MEDIA_TYPE* type)
{
    if (type) {
        FreeMediaType(*type);
        CoTaskMemFree(type);
    }
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source)
{
    if (!target || !source) {
        return E_POINTER;
    }
    *target = *source;
    // The reference is not shared with the source (no AddRef is taken), so freeing the copy never
    // releases the source's object.
    target->pUnk = nullptr;
    // A block is copied only when both size and pointer are set; otherwise the target gets an
    // empty format even if the source had one half set.
    if (source->cbFormat != 0 && source->pbFormat) {
        target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
        // On failure the other fields stay copied but the target has no format block.
        if (!target->pbFormat) {
            target->cbFormat = 0;
            return E_OUTOFMEMORY;
        }
        std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    } else {
        target->cbFormat = 0;
        target->pbFormat = nullptr;
    }
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source)
{
    auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!type) {
        return nullptr;
    }
    // A failed copy leaves no format block in the record, so freeing the record alone is enough.
    if (FAILED(CopyMediaType(type, source))) {
        CoTaskMemFree(type);
        return nullptr;
    }
    return type;
}

CMediaType::CMediaType() { InitMediaType(); }

CMediaType::CMediaType(const GUID& major)
{
    InitMediaType();
    majortype = major;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& other)
{
    InitMediaType();
    Set(other);
}

// This goes through Set, so the copy owns its own format block instead of sharing the source's
// pointer.
CMediaType::CMediaType(const CMediaType& other) : CMediaType(static_cast<const AM_MEDIA_TYPE&>(other)) {}

CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& other)
{
    Set(other);
    return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& other)
{
    Set(other);
    return *this;
}

bool CMediaType::operator==(const CMediaType& other) const
{
    // Sample size and compression flags are not compared, so types that differ only in those
    // fields are equal. Format bytes are compared only when a block exists.
    return majortype == other.majortype && subtype == other.subtype && formattype == other.formattype &&
           cbFormat == other.cbFormat && (cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0);
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& other)
{
    // Without this guard, FreeMediaType would free the block before CopyMediaType read from it.
    if (&other == this) {
        return S_OK;
    }
    FreeMediaType(*this);
    HRESULT hr = CopyMediaType(this, &other);
    if (FAILED(hr)) {
        // After a failed copy the type is reset to the default empty state rather than left
        // half-filled.
        InitMediaType();
    }
    return hr;
}

void CMediaType::InitMediaType()
{
    std::memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
    bFixedSizeSamples = 1;
    lSampleSize = 1;
}

void CMediaType::SetSampleSize(ULONG size)
{
    // Size 0 means variable-size samples; lSampleSize keeps its old value, but GetSampleSize then
    // reports 0.
    if (size == 0) {
        SetVariableSize();
    } else {
        bFixedSizeSamples = 1;
        lSampleSize = size;
    }
}

bool CMediaType::SetFormat(const BYTE* format, ULONG length)
{
    if (!AllocFormatBuffer(length)) {
        return false;
    }
    if (length) {
        std::memcpy(pbFormat, format, length);
    }
    return true;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length)
{
    // Reusing a block of the same length keeps its old bytes; only a new block is zero-filled.
    if (cbFormat == length && pbFormat) {
        return pbFormat;
    }
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!block) {
        return nullptr;
    }
    std::memset(block, 0, length);
    // The new block is allocated before the old one is freed, so an allocation failure leaves the
    // existing format intact.
    CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = length;
    return pbFormat;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length)
{
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!block) {
        return nullptr;
    }
    std::memset(block, 0, length);
    if (pbFormat) {
        // Only the smaller of the two sizes is copied. For example, growing from 40 to 88 bytes
        // copies 40 bytes and leaves 48 zero bytes.
        std::memcpy(block, pbFormat, cbFormat < length ? cbFormat : length);
        CoTaskMemFree(pbFormat);
    }
    pbFormat = block;
    cbFormat = length;
    return pbFormat;
}

void CMediaType::ResetFormatBuffer()
{
    CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}

bool CMediaType::MatchesPartial(const CMediaType* partial) const
{
    // GUID_NULL in partial acts as a wildcard. Once a format type is given, the block size and
    // bytes must match exactly.
    if (partial->majortype != GUID_NULL && partial->majortype != majortype) {
        return false;
    }
    if (partial->subtype != GUID_NULL && partial->subtype != subtype) {
        return false;
    }
    if (partial->formattype != GUID_NULL) {
        if (partial->formattype != formattype || partial->cbFormat != cbFormat) {
            return false;
        }
        if (cbFormat && std::memcmp(pbFormat, partial->pbFormat, cbFormat) != 0) {
            return false;
        }
    }
    return true;
}

bool CMediaType::IsPartiallySpecified() const
{
    return majortype == GUID_NULL || subtype == GUID_NULL || formattype == GUID_NULL || pbFormat == nullptr;
}

const VIDEOINFOHEADER* VideoInfo(const AM_MEDIA_TYPE& type)
{
    // The length check keeps callers from reading past a format block shorter than the structure.
    if (type.formattype != FORMAT_VideoInfo || !type.pbFormat || type.cbFormat < sizeof(VIDEOINFOHEADER)) {
        return nullptr;
    }
    return reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
}
