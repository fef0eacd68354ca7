// The sample grabber filter, its input pin and its private allocator.
#include "recording/SampleGrabber.h"

#include "media/framework/ObjectFactory.h"
#include "foundation/Log.h"
#include "foundation/Profiler.h"
#include "foundation/Report.h"

#include <cstdlib>
#include <cstring>

// ---- private allocator

CSampleGrabberAllocator::CSampleGrabberAllocator(CSampleGrabberInputPin* owner, const ALLOCATOR_PROPERTIES& properties,
                                                 BYTE* memory, HRESULT* result)
    : CMemAllocator("SampleGrabberAllocator", nullptr, result), pin(owner), wanted(properties), buffer(memory)
{
    // Starts from the fixed properties, so they hold even if SetProperties is never called.
    props = wanted;
}

// A request is accepted only if it fits the fixed layout: the same alignment and prefix, a buffer
// no larger and no more buffers. actual always gets the fixed properties, even on failure; a
// request for 2 buffers against 1 fails with E_FAIL.
HRESULT CSampleGrabberAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual)
{
    if (!request || !actual) {
        return E_POINTER;
    }
    *actual = wanted;
    std::lock_guard guard(lock);
    // Once committed, the properties can no longer change.
    if (committed) {
        return VFW_E_ALREADY_COMMITTED;
    }
    if (request->cbAlign != wanted.cbAlign) {
        return VFW_E_BADALIGN;
    }
    if (request->cbPrefix != wanted.cbPrefix) {
        return E_FAIL;
    }
    if (request->cbBuffer > wanted.cbBuffer || request->cBuffers > wanted.cBuffers) {
        return E_FAIL;
    }
    props = wanted;
    return S_OK;
}

// Nothing is allocated here, so there is no out-of-memory case.
HRESULT CSampleGrabberAllocator::Alloc()
{
    // The samples lie back to back in the application's buffer, nothing of our own.
    MakeSamples(buffer);
    return S_OK;
}

// ---- input pin

CSampleGrabberInputPin::CSampleGrabberInputPin(CSampleGrabber* filter, HRESULT* result)
    : CTransInPlaceInputPin("SampleGrabberInputPin", filter, result, L"Input"), grabber(filter)
{
}

// Releases the one reference the pin took in SetPrivateBuffer.
CSampleGrabberInputPin::~CSampleGrabberInputPin()
{
    if (privateAllocator) {
        privateAllocator->Release();
    }
}

// Marks the change for the next callback and records the type on the filter before the base class
// takes it.
HRESULT CSampleGrabberInputPin::SetMediaType(const CMediaType* type)
{
    typeChanged = true;
    grabber->InputTypeSet(*type);
    return CTransInPlaceInputPin::SetMediaType(type);
}

// Only one type is offered, the filter's accepted one, at position 0; any higher position ends the
// list.
HRESULT CSampleGrabberInputPin::GetMediaType(int position, CMediaType* type)
{
    if (!type) {
        return E_POINTER;
    }
    if (position < 0) {
        return E_INVALIDARG;
    }
    if (position > 0) {
        return VFW_S_NO_MORE_ITEMS;
    }
    *type = grabber->AcceptedType();
    return S_OK;
}

// While a private buffer is set, upstream is handed the private allocator, so its samples land in
// the application's buffer; otherwise the base pin chooses.
HRESULT CSampleGrabberInputPin::GetAllocator(IMemAllocator** allocator)
{
    if (!allocator) {
        return E_POINTER;
    }
    CAutoLock lock(*m_pLock);
    if (!privateAllocator) {
        return CTransInPlaceInputPin::GetAllocator(allocator);
    }
    return GetInterface(static_cast<IMemAllocator*>(privateAllocator), reinterpret_cast<void**>(allocator));
}

// With a private allocator, any other allocator upstream proposes is refused, so pictures always
// land in the private buffer.
HRESULT CSampleGrabberInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly)
{
    CAutoLock lock(*m_pLock);
    if (privateAllocator) {
        if (allocator != static_cast<IMemAllocator*>(privateAllocator)) {
            return E_FAIL;
        }
        // Pictures are turned in place: buffers upstream still reads are no use.
        if (readOnly && grabber->ModifiesData()) {
            return E_FAIL;
        }
    }
    return CTransInPlaceInputPin::NotifyAllocator(allocator, readOnly);
}

