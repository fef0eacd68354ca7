// A graph with the framework's test filters, for the tests of the graph utilities and the
// sample grabber: filters made with new are handed to the graph, which holds them.
#pragma once

#include "TestFilters.h"

#include "media/framework/FilterGraph.h"
#include "media/framework/ObjectFactory.h"

#include <gtest/gtest.h>

namespace testing_support {

class GraphFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&graph)),
                  S_OK);
        ASSERT_EQ(graph.As(IID_IMediaControl, control), S_OK);
    }
    void TearDown() override
    {
        if (control) {
            control->Stop();
        }
        control.Reset();
        graph.Reset();
        EXPECT_EQ(testfilters::liveObjects, 0) << "a test filter outlived its graph";
    }

    template <class F>
    F* Add(F* filter, const wchar_t* name)
    {
        ComPtr<IBaseFilter> hold(filter);
        EXPECT_EQ(graph->AddFilter(filter, name), S_OK);
        return filter;
    }

    static ComPtr<IPin> Pin(CBaseFilter* filter, int n) { return ComPtr<IPin>(filter->GetPin(n)); }

    bool InGraph(const wchar_t* name)
    {
        ComPtr<IBaseFilter> found;
        return graph->FindFilterByName(name, &found) == S_OK;
    }

    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
};

} // namespace testing_support
