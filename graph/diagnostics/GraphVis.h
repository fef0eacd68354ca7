// A text drawing of a filter graph for the log: filters as their names, each connection as an
// arrow labelled with the output pin and the type it carries, a branch on a line of its own.
#pragma once

#include <string>
#include <vector>

// One filter of the model TestDumpGraph builds. Nodes are owned by the caller; links point
// at other nodes of the same model.
class FilterNode {
public:
    struct PinNode {
        std::string label;           // pin name, and the connection type when connected
        FilterNode* peer = nullptr;  // output pins: the filter node the pin feeds, if any
        std::string peerPin;         // output pins: the name of the input pin it feeds
    };

    explicit FilterNode(std::string name) : label(std::move(name)) {}

    // Writes the drawing of the graph reachable from root, one "  %s" information line each.
    static void DrawGraph(const FilterNode* root);
    // The lines of the drawing, trailing spaces removed; empty for a null root.
    static std::vector<std::string> Layout(const FilterNode* root);

    std::string label;
    std::vector<PinNode> inputs;
    std::vector<PinNode> outputs;
};
