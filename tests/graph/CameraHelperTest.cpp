// Camera access: which camera the capture filter is told to use, and the list of capture
// formats with the zoom and format choices made on the way.
#include "FakeCaptureFilter.h"

#include "media/framework/CaptureGraphBuilder.h"
#include "media/framework/FilterGraph.h"
#include "graph/CameraHelper.h"
#include "support/media/FakeVideoDevices.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using testing_support::Capability;
using testing_support::FakeCaptureRegistration;
using testing_support::FakeCaptureScript;

namespace {

// Frame times are in reference-time units, so one frame at 15 per second lasts a fifteenth of
// kUnitsPerSecond.
constexpr REFERENCE_TIME k15fps = kUnitsPerSecond / 15;
constexpr REFERENCE_TIME k30fps = kUnitsPerSecond / 30;

class CameraHelperTest : public ::testing::Test {
protected:
    testing_support::LogCapture log;
    testing_support::FakeVideoDevices devices; // no camera unless a test adds one
    // The fake filter reads its answers from this script and records what it is asked to do.
    FakeCaptureScript script;
};

TEST_F(CameraHelperTest, WithTwoCamerasBothAreLoggedAndTheFirstIsUsed)
{
    devices.Add("/dev/video0");
    devices.Add("/dev/video1");
    // While the registration lives, creating CLSID_VideoCapture yields the fake filter bound to
    // this script.
    FakeCaptureRegistration registration(script);

    ComPtr<IBaseFilter> camera;
    // Each device is logged as CAMn: in order, the first is chosen, its name is passed to the
    // filter as VCapName and then read back.
    ASSERT_EQ(OpenCamera(&camera), S_OK);

    EXPECT_TRUE(camera);
    EXPECT_TRUE(log.Contains("+++ Camera found: 'CAM1:'"));
    EXPECT_TRUE(log.Contains("+++ Camera found: 'CAM2:'"));
    EXPECT_TRUE(log.Contains("+++ Camera name: 'CAM1:'"));
    EXPECT_TRUE(log.Contains("    Set prop 'VCapName'"));
    EXPECT_TRUE(log.Contains("    Getting prop 'VCapName'... OK: 'CAM1:'"));
    // The fake's Load stored the name it was given.
    EXPECT_EQ(script.driverName, L"CAM1:");
    EXPECT_EQ(log.Count("ASSERT"), 0u);
}

TEST_F(CameraHelperTest, WithoutACameraTheFilterIsToldCamStar)
{
    FakeCaptureRegistration registration(script);

    ComPtr<IBaseFilter> camera;
    ASSERT_EQ(OpenCamera(&camera), S_OK);

    // No camera is how a machine without one records the test pattern: a line, not a failure.
    EXPECT_TRUE(log.Contains("+++ No camera device found"));
    EXPECT_EQ(log.Count("ASSERT"), 0u);
    EXPECT_TRUE(log.Contains("+++ Camera name: 'CAM*'"));
    // With no device the filter is given the name CAM* instead of a device name.
    EXPECT_EQ(script.driverName, L"CAM*");
}

TEST_F(CameraHelperTest, FindCameraDriverRefusesANullBuffer)
{
    // A null buffer is refused with E_POINTER and reported, without any search.
    EXPECT_EQ(FindCameraDriver(nullptr), E_POINTER);
    EXPECT_TRUE(log.Contains("ASSERT Getting camera driver name FAILED: null ptr passed."));
}

TEST_F(CameraHelperTest, AFilterThatCannotBeCreatedFailsOpenCamera)
{
    // Without a registered class the creation error is returned unchanged and camera stays null.
    UnregisterClass(CLSID_VideoCapture);
    ComPtr<IBaseFilter> camera;
    EXPECT_EQ(OpenCamera(&camera), REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(camera);
    EXPECT_TRUE(log.Contains(
        "ASSERT CoCreateInstance( CLSID_VideoCapture, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter, (void**)sourceFilter ) failed: 0x80040154"));
    // The message quotes the call as written, while the condition shows it with NULL already
    // replaced by 0.
    EXPECT_TRUE(log.Contains(
        "Condition: SUCCEEDED( __hares = ( CoCreateInstance( CLSID_VideoCapture, 0, CLSCTX_INPROC_SERVER, IID_IBaseFilter, (void**)sourceFilter ) ) )"));
}

class CameraFormatsTest : public CameraHelperTest {
protected:
    // Each formats test starts with one device, a fresh graph, and a capture builder tied to that
    // graph.
    void SetUp() override
    {
        devices.Add("/dev/video0");
        registration = std::make_unique<FakeCaptureRegistration>(script);
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&graph)),
                  S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                                   reinterpret_cast<void**>(&capture)),
                  S_OK);
        ASSERT_EQ(capture->SetFiltergraph(graph.Get()), S_OK);
        // The RGB565 entry repeats the first entry's text, the negative height marks a top-down
        // format, and the last entry has no frame time.
        script.capabilities = {
            Capability(MEDIASUBTYPE_YUY2, 320, 240, k15fps),
            Capability(MEDIASUBTYPE_RGB565, 320, 240, k15fps), // same text, another subtype
            Capability(MEDIASUBTYPE_YUY2, 176, -144, k15fps),  // top-down
            Capability(MEDIASUBTYPE_YV12, 640, 480, k30fps),
            Capability(MEDIASUBTYPE_YUY2, 160, 120, 0),        // no frame time
        };
    }
    // Pointers are released before the registration, so no fake filter outlives the registration
    // that points it at the script.
    void TearDown() override
    {
        camera.Reset();
        capture.Reset();
        graph.Reset();
        registration.reset();
    }

    // Opens the camera, adds it to the graph as Source, then lists its formats and selects the one
    // whose text matches wanted.
    std::vector<std::string> List(const std::string& wanted)
    {
        EXPECT_EQ(OpenCamera(&camera), S_OK);
        EXPECT_EQ(graph->AddFilter(camera.Get(), L"Source"), S_OK);
        return GetCameraSettingsImpl(capture.Get(), camera.Get(), wanted);
    }

    std::unique_ptr<FakeCaptureRegistration> registration;
    ComPtr<IGraphBuilder> graph;
    ComPtr<ICaptureGraphBuilder2> capture;
    ComPtr<IBaseFilter> camera;
};

