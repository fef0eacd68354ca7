// Movies for the dialog through the movie module.
#include "tavrel/dialog/MovieRoutines.h"

#include "graph/CameraHelper.h"
#include "movie/Movie.h"
#include "movie/MovieState.h"
#include "platform/qt/QtWindowSystem.h"
#include "tavrel/dialog/FullScreen.h"

namespace {
// The settings page lists the camera's formats through the movie's own graph builder slot,
// which is free while the page is open.
IGraphBuilder** MovieGraphSlot() { return Movie().graphBuilder.GetAddressOf(); }
} // namespace

MovieRoutines::MovieRoutines(platform::qt::QtWindowSystem& windows_) : windows(windows_) {}

MovieRoutines::~MovieRoutines()
{
    SetFullScreenHandler(nullptr);
    SetCameraSettingsGraphSlot(nullptr);
}

void MovieRoutines::Prepare(QWidget* dialog)
{
    dialogWindow = windows.AttachWidget(dialog);
    SetFullScreenHandler([](bool on) { SetFullScreen(on); });
    SetCameraSettingsGraphSlot(&MovieGraphSlot);
    PrepareRoutines(dialogWindow);
}

bool MovieRoutines::Run(const std::string& source, double& selectionStart, double& selectionEnd, std::string& message)
{
    selectionStart = selectionEnd = 0;
    if (!VideoWindow()) {
        message = "The video window could not be made; see log.txt.";
        return false;
    }
    RunRoutines(source, selectionStart, selectionEnd);
    return true;
}

void MovieRoutines::Restore() { RestoreMovie(); }
