// What the dialog calls to run movies: the video window made once, one movie run at a time
// through its own message loop, and the user's actions on a running movie.
//
// Threads: every function here runs on the UI thread (the thread that created the video window
// and runs the loop).
#pragma once

#include "platform/window/Window.h"

#include <functional>
#include <string>

// Camera frames between two preview pictures while config.xml names no "Application/Preview.period".
constexpr int kDefaultPreviewPeriod = 10;

// Creates the video window (class "GrabberRoutine") as a hidden child of parent. Once per
// process, before the first movie; the window lives as long as the dialog.
void PrepareRoutines(platform::HWND parent);

// Runs one movie until it ends: "CAM" records the camera into capture files, a name holding
// ".avi" or ".wmv" converts that file into capture files, anything else is a recording (a
// tab-separated list of capture files) played in the video window. The playback selection
// (seconds) comes back in selectionStart and selectionEnd; start below end means the user marked
// a span. Returns when the user stops the movie, a played recording is finished, or the graph
// could not be built.
void RunRoutines(const std::string& source, double& selectionStart, double& selectionEnd);

// User actions on the running movie (keys, taps, the dialog's notification icon).
void StopMovie();
void MinimizeMovie();   // hides the application; the movie goes on in the background
void RestoreMovie();    // shows it again after MinimizeMovie
void StepFrame(bool forward);

// The video window, or null before PrepareRoutines (or when it could not be made).
platform::HWND VideoWindow();
bool IsMovieMinimized();

// Why the last movie could not start ("Record Video" without a usable camera), for the user;
// empty when it ran.
const std::string& MovieFailure();

// What the video window has to say over the picture ("Camera lost, trying again", "Recording held
// up: ...", "Recording resumed"); the handler shows it above the window, empty text hides it.
// Without one the line is only logged.
void SetStatusLineHandler(std::function<void(const std::string& text)> handler);

// Full-screen mode belongs to the dialog: minimizing a movie switches it off and restoring
// switches it on through this function. Without one the screen mode is left alone.
void SetFullScreenHandler(std::function<void(bool on)> handler);
