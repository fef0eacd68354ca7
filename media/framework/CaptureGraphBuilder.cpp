// The capture graph builder.
#include "media/framework/CaptureGraphBuilder.h"

#include "media/framework/FilterGraph.h"

namespace {

// A connected pin is judged only by its connection type. An unconnected pin is judged by the types
// it enumerates, and the first match returns true. A pin whose enumerator cannot be had also
// counts as offering the type, so a failed enumeration never rules a pin out. Example: a pin
// listing video then audio, asked for audio, deletes the video record and returns true on the
// second.
bool PinOffersMajorType(IPin* pin, const GUID& major)
{
    AM_MEDIA_TYPE connected{};
    if (SUCCEEDED(pin->ConnectionMediaType(&connected))) {
        bool match = connected.majortype == major;
        FreeMediaType(connected);
        return match;
    }
    ComPtr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(&types)) || !types) {
        return true;
    }
    bool any = false;
    AM_MEDIA_TYPE* type = nullptr;
    ULONG fetched = 0;
    // Each record that Next hands out belongs to this loop and is deleted before its match is
    // acted on. The loop stops at the first result other than S_OK.
    while (types->Next(1, &type, &fetched) == S_OK && fetched == 1) {
        any = true;
        bool match = type->majortype == major;
        DeleteMediaType(type);
        if (match) {
            return true;
        }
    }
    // A pin that names no types yet (it offers them once its own input is connected) may still carry it.
    return !any;
}

// GUID_NULL for a pin without a category.
GUID PinCategory(IPin* pin)
{
    // The result of GetCategory is not checked. The value starts as GUID_NULL, so a pin without
    // IPinCategory reports no category.
    ComPtr<IPinCategory> category;
    GUID value = GUID_NULL;
    if (SUCCEEDED(pin->QueryInterface(IID_IPinCategory, reinterpret_cast<void**>(&category)))) {
        category->GetCategory(&value);
    }
    return value;
}

} // namespace

// Pins are tried in enumeration order. Direction and, when asked, the unconnected test come first;
// then any major type other than GUID_NULL must be offered. With no category the first pin left
// wins. With a category, an exact match wins at once, and the first uncategorised pin is kept as
// the fallback. Example: pins [preview, plain, capture] asked for capture: preview is skipped,
// plain is kept, capture is returned.
ComPtr<IPin> FindPinOf(IBaseFilter* filter, PIN_DIRECTION dir, const GUID* category, const GUID* type,
                       bool unconnectedOnly)
{
    std::vector<ComPtr<IPin>> pins = FilterPins(filter);
    ComPtr<IPin> uncategorised;
    for (ComPtr<IPin>& pin : pins) {
        if (PinDirection(pin.Get()) != dir || (unconnectedOnly && PinConnected(pin.Get()))) {
            continue;
        }
        if (type && *type != GUID_NULL && !PinOffersMajorType(pin.Get(), *type)) {
            continue;
        }
        if (!category) {
            return pin;
        }
        GUID pinCategory = PinCategory(pin.Get());
        if (pinCategory == *category) {
            return pin;
        }
        if (pinCategory == GUID_NULL && !uncategorised) {
            uncategorised = pin;
        }
    }
    // Filters that name no categories (file sources, converters) stream on their plain pins.
    return uncategorised;
}

CCaptureGraphBuilder::CCaptureGraphBuilder(IUnknown* outer, HRESULT* result) : CUnknown("CCaptureGraphBuilder", outer)
{
    // Construction cannot fail, so the result is always S_OK.
    if (result) {
        *result = S_OK;
    }
}

CCaptureGraphBuilder::~CCaptureGraphBuilder()
{
    // Drops the one reference that SetFiltergraph took.
    if (m_graph) {
        m_graph->Release();
    }
}

CUnknown* CCaptureGraphBuilder::CreateInstance(IUnknown* outer, HRESULT* result)
{
    return new CCaptureGraphBuilder(outer, result);
}

