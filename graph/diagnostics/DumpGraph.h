// Writes a finished graph to the log: a warning for every unconnected pin, then the drawing
// of the graph from its source.
#pragma once

#include "media/framework/Interfaces.h"

// Logs the graph's filters and connections; warns about each pin without a connection.
// Runs on the thread that builds the graph, while the graph is stopped or running.
void TestDumpGraph(IFilterGraph* pGraph);
