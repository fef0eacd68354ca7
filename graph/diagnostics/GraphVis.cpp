// Layout of the graph drawing: a depth-first walk from the root. The first connection of a
// filter goes on along its line; each further one starts a new line below, joined by "\" to
// where it leaves its filter. A filter reached a second time is named again in parentheses.
#include "graph/diagnostics/GraphVis.h"

#include "foundation/Log.h"

#include <set>

namespace {

class Canvas {
public:
    void Put(size_t row, size_t column, const std::string& text)
    {
        if (rows.size() <= row) {
            rows.resize(row + 1);
        }
        std::string& line = rows[row];
        if (line.size() < column + text.size()) {
            line.resize(column + text.size(), ' ');
        }
        line.replace(column, text.size(), text);
    }
    size_t Rows() const { return rows.size(); }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines = rows;
        for (std::string& line : lines) {
            line.erase(line.find_last_not_of(' ') + 1);
        }
        return lines;
    }

private:
    std::vector<std::string> rows;
};

// Draws node at (row, column) and what it feeds; returns the next free row.
size_t Place(Canvas& canvas, const FilterNode* node, size_t row, size_t column, std::set<const FilterNode*>& seen)
{
    if (!seen.insert(node).second) {
        canvas.Put(row, column, "(" + node->label + ")");
        return row + 1;
    }
    canvas.Put(row, column, node->label);
    const size_t end = column + node->label.size();
    size_t nextRow = row + 1;
    bool first = true;
    for (const FilterNode::PinNode& pin : node->outputs) {
        if (!pin.peer) {
            continue;
        }
        const std::string arrow = " -[" + pin.label + "]-> " + pin.peerPin + ":";
        if (first) {
            canvas.Put(row, end, arrow);
            nextRow = std::max(nextRow, Place(canvas, pin.peer, row, end + arrow.size(), seen));
            first = false;
            continue;
        }
        // A branch: a line down from this filter's end to the new row.
        for (size_t between = row + 1; between < nextRow; ++between) {
            canvas.Put(between, end + 1, "|");
        }
        canvas.Put(nextRow, end + 1, "\\" + arrow.substr(2));
        nextRow = Place(canvas, pin.peer, nextRow, end + arrow.size(), seen);
    }
    return nextRow;
}

} // namespace

std::vector<std::string> FilterNode::Layout(const FilterNode* root)
{
    if (!root) {
        return {};
    }
    Canvas canvas;
    std::set<const FilterNode*> seen;
    Place(canvas, root, 0, 0, seen);
    return canvas.Lines();
}

void FilterNode::DrawGraph(const FilterNode* root)
{
    for (const std::string& line : Layout(root)) {
        Log::Writef(Log::Info, "  %s", line.c_str());
    }
}
