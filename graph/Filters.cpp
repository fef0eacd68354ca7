/*
 * Registers the filter classes that graphs create by class id. RegisterFilters chains the
 * platform, grabber, capturer and playback registrations, and each playback class id also gets a
 * readable name.
 */
#include "graph/Filters.h"

#include "media/filters/PlatformFilters.h"
#include "media/framework/Guid.h"
#include "media/framework/ObjectFactory.h"
#include "playback/BitmapSink.h"
#include "playback/FileReader.h"
#include "recording/FileCapturer.h"
#include "recording/SampleGrabber.h"

void RegisterFilters()
{
    RegisterPlatformFilters();
    RegisterSampleGrabber();
    RegisterFileCapturer();
    RegisterPlaybackFilters();
}

void RegisterPlaybackFilters()
{
    // Each class is paired with a GUID name, so the class id can be shown by that name.
    RegisterClass(ClassEntry{CLSID_FileReader, L"FileReader", &CFileReader::CreateInstance, 0, {}});
    RegisterGuidName(CLSID_FileReader, "CLSID_FileReader");
    RegisterClass(ClassEntry{CLSID_BitmapSink, L"BitmapSink", &CBitmapSink::CreateInstance, 0, {}});
    RegisterGuidName(CLSID_BitmapSink, "CLSID_BitmapSink");
}
