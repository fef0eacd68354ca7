// The running recorder's door for other processes: a Unix stream socket "recorder.sock" in the
// program folder, opened by the holder of the recorder lock (`tavrel record` or the application).
// One request per connection, one line each way:
//     "protect <before seconds> <after seconds>"  ->  "ok <files protected now>" or "refused <why>"
// A peer is served only when it runs as the recorder's own user or as root (SO_PEERCRED); the
// socket file is made by this user with the usual permissions, so others cannot connect anyway.
//
// Threads: the owner's thread constructs and destroys; the socket's own thread accepts and answers
// one connection at a time. No field is shared between them after construction but the listening
// socket. The destructor shuts it down, which ends a waiting accept only: a connection being
// served is finished first (each of its reads and writes gives up after kTimeoutSeconds without progress), so the
// destructor may wait that long before the thread ends.
#pragma once

#include <string>
#include <thread>

class RecorderSocket {
public:
    static constexpr const char* kFileName = "recorder.sock";

    // Opens the socket; a failure is logged and leaves the recorder without it. Only the holder
    // of the recorder lock may make one (a stale socket file is replaced).
    explicit RecorderSocket(const std::string& programFolder);
    ~RecorderSocket();
    RecorderSocket(const RecorderSocket&) = delete;
    RecorderSocket& operator=(const RecorderSocket&) = delete;

    bool IsOpen() const { return listener >= 0; }

    // Sends one request line to the recorder of programFolder and reads its answer line (without
    // the line feed). False with a sentence for the user in answer when no recorder answers.
    static bool Ask(const std::string& programFolder, const std::string& request, std::string& answer);

    // The answer to one request line from a permitted peer (the socket thread; tests call it too).
    static std::string Answer(const std::string& request);

private:
    void Serve();

    std::string path;
    int listener = -1;
    std::thread thread;
};
