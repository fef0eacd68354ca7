// Undoes a connection that intelligent connection made: walks upstream from an input pin to a
// source filter, disconnecting each link and removing the converters found between them.
#pragma once

#include "media/framework/Interfaces.h"

// Disconnects the chain that ends at pin (an input pin) and removes every filter on it between
// the pin's filter and source. Neither source nor the pin's own filter is removed, nor a filter
// at which the walk stops for lack of a further connection. Failures are reported and, where
// the walk can still go on, it goes on. Runs on the thread that builds the graph.
void CleanGraph(IPin* pin, IBaseFilter* source, IFilterGraph* graphBuilder);
