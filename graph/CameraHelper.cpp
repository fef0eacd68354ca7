// Camera discovery, the capture filter's configuration and the list of capture formats.
#include "graph/CameraHelper.h"

#include "media/framework/CaptureInterfaces.h"
#include "media/framework/ObjectFactory.h"
#include "media/filters/DeviceManager.h"
#include "platform/LastError.h"
#include "foundation/Log.h"
#include "foundation/Report.h"
#include "graph/FirstStartFormat.h"
#include "graph/SinglePropertyBag.h"
#include "foundation/Util.h"

#include <algorithm>
#include <cwchar>

namespace {

// The default slot hands out this file's own pointer. SetCameraSettingsGraphSlot can point
// GetCameraSettings at another caller's pointer instead.
IGraphBuilder* ownGraphBuilder = nullptr;
IGraphBuilder** OwnGraphSlot() { return &ownGraphBuilder; }
GraphBuilderSlot graphSlot = &OwnGraphSlot;

// "Head (0x80004005 Unspecified error)" with the condition line of the call.
void ReportCall(const std::string& head, HRESULT hr, const std::string& call)
{
    // The result is stored before Failure is called, so the reported line and Report::lastResult
    // agree.
    Report::lastResult.store(hr, std::memory_order_relaxed);
    Report::Failure(head + " (" + platform::ResultText(hr) + ")", "SUCCEEDED( __hares = ( " + call + " ) )");
}

// Sets the zoom to its minimum; every failure is reported and the build goes on.
void SetMinimumZoom(IBaseFilter* camera)
{
    ComPtr<IAMCameraControl> cameraControl;
    HRESULT hr = camera->QueryInterface(IID_IAMCameraControl, reinterpret_cast<void**>(cameraControl.GetAddressOf()));
    // A success that still yields no pointer is reported as E_NOINTERFACE, so the stored result is
    // always a failure code.
    if (FAILED(hr) || !cameraControl) {
        ReportCall("Camera doesn't has any controls", FAILED(hr) ? hr : E_NOINTERFACE,
                   "camera->QueryInterface(IID_IAMCameraControl, (void**)&cameraControl)");
        return;
    }
    LONG min = 0, max = 0, step = 0, def = 0, flags = 0;
    hr = cameraControl->GetRange(CameraControl_Zoom, &min, &max, &step, &def, &flags);
    if (FAILED(hr)) {
        ReportCall("Camera doesn't has zoom controls", hr,
                   "cameraControl->GetRange(CameraControl_Zoom, &min, &max, &step, &def, &flags)");
        return;
    }
    Log::Writef(Log::Info, "Camera zoom info: min=%d, max=%d, step=%d, def=%d, setting minimum one", min, max, step,
                def);
    // The minimum from GetRange, set in manual mode. A failure here is only reported; listing
    // formats goes on.
    hr = cameraControl->Set(CameraControl_Zoom, min, CameraControl_Flags_Manual);
    if (FAILED(hr)) {
        ReportCall("Camera zoom setting failed", hr, "cameraControl->Set(CameraControl_Zoom, min, CameraControl_Flags_Manual)");
    }
}

// The format text of one capability, or empty when it does not describe a listable picture.
std::string FormatText(const AM_MEDIA_TYPE* mt)
{
    // Non-video capabilities are skipped silently. A video capability without a whole
    // VIDEOINFOHEADER trips the assertion, and the size check keeps the cast below within the
    // format block.
    if (!mt || GuidName(mt->majortype) != GuidName(MEDIATYPE_Video)) {
        return {};
    }
    if (mt->formattype != FORMAT_VideoInfo || mt->cbFormat < sizeof(VIDEOINFOHEADER) || !mt->pbFormat) {
        REPORT_ASSERT_TEXT(false, "false");
        return {};
    }
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
    if (info->bmiHeader.biWidth <= 0 || info->bmiHeader.biHeight <= 0) {
        return {}; // a top-down or empty picture is not offered
    }
    // A capability without a frame time gives no rate; it is listed at 0 frames per second.
    const int fps = info->AvgTimePerFrame > 0 ? static_cast<int>(kUnitsPerSecond / info->AvgTimePerFrame) : 0;
    return Util::Format("%d x %d @ %d", static_cast<int>(info->bmiHeader.biWidth),
                        static_cast<int>(info->bmiHeader.biHeight), fps);
}

} // namespace

