// The upstream walk of CleanGraph.
#include "graph/GraphCleaner.h"

#include "foundation/Report.h"

void CleanGraph(IPin* pin, IBaseFilter* source, IFilterGraph* graphBuilder)
{
    if (!REPORT_ASSERT(pin && graphBuilder)) {
        return;
    }
    // The walk starts at pin; currFilter stays null until the first link has been followed.
    ComPtr<IPin> currPin(pin);
    ComPtr<IBaseFilter> currFilter; // the filter just walked through: removed once both its links are undone
    // The loop ends once the filter just passed is source. Because a filter is removed only on the
    // step after it is passed, source is never removed.
    while (currFilter.Get() != source) {
        ComPtr<IPin> connectedPin;
        if (!REPORT_HR(currPin->ConnectedTo( &connectedPin ))) {
            break;
        }
        PIN_INFO info{};
        if (!REPORT_HR(connectedPin->QueryPinInfo( &info ))) {
            break;
        }
        // Attach takes over the reference that QueryPinInfo added to pFilter.
        ComPtr<IBaseFilter> nextFilter = ComPtr<IBaseFilter>::Attach(info.pFilter);
        if (!nextFilter) {
            break;
        }

        // The link that leads on upstream: the first other connected pin of the next filter.
        ComPtr<IPin> followingPin;
        ComPtr<IEnumPins> pinsEnum;
        if (REPORT_HR(info.pFilter->EnumPins( &pinsEnum ))) {
            IPin* candidate = nullptr;
            // Only the first other pin that has a connection is followed; the rest of a branching
            // filter's links are left alone.
            while (!followingPin && pinsEnum->Next(1, &candidate, nullptr) == S_OK) {
                ComPtr<IPin> held = ComPtr<IPin>::Attach(candidate);
                ComPtr<IPin> peer;
                if (held.Get() != connectedPin.Get() && SUCCEEDED(held->ConnectedTo(&peer)) && peer) {
                    followingPin = held;
                }
            }
        }

        // Both ends of the link are disconnected, because in a filter graph disconnecting one pin
        // does not disconnect its peer.
        REPORT_HR_TEXT(graphBuilder->Disconnect(connectedPin.Get()), "graphBuilder->Disconnect( connectedPin )");
        REPORT_HR_TEXT(graphBuilder->Disconnect(currPin.Get()), "graphBuilder->Disconnect( currPin )");
        // On the first step currFilter is null, so the pin's own filter is kept.
        if (currFilter) {
            REPORT_HR_TEXT(graphBuilder->RemoveFilter(currFilter.Get()), "graphBuilder->RemoveFilter( currFilter )");
        }
        currFilter = nextFilter;
        if (!followingPin) {
            // With no further connection the walk ends here, and the filter just reached is never
            // removed.
            break;
        }
        currPin = followingPin;
    }
}
