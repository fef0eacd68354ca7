// Registration of the platform's own filters.
#include "media/PlatformFilters.h"

#include "media/ColourConverter.h"
#include "media/VideoCapture.h"
#include "media/VideoFileSource.h"

void RegisterPlatformFilters()
{
    // Three classes are registered: capture with no flags, the converter as a converter, and the
    // file source as a file source for ".avi" and ".wmv".
    RegisterClass(ClassEntry{CLSID_VideoCapture, L"Video Capture", &CVideoCapture::CreateInstance, 0, {}});
    RegisterClass(ClassEntry{CLSID_ColourConverter, L"Colour Converter", &CColourConverter::CreateInstance,
                             ClassConverter, {}});
    RegisterClass(ClassEntry{CLSID_VideoFileSource, L"Video File Source", &CVideoFileSource::CreateInstance,
                             ClassFileSource, {L".avi", L".wmv"}});
    // Gives the converter's and the file source's class ids readable names for output.
    RegisterGuidName(CLSID_ColourConverter, "CLSID_ColourConverter");
    RegisterGuidName(CLSID_VideoFileSource, "CLSID_VideoFileSource");
}