// A null buffer answers E_POINTER. Without a device the answer is E_FAIL and the buffer is left
// untouched. Otherwise the first device's name is copied and every device found is logged.
HRESULT FindCameraDriver(wchar_t* name)
{
    if (!name) {
        Report::Failure("Getting camera driver name FAILED: null ptr passed", "name");
        return E_POINTER;
    }
    platform::DeviceInformation deviceInfo;
    platform::DeviceSearchHandle handle = platform::FindFirstDevice(platform::kCameraDeviceClass, &deviceInfo);
    // A found device needs a non-null, valid search handle and a device handle. The search is
    // closed only when its handle is valid.
    if (!(handle && deviceInfo.hDevice && handle != platform::kInvalidDeviceSearch)) {
        // A machine without a camera waits for one (or records the test pattern with TAVREL_CAMERA=test):
        // worth a line, not a failure.
        Log::Write(Log::Info, "No camera device found");
        if (handle && handle != platform::kInvalidDeviceSearch) {
            platform::FindDeviceClose(handle);
        }
        return E_FAIL;
    }
    // Truncated to kCameraDriverNameChars - 1 characters so the terminator always fits.
    const size_t length = std::min(std::wcslen(deviceInfo.szLegacyName), kCameraDriverNameChars - 1);
    std::wmemcpy(name, deviceInfo.szLegacyName, length);
    name[length] = L'\0';
    // do-while, so the first device is logged before FindNextDevice is asked for more.
    do {
        Log::Writef(Log::Info, "Camera found: '%s'", Util::UnicodeToAnsi(deviceInfo.szLegacyName).c_str());
    } while (platform::FindNextDevice(handle, &deviceInfo));
    platform::FindDeviceClose(handle);
    return S_OK;
}

// *sourceFilter is cleared first, so an early return leaves the caller no filter.
// FindCameraDriver's result is ignored, so the open goes on with the default name.
HRESULT OpenCamera(IBaseFilter** sourceFilter)
{
    if (!REPORT_ASSERT(sourceFilter)) {
        return E_POINTER;
    }
    *sourceFilter = nullptr;
    wchar_t name[kCameraDriverNameChars] = L"CAM*";
    FindCameraDriver(name); // without a camera the name stays "CAM*"
    Log::Writef(Log::Info, "Camera name: '%s'", Util::UnicodeToAnsi(name).c_str());

    Log::Write(Log::Info, "Configuring camera properties bag");
    VARIANT driverName;
    driverName.vt = VT_BSTR;
    driverName.bstrVal = name;
    SinglePropBag propBag(1);
    if (!REPORT_HR_COMPILED(propBag.Write(L"VCapName", &driverName), "propBag.Write( TEXT( \"VCapName\" ), &driverName )",
                            "propBag.Write( L\"VCapName\", &driverName )")) {
        return Report::LastResult();
    }
    VariantClear(&driverName);
    Log::Write(Log::Info, "Camera properties bag configured");

    Log::Write(Log::Info, "Creating video capture filter");
    if (!REPORT_HR_COMPILED(CoCreateInstance(CLSID_VideoCapture, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                             reinterpret_cast<void**>(sourceFilter)),
                            "CoCreateInstance( CLSID_VideoCapture, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter, (void**)sourceFilter )",
                            "CoCreateInstance( CLSID_VideoCapture, 0, CLSCTX_INPROC_SERVER, IID_IBaseFilter, (void**)sourceFilter )")) {
        return Report::LastResult();
    }

    // Failures to reach the property bags are reported but not returned. The filter is still
    // handed back with S_OK, just not loaded with the name.
    ComPtr<IPersistPropertyBag> propertyBag;
    REPORT_HR((*sourceFilter)->QueryInterface( IID_IPersistPropertyBag, (void**)&propertyBag ));
    ComPtr<IPropertyBag> bag;
    REPORT_HR(propBag.QueryInterface( IID_IPropertyBag, (void**)&bag ));
    if (propertyBag && bag) {
        Log::Write(Log::Info, "Setting video capture filter properties");
        REPORT_HR_COMPILED(propertyBag->Load(bag.Get(), nullptr), "propertyBag->Load( bag, NULL )",
                           "propertyBag->Load( bag, 0 )");
    }
    // The bag answered without counting; the owner's scope, not this release, ends it.
    bag.Reset();
    propertyBag.Reset();
    return S_OK;
}