TEST_F(CameraFormatsTest, FormatsAreListedOnceInCameraOrderAndTheWantedOneIsSelected)
{
    const std::vector<std::string> formats = List("320 x 240 @ 15");

    // The RGB565 duplicate is dropped, the top-down format is left out entirely, and a zero frame
    // time prints as @ 0.
    EXPECT_EQ(formats, (std::vector<std::string>{"320 x 240 @ 15", "640 x 480 @ 30", "160 x 120 @ 0"}));
    // Only the first capability with the wanted text is chosen.
    ASSERT_EQ(script.formatsSet.size(), 1u);
    // The chosen entry is the YUY2 one that comes first, not the RGB565 one with the same text.
    EXPECT_EQ(script.formatsSet[0].subtype, MEDIASUBTYPE_YUY2);
    EXPECT_EQ(log.Count("    Supported video format: 320 x 240 @ 15"), 1u) << "each format text once";
    EXPECT_FALSE(log.Contains("176 x"));
    // Zoom to its minimum, by hand.
    EXPECT_TRUE(log.Contains("+++ Camera zoom info: min=2, max=9, step=1, def=5, setting minimum one"));
    // Zoom is set to the minimum of 2 with the manual flag, though the default is 5.
    EXPECT_EQ(script.zoom, 2);
    EXPECT_EQ(script.zoomFlags, CameraControl_Flags_Manual);
    EXPECT_EQ(log.Count("ASSERT"), 0u);
}

