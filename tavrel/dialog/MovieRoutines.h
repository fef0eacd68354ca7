// The application's link to movie control: the dialog becomes a window of the Qt window system,
// the video window its child, and movies run through the movie module's own loop.
//
// Threads: UI thread only.
#pragma once

#include "platform/window/Window.h"
#include "tavrel/dialog/MovieLink.h"

#include <QPointer>

class QLabel;

namespace platform::qt {
class QtWindowSystem;
}

class MovieRoutines : public MovieLink {
public:
    // windows is installed as the process's window system and outlives this link.
    explicit MovieRoutines(platform::qt::QtWindowSystem& windows);
    ~MovieRoutines() override;

    void Prepare(QWidget* dialog) override;
    bool Run(const std::string& source, double& selectionStart, double& selectionEnd, std::string& message) override;
    void Restore() override;

private:
    // Shows the movie's status line in a bar across the top of the dialog, above the video window.
    void ShowStatusLine(const std::string& text);

    platform::qt::QtWindowSystem& windows;
    platform::HWND dialogWindow = nullptr; // the dialog's handle, the video window's parent
    QPointer<QWidget> dialogWidget;
    QPointer<QLabel> statusLabel;          // a child of the dialog, made at the first line
};
