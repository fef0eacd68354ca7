// Movies for the dialog through the movie module.
#include "tavrel/dialog/MovieRoutines.h"

#include "graph/CameraHelper.h"
#include "movie/Movie.h"
#include "movie/MovieState.h"
#include "platform/qt/QtWindowSystem.h"
#include "tavrel/dialog/FullScreen.h"

#include <QLabel>

namespace {
// The settings page lists the camera's formats through the movie's own graph builder slot,
// which is free while the page is open.
IGraphBuilder** MovieGraphSlot() { return Movie().graphBuilder.GetAddressOf(); }
} // namespace

MovieRoutines::MovieRoutines(platform::qt::QtWindowSystem& windows_) : windows(windows_) {}

MovieRoutines::~MovieRoutines()
{
    // Clears the three hooks that Prepare installed; the status-line handler captures this, so
    // leaving it set would let later calls reach a destroyed object.
    SetFullScreenHandler(nullptr);
    SetStatusLineHandler(nullptr);
    SetCameraSettingsGraphSlot(nullptr);
}

void MovieRoutines::Prepare(QWidget* dialog)
{
    dialogWindow = windows.AttachWidget(dialog);
    dialogWidget = dialog;
    SetFullScreenHandler([](bool on) { SetFullScreen(on); });
    SetStatusLineHandler([this](const std::string& text) { ShowStatusLine(text); });
    SetCameraSettingsGraphSlot(&MovieGraphSlot);
    PrepareRoutines(dialogWindow);
}

// Both ends of the span are zeroed first, so each failure path hands back an empty span; a run
// that did happen counts as failed only when MovieFailure is non-empty afterwards.
bool MovieRoutines::Run(const std::string& source, double& selectionStart, double& selectionEnd, std::string& message)
{
    selectionStart = selectionEnd = 0;
    if (!VideoWindow()) {
        message = "The video window could not be made; see log.txt.";
        return false;
    }
    RunRoutines(source, selectionStart, selectionEnd);
    if (!MovieFailure().empty()) {
        message = MovieFailure();
        return false;
    }
    return true;
}

void MovieRoutines::ShowStatusLine(const std::string& text)
{
    if (!dialogWidget) {
        return;
    }
    // Made on first use as a child of the dialog; later calls reuse it.
    if (!statusLabel) {
        statusLabel = new QLabel(dialogWidget);
        statusLabel->setAlignment(Qt::AlignCenter);
        statusLabel->setWordWrap(true);
        statusLabel->setStyleSheet(QStringLiteral("QLabel { background: #b00000; color: white; font-weight: bold; "
                                                  "padding: 6px; }"));
    }
    // Empty text hides the bar.
    if (text.empty()) {
        statusLabel->hide();
        return;
    }
    statusLabel->setText(QString::fromStdString(text));
    // Two text lines plus 12 pixels for the 6-pixel padding above and below: a 16-pixel font gives
    // a bar 44 pixels high, across the dialog's whole width.
    const int height = statusLabel->fontMetrics().height() * 2 + 12;
    statusLabel->setGeometry(0, 0, dialogWidget->width(), height);
    statusLabel->show();
    statusLabel->raise();
}

void MovieRoutines::Restore() { RestoreMovie(); }