// Reports the private layout as upstream's requirements, so its requests fit what SetProperties
// then accepts.
HRESULT CSampleGrabberInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props)
{
    if (!props) {
        return E_POINTER;
    }
    CAutoLock lock(*m_pLock);
    if (!privateAllocator) {
        return CTransInPlaceInputPin::GetAllocatorRequirements(props);
    }
    *props = privateProperties;
    return S_OK;
}

// Exactly one buffer is taken; the arguments are checked before the lock, so a bad call (cBuffers
// of 2 gives E_INVALIDARG) changes nothing.
HRESULT CSampleGrabberInputPin::SetPrivateBuffer(ALLOCATOR_PROPERTIES* properties, BYTE* buffer)
{
    if (!properties) {
        return E_POINTER;
    }
    if (properties->cBuffers != 1) {
        return E_INVALIDARG;
    }
    if (!buffer) {
        return E_POINTER;
    }
    CAutoLock lock(*m_pLock);
    // The old allocator is released before the new one is made, so if creation fails none is left
    // and GetAllocator and GetAllocatorRequirements fall back to the base pin.
    privateProperties = *properties;
    privateBuffer = buffer;
    if (privateAllocator) {
        privateAllocator->Release();
        privateAllocator = nullptr;
    }
    HRESULT hr = S_OK;
    auto* created = new (std::nothrow) CSampleGrabberAllocator(this, privateProperties, privateBuffer, &hr);
    if (!created) {
        return E_OUTOFMEMORY;
    }
    // This reference is the one the pin keeps; if construction reported a failure, it is dropped
    // again at once.
    created->NonDelegatingAddRef();
    if (FAILED(hr)) {
        created->NonDelegatingRelease();
        return hr;
    }
    privateAllocator = created;
    return S_OK;
}

// ---- filter

CSampleGrabber::CSampleGrabber(IUnknown* outer, HRESULT* result)
    : CTransformInPlaceFilter("SampleGrabber", outer, CLSID_SampleGrabber, result, true)
{
    if (result) {
        *result = S_OK;
    }
}

CSampleGrabber::~CSampleGrabber() = default;

// With nothrow, a failed allocation returns null instead of throwing into the factory.
CUnknown* CSampleGrabber::CreateInstance(IUnknown* outer, HRESULT* result)
{
    return new (std::nothrow) CSampleGrabber(outer, result);
}

// Adds the control interface to those the base filter answers.
HRESULT CSampleGrabber::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_ISampleGrabberControl) {
        return GetInterface(static_cast<ISampleGrabberControl*>(this), object);
    }
    return CTransformInPlaceFilter::NonDelegatingQueryInterface(iid, object);
}

// Makes the grabber's own input pin on the first call, before the base GetPin, so pin 0 is a
// CSampleGrabberInputPin, which SetPrivateBuffer and Transform cast m_pInput to.
CBasePin* CSampleGrabber::GetPin(int n)
{
    if (!m_pInput) {
        HRESULT hr = S_OK;
        m_pInput = new CSampleGrabberInputPin(this, &hr);
    }
    return CTransformInPlaceFilter::GetPin(n);
}

// Transform checks the flag for each sample, so a change applies from the next sample on.
HRESULT CSampleGrabber::SetAutorotation(bool autorotation)
{
    m_autorotation = autorotation;
    return S_OK;
}

// A null type clears the accepted type, so CheckInputType then takes any type; with setOutput the
// type is also set on the output pin, and that result is returned.
HRESULT CSampleGrabber::SetAcceptedMediaType(const AM_MEDIA_TYPE* type, bool setOutput)
{
    CAutoLock lock(m_Lock);
    if (type) {
        HRESULT hr = m_mtAccept.Set(*type);
        if (FAILED(hr)) {
            return hr;
        }
    } else {
        m_mtAccept = CMediaType();
    }
    if (setOutput) {
        CBasePin* output = GetPin(1);
        return output->SetMediaType(&m_mtAccept);
    }
    return S_OK;
}

HRESULT CSampleGrabber::GetAcceptedMediaType(AM_MEDIA_TYPE* type)
{
    if (!type) {
        return E_POINTER;
    }
    CAutoLock lock(m_Lock);
    return CopyMediaType(type, &m_mtAccept);
}

// Kept for Transform, which reads the picture's format and size from it for rotation.
void CSampleGrabber::InputTypeSet(const CMediaType& type)
{
    CAutoLock lock(m_Lock);
    m_mtInput = type;
}

// Returns a copy taken under the lock, so the pin's GetMediaType never reads it while
// SetAcceptedMediaType is changing it.
CMediaType CSampleGrabber::AcceptedType()
{
    CAutoLock lock(m_Lock);
    return m_mtAccept;
}