HRESULT CCaptureGraphBuilder::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_ICaptureGraphBuilder2) {
        return GetInterface(static_cast<ICaptureGraphBuilder2*>(this), object);
    }
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CCaptureGraphBuilder::SetFiltergraph(IGraphBuilder* graph)
{
    // The graph can be set only once. A second call returns E_UNEXPECTED and keeps the graph
    // already held, together with its reference.
    if (!graph) {
        return E_POINTER;
    }
    std::lock_guard lock(m_lock);
    if (m_graph) {
        return E_UNEXPECTED;
    }
    graph->AddRef();
    m_graph = graph;
    return S_OK;
}

HRESULT CCaptureGraphBuilder::GetFiltergraph(IGraphBuilder** graph)
{
    if (!graph) {
        return E_POINTER;
    }
    std::lock_guard lock(m_lock);
    *graph = m_graph;
    if (!m_graph) {
        return E_UNEXPECTED;
    }
    m_graph->AddRef();
    return S_OK;
}

HRESULT CCaptureGraphBuilder::RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                                           IBaseFilter* intermediate, IBaseFilter* sink)
{
    // Category and type steer only the choice of pin on a source filter. The pins of the
    // intermediate and of the sink are the first unconnected ones in each direction.
    if (!source || !sink) {
        return E_POINTER;
    }
    ComPtr<IGraphBuilder> graph;
    if (FAILED(GetFiltergraph(&graph))) {
        return E_UNEXPECTED;
    }
    ComPtr<IBaseFilter> sourceFilter;
    ComPtr<IPin> sourcePin;
    // A filter is tried first. A source given as a pin is used as it is, so category and type do
    // not apply to it and it is not checked for being unconnected.
    if (FAILED(source->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&sourceFilter)))) {
        // The source may be a pin already.
        if (FAILED(source->QueryInterface(IID_IPin, reinterpret_cast<void**>(&sourcePin)))) {
            return E_INVALIDARG;
        }
    } else {
        sourcePin = FindPinOf(sourceFilter.Get(), PINDIR_OUTPUT, category, type, true);
    }
    if (!sourcePin) {
        return E_FAIL;
    }
    if (intermediate) {
        ComPtr<IPin> middleIn = FindPinOf(intermediate, PINDIR_INPUT, nullptr, nullptr, true);
        if (!middleIn) {
            return E_FAIL;
        }
        HRESULT hr = graph->Connect(sourcePin.Get(), middleIn.Get());
        if (FAILED(hr)) {
            return hr;
        }
        // The intermediate's output becomes the new upstream pin and is looked up only after its
        // input connection has been made.
        sourcePin = FindPinOf(intermediate, PINDIR_OUTPUT, nullptr, nullptr, true);
        if (!sourcePin) {
            return E_FAIL;
        }
    }
    ComPtr<IPin> sinkIn = FindPinOf(sink, PINDIR_INPUT, nullptr, nullptr, true);
    if (!sinkIn) {
        return E_FAIL;
    }
    return graph->Connect(sourcePin.Get(), sinkIn.Get());
}

HRESULT CCaptureGraphBuilder::FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID iid,
                                            void** object)
{
    // The out pointer is cleared first. With a category, only the matching output pin is asked,
    // whether connected or not. Without one, type is unused: the filter is asked first, then each
    // of its pins in order.
    if (!filter || !object) {
        return E_POINTER;
    }
    *object = nullptr;
    if (category) {
        ComPtr<IPin> pin = FindPinOf(filter, PINDIR_OUTPUT, category, type, false);
        if (!pin) {
            return E_FAIL;
        }
        return pin->QueryInterface(iid, object);
    }
    if (SUCCEEDED(filter->QueryInterface(iid, object))) {
        return S_OK;
    }
    for (ComPtr<IPin>& pin : FilterPins(filter)) {
        if (SUCCEEDED(pin->QueryInterface(iid, object))) {
            return S_OK;
        }
    }
    return E_NOINTERFACE;
}
