// Undoing a detection connection (CleanGraph) and writing a graph to the log (TestDumpGraph).
#include "GraphFixture.h"

#include "graph/diagnostics/DumpGraph.h"
#include "graph/GraphCleaner.h"
#include "graph/diagnostics/GraphVis.h"
#include "foundation/Util.h"
#include "support/LogCapture.h"

using namespace testfilters;

namespace {

class GraphUtilitiesTest : public testing_support::GraphFixture {
protected:
    // Runs after every test, including those that never registered the converter, so a
    // registration made in one test never serves Connect in the next.
    void TearDown() override
    {
        UnregisterClass(CLSID_TestConverter);
        GraphFixture::TearDown();
    }
    // The name of the filter intelligent connection inserted (the test converter, or the
    // platform's own when another test registered it first); empty when there is none.
    std::wstring Inserted()
    {
        ComPtr<IEnumFilters> filters;
        graph->EnumFilters(&filters);
        IBaseFilter* raw = nullptr;
        std::wstring name;
        // Walks every filter in the graph; the last one named neither "Source" nor "Output" wins,
        // so with two inserted filters only the last enumerated is returned.
        while (filters->Next(1, &raw, nullptr) == S_OK) {
            // Attach takes over the reference Next added, so each filter is released when this
            // ComPtr leaves scope.
            ComPtr<IBaseFilter> filter = ComPtr<IBaseFilter>::Attach(raw);
            FILTER_INFO info{};
            filter->QueryFilterInfo(&info);
            // QueryFilterInfo hands back an added reference to the graph in pGraph; releasing it
            // keeps the graph's count balanced.
            if (info.pGraph) {
                info.pGraph->Release();
            }
            if (std::wstring(info.achName) != L"Source" && std::wstring(info.achName) != L"Output") {
                name = info.achName;
            }
        }
        return name;
    }

