// Full-screen mode: the main window covers the whole screen and stays on top of other windows.
// A Linux desktop or framebuffer has no task bar, soft-keyboard button, menu bar or soft
// keyboard of ours to hide or move, so the mode is that placement alone.
//
// Threads: UI thread only. The remembered window is guarded by a QPointer, so a window that is
// destroyed is simply forgotten.
#pragma once

#include <functional>

class QRect;
class QWidget;

// Remembers the main window; later calls place it. Passing null forgets it.
void SetupFullScreen(QWidget* mainWindow);
// On: the main window at the whole screen, on top. Off: the window leaves full-screen state and
// goes below other windows. Nothing happens before set-up or while the display is being turned.
void SetFullScreen(bool on);

// The screen rectangle full-screen mode fills: the main window's screen unless a source is set
// (tests choose screen sizes this way). An empty function puts the default back.
void SetScreenAreaSource(std::function<QRect()> source);
QRect ScreenArea();
// Dots per inch down that screen as it reports them, 0 when it reports no size; a source set
// stands in for the screen as above.
void SetScreenDensitySource(std::function<double()> source);
double ScreenDensity();
