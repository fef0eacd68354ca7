// Registration of the platform's own filters.
#include "media/filters/PlatformFilters.h"

#include "media/filters/ColourConverter.h"
#include "media/filters/VideoCapture.h"
#include "media/filters/VideoFileSource.h"

void RegisterPlatformFilters()
{
    // Each entry gives the class ID, display name, factory, class flags and file extensions; the
    // capture filter carries no flags and claims no extensions.
    RegisterClass(ClassEntry{CLSID_VideoCapture, L"Video Capture", &CVideoCapture::CreateInstance, 0, {}});
    RegisterClass(ClassEntry{CLSID_ColourConverter, L"Colour Converter", &CColourConverter::CreateInstance,
                             ClassConverter, {}});
    // The file source claims the ".avi" and ".wmv" extensions.
    RegisterClass(ClassEntry{CLSID_VideoFileSource, L"Video File Source", &CVideoFileSource::CreateInstance,
                             ClassFileSource, {L".avi", L".wmv"}});
    // Only the converter and the file source get readable names for their GUIDs; the capture
    // filter's class ID is left unnamed.
    RegisterGuidName(CLSID_ColourConverter, "CLSID_ColourConverter");
    RegisterGuidName(CLSID_VideoFileSource, "CLSID_VideoFileSource");
}
