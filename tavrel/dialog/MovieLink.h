// What the dialog asks of movie control: make the video window once, run one movie to its end,
// bring a hidden movie back. The application's link calls the movie module; dialog tests hand
// the dialog a link of their own.
//
// Threads: UI thread only. Run returns when the movie is over; it runs a message loop of its own
// meanwhile, so the dialog re-checks its state afterwards.
#pragma once

#include <string>

class QWidget;

class MovieLink {
public:
    virtual ~MovieLink() = default;
    // Lets movie control create the video window as a child of the dialog.
    virtual void Prepare(QWidget* dialog) = 0;
    // Runs the movie of source ("CAM" records the camera; otherwise a tab-separated list of
    // capture files to play). The marked span comes back in seconds. False when no movie could
    // run at all; why is in message (for the user) and in the log.
    virtual bool Run(const std::string& source, double& selectionStart, double& selectionEnd, std::string& message) = 0;
    // Shows a movie that the user hid, when there is one.
    virtual void Restore() = 0;
};