    testing_support::LogCapture log;
};

TEST_F(GraphUtilitiesTest, CleaningADirectConnectionOnlyDisconnectsItsTwoPins)
{
    auto* source = Add(new CPatternSource(), L"Source");
    auto* output = Add(new CCountingRenderer(MEDIASUBTYPE_RGB565), L"Output");
    ASSERT_EQ(graph->Connect(Pin(source, 0).Get(), Pin(output, 0).Get()), S_OK);

    // CleanGraph is given the downstream input pin and the upstream filter; both named filters
    // must stay in the graph, only the path between them goes.
    CleanGraph(Pin(output, 0).Get(), source, graph.Get());

    EXPECT_FALSE(source->Stream(0)->IsConnected());
    EXPECT_FALSE(output->pin.IsConnected());
    EXPECT_TRUE(InGraph(L"Source"));
    EXPECT_TRUE(InGraph(L"Output"));
    EXPECT_EQ(log.Count("ASSERT"), 0u);
}

TEST_F(GraphUtilitiesTest, CleaningAChainThroughAConverterRemovesTheConverter)
{
    PatternSettings yuy2;
    yuy2.subtype = MEDIASUBTYPE_YUY2;
    auto* source = Add(new CPatternSource(yuy2), L"Source");
    auto* output = Add(new CCountingRenderer(MEDIASUBTYPE_RGB565), L"Output");
    RegisterClass(ClassEntry{CLSID_TestConverter, L"Test Converter", &CTestConverter::CreateInstance, ClassConverter, {}});
    ASSERT_EQ(graph->Connect(Pin(source, 0).Get(), Pin(output, 0).Get()), S_OK);
    // Precondition: Connect must have placed a filter in between, otherwise the emptiness check
    // after cleaning would pass without proving anything.
    ASSERT_FALSE(Inserted().empty());

    CleanGraph(Pin(output, 0).Get(), source, graph.Get());

    // The converter must be taken out of the graph, not only disconnected.
    EXPECT_EQ(Inserted(), L"");
    EXPECT_FALSE(source->Stream(0)->IsConnected());
    EXPECT_FALSE(output->pin.IsConnected());
    EXPECT_TRUE(InGraph(L"Source"));
    EXPECT_TRUE(InGraph(L"Output"));
    EXPECT_EQ(log.Count("ASSERT"), 0u);
}

TEST_F(GraphUtilitiesTest, CleaningAnUnconnectedPinReportsAndChangesNothing)
{
    auto* source = Add(new CPatternSource(), L"Source");
    auto* output = Add(new CCountingRenderer(MEDIASUBTYPE_RGB565), L"Output");

    // Nothing was connected, so asking the pin for its peer fails; CleanGraph logs that exactly
    // once and removes no filter.
    CleanGraph(Pin(output, 0).Get(), source, graph.Get());

    EXPECT_EQ(log.Count("currPin->ConnectedTo( &connectedPin ) failed"), 1u);
    EXPECT_TRUE(InGraph(L"Source"));
    EXPECT_TRUE(InGraph(L"Output"));
}

TEST_F(GraphUtilitiesTest, AFullyConnectedGraphIsDrawnWithoutWarnings)
{
    PatternSettings yuy2;
    yuy2.subtype = MEDIASUBTYPE_YUY2;
    auto* source = Add(new CPatternSource(yuy2), L"Source");
    auto* output = Add(new CCountingRenderer(MEDIASUBTYPE_RGB565), L"Output");
    RegisterClass(ClassEntry{CLSID_TestConverter, L"Test Converter", &CTestConverter::CreateInstance, ClassConverter, {}});
    ASSERT_EQ(graph->Connect(Pin(source, 0).Get(), Pin(output, 0).Get()), S_OK);

    TestDumpGraph(graph.Get());

    EXPECT_EQ(log.Count("!!! "), 0u);
    EXPECT_EQ(log.Count("has no connection!"), 0u);
    // One line: the source, the converter and the output in stream order, each link with its type.
    const std::vector<std::string> drawing = log.Matching("+++   Source");
    ASSERT_EQ(drawing.size(), 1u);
    const std::string& line = drawing[0];
    const std::string inserted = Util::UnicodeToAnsi(Inserted());
    ASSERT_FALSE(inserted.empty());
    // An inserted filter is drawn as "Pin:Name -[", so this finds the converter's own output link;
    // "Output" is searched from there, which checks the stream order.
    const size_t converter = line.find(":" + inserted + " -[");
    const size_t last = line.find("Output", converter);
    EXPECT_NE(converter, std::string::npos);
    EXPECT_NE(last, std::string::npos);
    // The source's link carries YUY2; RGB565 must appear after the converter, on its link to the
    // output.
    EXPECT_NE(line.find("MEDIATYPE_Video MEDIASUBTYPE_YUY2 FORMAT_VideoInfo"), std::string::npos) << line;
    EXPECT_NE(line.find("MEDIASUBTYPE_RGB565", converter), std::string::npos) << line;
}

TEST_F(GraphUtilitiesTest, AnUnconnectedOutputGivesOneWarningWithItsDirection)
{
    auto* source = Add(new CPatternSource(), L"Source");
    auto* grabberLike = Add(new CInPlaceTest(), L"Middle");
    // ConnectDirect joins only these two pins without intelligent connection, leaving the in-place
    // filter's output pin free to be reported.
    ASSERT_EQ(graph->ConnectDirect(Pin(source, 0).Get(), Pin(grabberLike, 0).Get(), nullptr), S_OK);

    TestDumpGraph(graph.Get());

    const std::vector<std::string> warnings = log.Matching("has no connection!");
    ASSERT_EQ(warnings.size(), 1u);
    // rfind with position 0 tests that the warning starts with this prefix.
    EXPECT_EQ(warnings[0].rfind("!!! Filter 0x", 0), 0u) << warnings[0];
    EXPECT_NE(warnings[0].find("'Middle' pin 0x"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("'Output' >> has no connection!"), std::string::npos) << warnings[0];
    EXPECT_TRUE(log.Contains("+++   Source"));
}

TEST_F(GraphUtilitiesTest, ANullGraphIsReported)
{
    // With no graph the assertion inside TestDumpGraph fires and shows in the log with the
    // condition that failed.
    TestDumpGraph(nullptr);
    EXPECT_TRUE(log.Contains("ASSERT Assert failed."));
    EXPECT_TRUE(log.Contains("Condition: pGraph"));
}

TEST(FilterNodeTest, BranchesGoOnLinesOfTheirOwnAndAFilterReachedTwiceIsNamedOnce)
{
    FilterNode source("Source"), tee("Tee"), left("Left"), right("Right");
    source.outputs.push_back({"Out", &tee, "In"});
    tee.outputs.push_back({"A", &left, "In"});
    tee.outputs.push_back({"B", &right, "In"});
    // Right leads back to Tee, a cycle: the layout must name Tee again in parentheses instead of
    // following it.
    right.outputs.push_back({"Back", &tee, "In2"});

    const std::vector<std::string> lines = FilterNode::Layout(&source);

    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Source -[Out]-> In:Tee -[A]-> In:Left");
    // For "Source -[Out]-> In:Tee", "Tee" starts at 19, so teeEnd is 22 and the branch's backslash
    // must sit at 23, hanging from Tee.
    const size_t teeEnd = lines[0].find("Tee") + 3;
    EXPECT_EQ(lines[1].find('\\'), teeEnd + 1) << lines[1];
    EXPECT_NE(lines[1].find("[B]-> In:Right -[Back]-> In2:(Tee)"), std::string::npos) << lines[1];
    // A null root yields no lines at all.
    EXPECT_TRUE(FilterNode::Layout(nullptr).empty());
}

} // namespace
