// The model of the graph for its drawing: one FilterNode per filter, one pin node per pin, and
// a link from every connected output pin to the node of the filter it feeds.
#include "graph/diagnostics/DumpGraph.h"

#include "media/framework/FilterGraph.h"
#include "media/framework/MediaType.h"
#include "graph/diagnostics/GraphVis.h"
#include "foundation/Log.h"
#include "foundation/Report.h"

#include <map>
#include <memory>
#include <vector>

namespace {

// The object's address cut to 32 bits, only to tell filters and pins apart in the %08X warnings.
uint32_t Identity(const void* object) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object)); }

// A connected output pin, waiting to be linked once every filter has its node.
struct PendingLink {
    FilterNode* node;
    // An index, not a pointer, because pushing later pins may move the elements of node->outputs.
    size_t output;       // index in node->outputs
    // Holds a reference to the peer pin until the second pass links it.
    ComPtr<IPin> peer;   // the input pin it feeds
};

} // namespace

// Builds the model in two passes and then draws it. The first pass makes a node for each filter
// and its pins and queues each connected output pin. The second pass resolves each queued pin
// through nodeOf, once every filter has its node.
void TestDumpGraph(IFilterGraph* pGraph)
{
    if (!REPORT_ASSERT(pGraph)) {
        return;
    }
    ComPtr<IEnumFilters> filters;
    if (!REPORT_HR(pGraph->EnumFilters( &filters ))) {
        return;
    }

    std::vector<std::unique_ptr<FilterNode>> nodes;
    std::map<IBaseFilter*, FilterNode*> nodeOf; // filters of the graph (the graph holds them)
    std::vector<PendingLink> links;
    FilterNode* root = nullptr;

    IBaseFilter* raw = nullptr;
    while (filters->Next(1, &raw, nullptr) == S_OK) {
        // Attach takes over the reference Next returned, so the filter is released at the end of
        // each iteration.
        ComPtr<IBaseFilter> filter = ComPtr<IBaseFilter>::Attach(raw);
        FILTER_INFO filterInfo{};
        if (FAILED(filter->QueryFilterInfo(&filterInfo))) {
            Log::Writef(Log::Warning, "Filter 0x%08X failed QueryFilterInfo", Identity(filter.Get()));
            continue;
        }
        // QueryFilterInfo adds a reference to the graph; it is dropped at once.
        if (filterInfo.pGraph) {
            filterInfo.pGraph->Release();
        }
        const std::string filterName = Util::UnicodeToAnsi(filterInfo.achName);
        nodes.push_back(std::make_unique<FilterNode>(filterName));
        FilterNode* node = nodes.back().get();
        nodeOf[filter.Get()] = node;

        ComPtr<IEnumPins> pins;
        if (FAILED(filter->EnumPins(&pins))) {
            Log::Writef(Log::Warning, "Filter 0x%08X '%s' failed EnumPins", Identity(filter.Get()), filterName.c_str());
            // The continue also skips the root check below, so such a filter keeps its node and
            // can be linked to, but never becomes the root.
            continue;
        }
        IPin* rawPin = nullptr;
        while (pins->Next(1, &rawPin, nullptr) == S_OK) {
            ComPtr<IPin> pin = ComPtr<IPin>::Attach(rawPin);
            PIN_INFO pinInfo{};
            if (FAILED(pin->QueryPinInfo(&pinInfo))) {
                Log::Writef(Log::Warning, "Filter 0x%08X '%s' pin 0x%08X failed QueryPinInfo", Identity(filter.Get()),
                            filterName.c_str(), Identity(pin.Get()));
                continue;
            }
            if (pinInfo.pFilter) {
                pinInfo.pFilter->Release();
            }
            const bool output = pinInfo.dir == PINDIR_OUTPUT;
            const std::string pinName = Util::UnicodeToAnsi(pinInfo.achName);
            FilterNode::PinNode pinNode{pinName, nullptr, {}};

            ComPtr<IPin> peer;
            CMediaType connection;
            // A pin counts as connected only when both its peer and its connection type can be
            // read; otherwise it is warned about.
            if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer && SUCCEEDED(pin->ConnectionMediaType(&connection))) {
                pinNode.label += " " + GuidName(connection.majortype) + " " + GuidName(connection.subtype) + " " +
                                 GuidName(connection.formattype);
                // Only output pins queue a link, so each connection is linked once, from the side
                // that feeds.
                if (output) {
                    // outputs.size() is the index this pin takes when it is pushed below.
                    links.push_back(PendingLink{node, node->outputs.size(), peer});
                }
            } else {
                Log::Writef(Log::Warning, "Filter 0x%08X '%s' pin 0x%08X '%s' %s has no connection!",
                            Identity(filter.Get()), filterName.c_str(), Identity(pin.Get()), pinName.c_str(),
                            output ? ">>" : "<<");
            }
            (output ? node->outputs : node->inputs).push_back(std::move(pinNode));
        }
        // The last filter enumerated without input pins is the root; with none, nothing is drawn.
        if (node->inputs.empty()) {
            root = node;
        }
    }

    for (PendingLink& link : links) {
        ComPtr<IBaseFilter> peerFilter = PinFilter(link.peer.Get());
        auto found = nodeOf.find(peerFilter.Get());
        if (found == nodeOf.end()) {
            continue; // a filter outside the graph, or one whose information failed
        }
        FilterNode::PinNode& pinNode = link.node->outputs[link.output];
        pinNode.peer = found->second;
        PIN_INFO peerInfo{};
        // If the peer's pin information fails, the link stays with an empty peerPin.
        if (SUCCEEDED(link.peer->QueryPinInfo(&peerInfo))) {
            if (peerInfo.pFilter) {
                peerInfo.pFilter->Release();
            }
            pinNode.peerPin = Util::UnicodeToAnsi(peerInfo.achName);
        }
    }

    if (root) {
        FilterNode::DrawGraph(root);
    }
}
