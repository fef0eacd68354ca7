// One copy of the application per program folder: the first claims a lock and a local socket
// named after its window caption and its program folder; a second start into the same folder
// finds it, asks it to come forward, and ends. Copies of other program folders (another
// TAVREL_HOME) run on their own.
//
// Both live in a folder of this user's alone (XDG_RUNTIME_DIR, else "tavrel-<uid>" in the temp
// folder, made with mode 0700), so no other local user can take the name or answer in place of
// the first copy. The lock decides who is first: two copies started at the same moment never
// both listen, and the loser waits for the winner's socket.
//
// The claim comes first thing at start-up, so that a second start during the first one's
// start-up (a box open over it) finds it too.
//
// Threads: UI thread only; the request arrives through the Qt event loop of the first copy.
#pragma once

#include "platform/Files.h"

#include <functional>
#include <memory>
#include <string>

class QLocalServer;

class SingleInstance {
public:
    SingleInstance(const std::string& caption, const std::string& programFolder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    enum class Outcome {
        First,         // this copy is the first: it listens until it ends
        FirstAnswered, // a first copy was asked to come forward: end with exit code 0, touching nothing
        Unavailable,   // neither (no private folder, the first does not answer): go on alone; Problem() says why
    };

    // Makes this copy the first one, or brings the first forward. onActivate runs on the UI
    // thread each time a second copy starts.
    Outcome Claim(std::function<void()> onActivate);
    // Replaces what a second start does here (the main dialog comes forward once it is up).
    void SetActivation(std::function<void()> onActivate) { activate = std::move(onActivate); }
    // Why the claim was unavailable.
    const std::string& Problem() const { return problem; }

    // The socket path copies of this program folder meet at; empty without a private folder.
    const std::string& Address() const { return address; }

    // Asks a running first copy to come forward; true when one took the request.
    bool BringFirstForward(int timeoutMs = 1000) const;

private:
    std::string address;                   // "<private folder>/<caption>-<folder hash>.sock"
    std::string lockPath;                  // the same with ".lock"
    std::string problem;
    platform::File lock;                   // held while this copy is the first
    std::unique_ptr<QLocalServer> server;  // listening while this copy is the first
    std::function<void()> activate;
};
