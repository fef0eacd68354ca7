// The dialog step of start-up: runs the main dialog between start-up and shutdown, answers a
// second copy's "come forward", and leaves full-screen mode when the dialog ends.
//
// Threads: UI thread; a QApplication must exist.
#pragma once

class MovieLink;
class SingleInstance;
class StartupScope;

void RunMainDialog(StartupScope& services, SingleInstance& instance, MovieLink& movie);