TEST_F(CameraFormatsTest, AWantedTextSelectsItsOwnCapabilityAndAnUnknownOneNothing)
{
    List("640 x 480 @ 30");
    ASSERT_EQ(script.formatsSet.size(), 1u);
    EXPECT_EQ(script.formatsSet[0].subtype, MEDIASUBTYPE_YV12);

    script.formatsSet.clear();
    // An unknown text still lists all three formats but selects none.
    EXPECT_EQ(GetCameraSettingsImpl(capture.Get(), camera.Get(), "1 x 1 @ 1").size(), 3u);
    EXPECT_TRUE(script.formatsSet.empty());
}

TEST_F(CameraFormatsTest, OddCapabilitiesAreSkippedAndOddRecordSizesGiveNoList)
{
    // The audio entry and the zero-width entry are skipped without a report; only the entry with
    // no format block is reported, and nothing is left to list.
    CMediaType audio = Capability(MEDIASUBTYPE_YUY2, 320, 240, k15fps);
    audio.majortype = MEDIATYPE_Audio;
    CMediaType noFormat = Capability(MEDIASUBTYPE_YUY2, 800, 600, k15fps);
    noFormat.ResetFormatBuffer();
    script.capabilities = {audio, noFormat, Capability(MEDIASUBTYPE_YUY2, 0, 240, k15fps)};
    EXPECT_TRUE(List("").empty());
    EXPECT_EQ(log.Count("ASSERT Assert failed."), 1u); // the capability without a format block
    EXPECT_TRUE(script.formatsSet.empty());

    // A caps size that is not the size of VIDEO_STREAM_CONFIG_CAPS stops the listing before any
    // entry is read.
    script.capsSize = 100;
    EXPECT_TRUE(GetCameraSettingsImpl(capture.Get(), camera.Get(), "").empty());
    EXPECT_TRUE(log.Contains("Condition: capsSize == sizeof( VIDEO_STREAM_CONFIG_CAPS )"));
}

TEST_F(CameraFormatsTest, ACameraWithoutControlsIsReportedAndStillListed)
{
    // A camera without controls is reported but still lists its three formats, and zoom keeps its
    // unset value of -1.
    script.hasControls = false;
    EXPECT_EQ(List("").size(), 3u);
    const std::vector<std::string> lines = log.Matching("Camera doesn't has any controls (0x80004002");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("ASSERT ", 0), 0u);
    EXPECT_EQ(script.zoom, -1);

    script.hasControls = true;
    // With controls but no zoom, the zoom range query fails and is reported.
    script.hasZoom = false;
    GetCameraSettingsImpl(capture.Get(), camera.Get(), "");
    EXPECT_TRUE(log.Contains("ASSERT Camera doesn't has zoom controls (0x"));
}

// A graph pointer slot for the helper to borrow, handed over through a function that returns its
// address.
IGraphBuilder* testSlot = nullptr;
IGraphBuilder** TestSlot() { return &testSlot; }

TEST_F(CameraHelperTest, TheSettingsPageListBuildsAGraphInTheBorrowedSlotAndReleasesIt)
{
    devices.Add("/dev/video0");
    FakeCaptureRegistration registration(script);
    script.capabilities = {Capability(MEDIASUBTYPE_YUY2, 320, 240, k15fps)};
    SetCameraSettingsGraphSlot(&TestSlot);

    // With no wanted text nothing is selected, but zoom is still set to its minimum.
    EXPECT_EQ(GetCameraSettings(), (std::vector<std::string>{"320 x 240 @ 15"}));

    SetCameraSettingsGraphSlot(nullptr);
    // The helper builds its graph in the borrowed slot and releases it, leaving the slot null.
    EXPECT_EQ(testSlot, nullptr);
    EXPECT_TRUE(script.formatsSet.empty()); // listing selects nothing
    EXPECT_EQ(script.zoom, 2);
    EXPECT_EQ(log.Count("ASSERT"), 0u);

    // Without a capture filter the list is empty and the graph is gone again.
    UnregisterClass(CLSID_VideoCapture);
    // Without the capture filter the list is empty and the failed OpenCamera is reported.
    EXPECT_TRUE(GetCameraSettings().empty());
    EXPECT_TRUE(log.Contains("ASSERT OpenCamera( &camera ) failed: 0x80040154"));
}

} // namespace
