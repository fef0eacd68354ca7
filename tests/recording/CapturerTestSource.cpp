// The hand-driven test source.
#include "CapturerTestSource.h"

#include <algorithm>
#include <cstring>

namespace capturertest {

CMediaType MakeVideoType(const GUID& subtype, LONG width, LONG height, int fps, const GUID& format)
{
    CMediaType type(MEDIATYPE_Video);
    type.SetSubtype(&subtype);
    type.SetFormatType(&format);
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    // The frame time is one second in kUnitsPerSecond divided by fps. An fps of 0 or less leaves
    // it at 0.
    info->AvgTimePerFrame = fps > 0 ? kUnitsPerSecond / fps : 0;
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;
    info->bmiHeader.biPlanes = 1;
    // YV12 takes 12 bits per pixel and every other subtype 16. For a 176 x 144 YV12 picture the
    // image size is 176 * 144 * 12 / 8 = 38016 bytes.
    info->bmiHeader.biBitCount = subtype == MEDIASUBTYPE_YV12 ? 12 : 16;
    info->bmiHeader.biSizeImage = static_cast<DWORD>(width * height * info->bmiHeader.biBitCount / 8);
    type.SetSampleSize(info->bmiHeader.biSizeImage);
    return type;
}

CPushPin::CPushPin(CPushSource* filter, HRESULT* result, const CMediaType& type)
    : CBaseOutputPin("CPushPin", filter, &filter->lock, result, L"Capture"), offered(type)
{
}

// Only a type equal to the one offered is accepted, so the graph connects with exactly that
// format.
HRESULT CPushPin::CheckMediaType(const CMediaType* type) { return *type == offered ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }

HRESULT CPushPin::GetMediaType(int position, CMediaType* type)
{
    if (position < 0) {
        return E_INVALIDARG;
    }
    // Exactly one type is listed, at position 0.
    if (position > 0) {
        return VFW_S_NO_MORE_ITEMS;
    }
    *type = offered;
    return S_OK;
}

HRESULT CPushPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    // At least two buffers, each large enough for one whole picture. The properties the allocator
    // actually grants are not checked.
    request->cBuffers = std::max<LONG>(request->cBuffers, 2);
    request->cbBuffer = std::max<LONG>(request->cbBuffer, static_cast<LONG>(offered.GetSampleSize()));
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(request, &actual);
}

CPushSource::CPushSource(const CMediaType& type)
    : CBaseFilter("CPushSource", nullptr, &lock, GUID_NULL), pin(this, nullptr, type)
{
}

HRESULT CPushSource::Push(const std::vector<uint8_t>& picture)
{
    IMediaSample* sample = nullptr;
    HRESULT hr = pin.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) {
        return hr;
    }
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // A picture larger than the sample's buffer is copied only up to the buffer's size, and the
    // sample reports that length.
    const size_t size = std::min(picture.size(), static_cast<size_t>(sample->GetSize()));
    std::memcpy(data, picture.data(), size);
    sample->SetActualDataLength(static_cast<LONG>(size));
    hr = pin.Deliver(sample);
    // After Deliver, the pin's own reference to the sample is released whether or not delivery
    // succeeded.
    sample->Release();
    return hr;
}

} // namespace capturertest