// Reports the input pin's actual connection, not the accepted type, which may leave fields empty.
HRESULT CSampleGrabber::QueryConnectionType(AM_MEDIA_TYPE* type)
{
    if (!type) {
        return E_POINTER;
    }
    CBasePin* input = GetPin(0);
    if (!input || !input->IsConnected()) {
        return VFW_E_NOT_CONNECTED;
    }
    return input->ConnectionMediaType(type);
}

// Replaced under m_Lock, the lock Transform holds while calling it, so the callback never changes
// during a call.
HRESULT CSampleGrabber::SetCallback(SAMPLECALLBACK callback)
{
    CAutoLock lock(m_Lock);
    m_callback = callback;
    return S_OK;
}

// Refused while either pin is connected; GetPin(0) first makes sure the input pin exists.
HRESULT CSampleGrabber::SetPrivateBuffer(ALLOCATOR_PROPERTIES* properties, BYTE* buffer)
{
    CAutoLock lock(m_csFilter);
    GetPin(0);
    if (!m_pInput || !m_pOutput) {
        return E_POINTER;
    }
    if (m_pInput->IsConnected() || m_pOutput->IsConnected()) {
        return E_INVALIDARG;
    }
    return static_cast<CSampleGrabberInputPin*>(m_pInput)->SetPrivateBuffer(properties, buffer);
}

HRESULT CSampleGrabber::CheckInputType(const CMediaType* type)
{
    if (!type) {
        return E_POINTER;
    }
    CAutoLock lock(m_Lock);
    Log::Writef(Log::Detail, "Grabber media check: type - %s, subtype - %s, format - %s",
                GuidName(type->majortype).c_str(), GuidName(type->subtype).c_str(),
                GuidName(type->formattype).c_str());
    // Each identifier narrows the one before it; an empty one accepts everything below it.
    if (m_mtAccept.majortype != GUID_NULL) {
        if (m_mtAccept.majortype != type->majortype) {
            return VFW_E_INVALID_MEDIA_TYPE;
        }
        if (m_mtAccept.subtype != GUID_NULL) {
            if (m_mtAccept.subtype != type->subtype) {
                return VFW_E_INVALID_MEDIA_TYPE;
            }
            // Accepted {major M, subtype S, empty format} takes M/S in any format; accepted {M,
            // empty subtype, format F} takes any M type, because the format is never compared.
            if (m_mtAccept.formattype != GUID_NULL && m_mtAccept.formattype != type->formattype) {
                return VFW_E_INVALID_MEDIA_TYPE;
            }
        }
    }
    Log::Writef(Log::Info, "Selected grabber media type - %s, subtype - %s, format - %s",
                GuidName(type->majortype).c_str(), GuidName(type->subtype).c_str(),
                GuidName(type->formattype).c_str());
    return S_OK;
}

HRESULT CSampleGrabber::Receive(IMediaSample* sample)
{
    if (!sample) {
        return E_POINTER;
    }
    ProfileScope grabberScope(Profiler::SampleGrabber);
    // A sample that is not media is passed straight on when the output is connected, and otherwise
    // swallowed with S_OK.
    if (sample->GetStreamId() != AM_STREAM_MEDIA) {
        return m_pOutput->IsConnected() ? m_pOutput->Deliver(sample) : S_OK;
    }
    HRESULT hr;
    {
        ProfileScope transformScope(Profiler::Transform);
        hr = Transform(sample);
    }
    if (FAILED(hr)) {
        return hr;
    }
    // Only S_OK from Transform delivers the sample; any other success code means the callback
    // dropped it.
    if (hr == S_OK) {
        return m_pOutput->Deliver(sample);
    }
    // Dropped by the callback. Upstream hears S_OK: sources end their stream on anything else,
    // and one skipped picture must not end a recording.
    return S_OK;
}

// The rotator turns in place or into its own buffer; only in the second case is the result copied
// back, width x height x bits / 8 bytes, e.g. 614400 for 640 x 480 at 16 bits.
void CSampleGrabber::RotatePlane(BYTE* plane, int width, int height, int bitsPerPixel)
{
    if (AutoRotator::Rotate(m_rotator, plane, width, height, bitsPerPixel) && m_rotator.Result() != plane) {
        std::memcpy(plane, m_rotator.Result(), static_cast<size_t>(width) * height * bitsPerPixel / 8);
    }
}