std::vector<std::string> GetCameraSettingsImpl(ICaptureGraphBuilder2* capture, IBaseFilter* camera,
                                               const std::string& wanted)
{
    std::vector<std::string> formats;
    // Both pointers are required; otherwise an empty list comes back.
    if (!REPORT_ASSERT(capture && camera)) {
        return formats;
    }
    SetMinimumZoom(camera);

    ComPtr<IAMStreamConfig> config;
    if (!REPORT_HR(capture->FindInterface( &PIN_CATEGORY_CAPTURE, 0, camera, IID_IAMStreamConfig, (void**)&config ))) {
        return formats;
    }
    int formatsCount = 0;
    int capsSize = 0;
    if (!REPORT_HR(config->GetNumberOfCapabilities( &formatsCount, &capsSize ))) {
        return formats;
    }
    // GetStreamCaps writes capsSize bytes into scc, so any other size would not fit the structure
    // on the stack.
    if (!REPORT_ASSERT_TEXT(capsSize == sizeof(VIDEO_STREAM_CONFIG_CAPS), "capsSize == sizeof( VIDEO_STREAM_CONFIG_CAPS )")) {
        return formats;
    }
    for (int formatIdx = 0; formatIdx < formatsCount; ++formatIdx) {
        AM_MEDIA_TYPE* mt = nullptr;
        VIDEO_STREAM_CONFIG_CAPS scc{};
        // A capability that fails is skipped, and mt stays null, so there is nothing to free.
        if (!REPORT_HR(config->GetStreamCaps( formatIdx, &mt, (BYTE*)&scc ))) {
            continue;
        }
        const std::string text = FormatText(mt);
        if (!text.empty()) {
            // Duplicates keep only their first place. Repeated texts are neither logged nor set
            // again.
            if (std::find(formats.begin(), formats.end(), text) == formats.end()) {
                Log::Writef(Log::Detail, "Supported video format: %s", text.c_str());
                formats.push_back(text);
                if (text == wanted) {
                    // Only a capability whose text equals wanted is set, and SetFormat's result is
                    // ignored. An empty wanted, as GetCameraSettings passes, never matches,
                    // because empty texts are not listed.
                    config->SetFormat(mt);
                }
            }
        }
        if (mt) {
            // Freed on every pass, whether or not its text was listed.
            DeleteMediaType(mt);
        }
    }
    return formats;
}

// A null slot restores this file's own pointer.
void SetCameraSettingsGraphSlot(GraphBuilderSlot slot) { graphSlot = slot ? slot : &OwnGraphSlot; }

std::vector<std::string> GetCameraSettings()
{
    std::vector<std::string> formats;
    // graphBuilder is a reference into the slot, so CoCreateInstance writes the graph straight
    // into the slot's pointer.
    IGraphBuilder*& graphBuilder = *graphSlot();
    ComPtr<ICaptureGraphBuilder2> capture;
    ComPtr<IBaseFilter> camera;
    // && stops at the first failing step. The steps after it do not run, and the teardown below
    // still runs.
    const bool built =
        REPORT_HR_COMPILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                            reinterpret_cast<void**>(&graphBuilder)),
                           "CoCreateInstance( CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, (void**)&graphBuilder )",
                           "CoCreateInstance( CLSID_FilterGraph, 0, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, (void**)&graphBuilder )") &&
        REPORT_HR_COMPILED(CoCreateInstance(CLSID_CaptureGraphBuilder, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&capture)),
                           "CoCreateInstance( CLSID_CaptureGraphBuilder, NULL, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2, (void**)&capture )",
                           "CoCreateInstance( CLSID_CaptureGraphBuilder, 0, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2, (void**)&capture )") &&
        REPORT_HR(capture->SetFiltergraph( graphBuilder )) && REPORT_HR(OpenCamera( &camera )) &&
        REPORT_HR_COMPILED(graphBuilder->AddFilter(camera.Get(), L"Source"),
                           "graphBuilder->AddFilter( camera, TEXT( \"Source\" ) )",
                           "graphBuilder->AddFilter( camera, L\"Source\" )");
    if (built) {
        // The settings page shows what a recording would choose while config.xml names no format.
        ApplyFirstStartFormat(capture.Get(), camera.Get(), false);
        formats = GetCameraSettingsImpl(capture.Get(), camera.Get(), "");
    }
    // The camera, the capture builder and the graph, in that order.
    camera.Reset();
    capture.Reset();
    // The graph is released whenever it was created, even when a later step failed. The slot's
    // pointer is left null after every call.
    if (graphBuilder) {
        graphBuilder->Release();
        graphBuilder = nullptr;
    }
    return formats;
}
