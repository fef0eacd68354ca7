// Ignition-off for the application: SIGTERM (a service manager, a shutdown), SIGINT (Ctrl+C) and
// SIGHUP (a closed terminal) end the application as cleanly as the user's Exit: a running movie
// closes its graph (the last capture file is named), the dialog ends, and start-up's objects
// remove the status file and the socket on the way out.
//
// Threads: the handler only writes one byte into a pipe (async-signal-safe); the Qt event loop of
// the UI thread reads it and quits every loop that runs, the movie's message loop among them.
#pragma once

#include <QSocketNotifier>

#include <memory>

class AppStopSignals {
public:
    // Installs the handlers; the previous ones come back in the destructor.
    AppStopSignals();
    ~AppStopSignals();
    AppStopSignals(const AppStopSignals&) = delete;
    AppStopSignals& operator=(const AppStopSignals&) = delete;

    // True once a stop signal came (the dialog then does not start).
    static bool Requested();

private:
    void OnSignal();

    std::unique_ptr<QSocketNotifier> notifier;
};
