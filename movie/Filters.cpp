/*
 * Registers the platform filters, then the sample grabber, then the file capturer.
 */
#include "movie/Filters.h"

#include "media/filters/PlatformFilters.h"
#include "recording/FileCapturer.h"
#include "recording/SampleGrabber.h"

void RegisterFilters()
{
    RegisterPlatformFilters();
    RegisterSampleGrabber();
    RegisterFileCapturer();
}
