// Only one copy of the application runs: the first claims a local socket named after its window
// caption; a second start finds it, asks it to come forward in full-screen mode, and ends.
//
// Threads: UI thread only; the request arrives through the Qt event loop of the first copy.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QLocalServer;

class SingleInstance {
public:
    explicit SingleInstance(std::string caption);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Asks a running first copy to come forward; true when one answered (the caller then ends
    // with exit code 0 before touching any file).
    bool BringFirstForward(int timeoutMs = 1000) const;

    // Makes this copy the first one; onActivate runs on the UI thread when a second copy starts.
    // False when the name cannot be claimed (a first copy is listening).
    bool Claim(std::function<void()> onActivate);

private:
    std::string name;                      // socket name made from the caption and the user
    std::unique_ptr<QLocalServer> server;  // listening while this copy is the first
    std::function<void()> activate;
};
