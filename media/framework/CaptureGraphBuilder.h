// The capture graph builder: renders a capture stream from a source pin through an optional
// middle filter to a sink, and finds interfaces on a filter's capture pin.
#pragma once

#include "media/framework/Interfaces.h"

#include <mutex>

// Threads: the application's thread; m_lock guards the graph pointer.
class CCaptureGraphBuilder : public CUnknown, public ICaptureGraphBuilder2 {
public:
    CCaptureGraphBuilder(IUnknown* outer, HRESULT* result);
    ~CCaptureGraphBuilder() override;

    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT SetFiltergraph(IGraphBuilder* graph) override;
    HRESULT GetFiltergraph(IGraphBuilder** graph) override;
    // Source pin: an unconnected output pin of source of the category (or, when no pin
    // names a category, the first unconnected output pin) offering the major type (or any).
    HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source, IBaseFilter* intermediate,
                         IBaseFilter* sink) override;
    // With a category: the interface of that output pin of filter; without: of the filter,
    // else of one of its pins.
    HRESULT FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID iid,
                          void** object) override;

private:
    std::mutex m_lock;
    IGraphBuilder* m_graph = nullptr; // one reference
};

// The first pin of filter in direction dir, unconnected when asked, of category (null: any).
ComPtr<IPin> FindPinOf(IBaseFilter* filter, PIN_DIRECTION dir, const GUID* category, const GUID* type,
                       bool unconnectedOnly);
