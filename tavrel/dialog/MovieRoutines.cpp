// Movie control is not part of this build yet: recording and playback say so instead of running.
#include "tavrel/dialog/MovieRoutines.h"

#include "foundation/Log.h"

void MovieRoutines::Prepare(QWidget*) {}

bool MovieRoutines::Run(const std::string& source, double& selectionStart, double& selectionEnd, std::string& message)
{
    selectionStart = selectionEnd = 0;
    Log::Writef(Log::Warning, "No movie player in this build, '%s' not started", source == "CAM" ? "CAM" : "playback");
    message = "Recording and playback are not available in this build.";
    return false;
}

void MovieRoutines::Restore() {}
