// The colour converter filter.
#include "media/filters/ColourConverter.h"

#include "media/filters/ColourConversion.h"
#include "media/filters/VideoMediaType.h"
#include "platform/Trace.h"

#include <algorithm>

namespace {

// Output formats in order of preference. TargetsFor drops the input's own format, so YUY2 input is
// offered YV12, RGB565, UYVY and YVYU, in that order.
constexpr media::PixelFormat kTargets[] = {media::PixelFormat::YV12, media::PixelFormat::RGB565,
                                           media::PixelFormat::YUY2, media::PixelFormat::UYVY,
                                           media::PixelFormat::YVYU};

// The formats the output offers for an input format, in order of preference.
std::vector<media::PixelFormat> TargetsFor(media::PixelFormat input)
{
    std::vector<media::PixelFormat> targets;
    for (media::PixelFormat t : kTargets) {
        if (t != input) {
            targets.push_back(t);
        }
    }
    return targets;
}

} // namespace

CColourConverterInput::CColourConverterInput(CColourConverter* filter, HRESULT* result)
    : CBaseInputPin("CColourConverterInput", filter, &filter->lock, result, L"In"), converter(filter)
{
}

HRESULT CColourConverterInput::CheckMediaType(const CMediaType* type)
{
    media::VideoFormat format;
    // Accepts any type that VideoFormatFromMediaType can parse; a null type is rejected.
    return type && media::VideoFormatFromMediaType(*type, format) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CColourConverterInput::Receive(IMediaSample* sample)
{
    // The base pin checks the sample first. Any result other than S_OK, including a success code
    // such as S_FALSE, is returned without converting.
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) {
        return hr;
    }
    return converter->Convert(sample);
}

// End of stream goes straight downstream, because Convert delivers each picture before returning
// and nothing is held back.
HRESULT CColourConverterInput::EndOfStream() { return converter->output.DeliverEndOfStream(); }

HRESULT CColourConverterInput::BeginFlush()
{
    // The base flush runs first, so this pin refuses samples before downstream is told to flush.
    CBaseInputPin::BeginFlush();
    return converter->output.DeliverBeginFlush();
}

HRESULT CColourConverterInput::EndFlush()
{
    CBaseInputPin::EndFlush();
    return converter->output.DeliverEndFlush();
}

HRESULT CColourConverterInput::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    // Records the segment on this pin, then passes the same values downstream unchanged.
    CBasePin::NewSegment(start, stop, rate);
    return converter->output.DeliverNewSegment(start, stop, rate);
}

CColourConverterOutput::CColourConverterOutput(CColourConverter* filter, HRESULT* result)
    : CBaseOutputPin("CColourConverterOutput", filter, &filter->lock, result, L"Out"), converter(filter)
{
}

HRESULT CColourConverterOutput::GetMediaType(int position, CMediaType* type)
{
    if (!type) {
        return E_POINTER;
    }
    if (position < 0) {
        return E_INVALIDARG;
    }
    CMediaType input;
    media::VideoFormat format;
    // Each offer copies the input's format and changes only the pixel format, so an unconnected
    // input means there is nothing to offer.
    if (FAILED(converter->input.ConnectionMediaType(&input)) || !media::VideoFormatFromMediaType(input, format)) {
        return VFW_S_NO_MORE_ITEMS; // nothing to offer before the input knows what comes
    }
    const std::vector<media::PixelFormat> targets = TargetsFor(format.format);
    if (static_cast<size_t>(position) >= targets.size()) {
        return VFW_S_NO_MORE_ITEMS;
    }
    format.format = targets[position];
    *type = media::MakeVideoMediaType(format);
    return S_OK;
}

HRESULT CColourConverterOutput::CheckMediaType(const CMediaType* type)
{
    // Accepts exactly the types GetMediaType enumerates, walking positions until it stops
    // returning S_OK. With an unconnected input, the first call already ends the walk.
    for (int i = 0;; ++i) {
        CMediaType offered;
        if (GetMediaType(i, &offered) != S_OK) {
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        if (offered == *type) {
            return S_OK;
        }
    }
}

HRESULT CColourConverterOutput::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    media::VideoFormat format;
    if (!media::VideoFormatFromMediaType(m_mt, format)) {
        return VFW_E_INVALIDMEDIATYPE;
    }
    // Asks for at least two buffers, each big enough for one whole output picture, with alignment
    // of at least 1. If the allocator grants a buffer smaller than a picture, the connection fails
    // with E_FAIL.
    request->cBuffers = std::max<LONG>(request->cBuffers, 2);
    request->cbBuffer =
        std::max(request->cbBuffer, static_cast<LONG>(media::ImageBytes(format.format, format.width, format.height)));
    request->cbAlign = std::max<LONG>(request->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    return FAILED(hr) ? hr : (actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK);
}

CColourConverter::CColourConverter()
    : CBaseFilter("CColourConverter", nullptr, &lock, CLSID_ColourConverter), input(this, nullptr), output(this, nullptr)
{
}

CColourConverter::~CColourConverter() = default;

CUnknown* CColourConverter::CreateInstance(IUnknown*, HRESULT* result)
{
    *result = S_OK;
    // The outer unknown argument is not used, and result is always set to S_OK.
    return new CColourConverter();
}

CBasePin* CColourConverter::GetPin(int n)
{
    // Pin 0 is the input and pin 1 the output; any other index returns null.
    return n == 0 ? static_cast<CBasePin*>(&input) : n == 1 ? static_cast<CBasePin*>(&output) : nullptr;
}

HRESULT CColourConverter::Convert(IMediaSample* sample)
{
    // receiveLock serialises conversions. Both connection types are read again for every sample.
    std::lock_guard<std::mutex> guard(receiveLock);
    CMediaType inType, outType;
    media::VideoFormat from, to;
    if (FAILED(input.ConnectionMediaType(&inType)) || FAILED(output.ConnectionMediaType(&outType)) ||
        !media::VideoFormatFromMediaType(inType, from) || !media::VideoFormatFromMediaType(outType, to)) {
        return VFW_E_NOT_CONNECTED;
    }
    BYTE* src = nullptr;
    sample->GetPointer(&src);
    // A negative actual data length is treated as 0 bytes.
    const size_t length = static_cast<size_t>(std::max<LONG>(sample->GetActualDataLength(), 0));
    IMediaSample* raw = nullptr;
    HRESULT hr = output.GetDeliveryBuffer(&raw, nullptr, nullptr, 0);
    if (FAILED(hr)) {
        return hr; // stopping: the allocator is decommitted
    }
    ComPtr<IMediaSample> out = ComPtr<IMediaSample>::Attach(raw);
    BYTE* dst = nullptr;
    out->GetPointer(&dst);
    // The size is taken from the input type. The output type has the same size because
    // GetMediaType copies the input's format.
    const int w = from.width, h = from.height;
    if (!conversion.Convert(from, to.format, src, length, dst)) {
        return S_OK; // a damaged or short picture is left out; the conversion logged why
    }
    out->SetActualDataLength(static_cast<LONG>(media::ImageBytes(to.format, w, h)));
    REFERENCE_TIME start = 0, stop = 0;
    // Times are copied only when GetTime returns S_OK; otherwise the output sample carries no
    // time.
    if (sample->GetTime(&start, &stop) == S_OK) {
        out->SetTime(&start, &stop);
    }
    // Every converted picture is a complete uncompressed frame, so each is marked a sync point,
    // and the input's discontinuity flag is passed on.
    out->SetSyncPoint(1);
    out->SetDiscontinuity(sample->IsDiscontinuity() == S_OK ? 1 : 0);
    return output.Deliver(out.Get());
}