// Packed 16-bit formats are one plane; YV12 is three planes turned one by one; any other subtype
// is reported and fails the sample.
HRESULT CSampleGrabber::Rotate(IMediaSample* sample, const CMediaType& connection)
{
    const VIDEOINFOHEADER* info = VideoInfo(connection);
    const int width = info->bmiHeader.biWidth;
    const int height = std::abs(info->bmiHeader.biHeight); // a top-down picture has the same planes
    BYTE* picture = nullptr;
    // A sample with no pointer, or a picture with no pixels, passes through unchanged.
    if (FAILED(sample->GetPointer(&picture)) || !picture || width <= 0 || height <= 0) {
        return S_OK; // nothing to turn
    }
    const size_t pixels = static_cast<size_t>(width) * height;
    // A negative sample size counts as 0 bytes, so the size checks below then fail for any
    // picture.
    const size_t available = static_cast<size_t>(std::max<LONG>(sample->GetSize(), 0));
    const GUID& subtype = connection.subtype;
    if (subtype == MEDIASUBTYPE_YUY2 || subtype == MEDIASUBTYPE_YVYU || subtype == MEDIASUBTYPE_UYVY ||
        subtype == MEDIASUBTYPE_RGB555 || subtype == MEDIASUBTYPE_RGB565) {
        if (!REPORT_CHECK(pixels * 2 <= available, "Picture of %d x %d larger than its sample of %zu bytes", width,
                          height, available)) {
            return E_FAIL;
        }
        RotatePlane(picture, width, height, 16);
        return S_OK;
    }
    if (subtype == MEDIASUBTYPE_YV12) {
        // Chroma planes at the truncated half size; their offsets follow the luma plane's size.
        const int chromaWidth = width / 2;
        const int chromaHeight = height / 2;
        // For 640 x 480 the first chroma plane starts at 307200 and the second at 384000, each 320
        // x 240 = 76800 bytes, so the sample must hold 460800 bytes.
        const size_t secondChroma = pixels * 5 / 4;
        const size_t chromaBytes = static_cast<size_t>(chromaWidth) * chromaHeight;
        if (!REPORT_CHECK(secondChroma + chromaBytes <= available,
                          "Picture of %d x %d larger than its sample of %zu bytes", width, height, available)) {
            return E_FAIL;
        }
        RotatePlane(picture, width, height, 8);
        // A picture 1 pixel wide or high has empty chroma planes, and those are skipped.
        if (chromaBytes > 0) {
            RotatePlane(picture + pixels, chromaWidth, chromaHeight, 8);
            RotatePlane(picture + secondChroma, chromaWidth, chromaHeight, 8);
        }
        return S_OK;
    }
    Report::Failure("Unsupported rotator format", "false");
    return E_FAIL;
}

HRESULT CSampleGrabber::Transform(IMediaSample* sample)
{
    if (!sample) {
        return E_POINTER;
    }
    // m_Lock is held through rotation and callback, so the input type, rotation flag and callback
    // stay fixed for the whole sample.
    CAutoLock lock(m_Lock);
    // Rotation needs a video-info format on the input type, autorotation on and VideoNeedsRotation
    // true; a rotation failure ends the sample with its error.
    if (VideoInfo(m_mtInput) && m_autorotation && VideoNeedsRotation()) {
        HRESULT hr = Rotate(sample, m_mtInput);
        if (FAILED(hr)) {
            return hr;
        }
    }
    if (!m_callback) {
        return S_OK;
    }
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    sample->GetTime(&start, &stop);
    // Sample times count from the current segment's start; adding it gives the callback stream
    // times, so a sample at 1 s in a segment begun at 10 s reaches the callback at 11 s.
    const REFERENCE_TIME segmentStart = m_pInput->CurrentStartTime();
    start += segmentStart;
    stop += segmentStart;
    auto* input = static_cast<CSampleGrabberInputPin*>(m_pInput);
    // Also passes the pin's type-changed flag, which SetMediaType sets; the callback's result
    // decides delivery in Receive.
    return m_callback(sample, &start, &stop, input->TakeTypeChanged());
}

void RegisterSampleGrabber()
{
    // Makes the filter creatable by its class id through CreateInstance, and names its ids for
    // logs such as those in CheckInputType.
    RegisterClass(ClassEntry{CLSID_SampleGrabber, L"SampleGrabber", &CSampleGrabber::CreateInstance, 0, {}});
    RegisterGuidName(CLSID_SampleGrabber, "CLSID_SampleGrabber");
    RegisterGuidName(IID_ISampleGrabberControl, "IID_ISampleGrabberControl");
}
