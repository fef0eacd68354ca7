// The phone's web page: an HTTP(S) server inside the recorder (`tavrel record` or the
// application), on libmicrohttpd. It serves one small page set (live view, recordings, watching,
// keeping, exporting, downloading, deleting, status) to whoever logged in with the password.
//
// What a request can reach: the page's own texts, the recordings of the catalogue named by their
// number and start time, and the files of exports this server made (by the number it gave them).
// No part of a URL ever becomes part of a path.
//
// Limits, so that a phone on a shared network cannot hold the recorder: kMaxConnections at once,
// kMaxPerAddress from one address, kIdleSeconds without traffic, kHeaderSeconds to deliver a
// request (its line, headers and body; a sweeper thread closes slower ones), kConnectionMemory for a
// request line and its headers (a larger one is answered 431 by the library), kMaxBody for a body.
//
// Threads: the owner constructs and destroys. libmicrohttpd runs a listening thread and one thread
// per connection, which call Answer, the stream readers and the notification callbacks; the
// sweeper has its own thread. `connectionsMutex` guards `connections`; `exportMutex` guards
// `exports` and `nextExport` and is held through an export (one at a time). Sessions and the
// login limiter lock themselves. Lock order: connectionsMutex and exportMutex are never held
// together. The destructor sets `stopping`, which ends every stream within half a second, then
// stops the daemon, which waits for the connection threads.
#pragma once

#include "web/Reply.h"
#include "web/Sessions.h"
#include "web/WebSettings.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FileInfo;

namespace web {

class Server {
public:
    static constexpr unsigned kMaxConnections = 24;
    static constexpr unsigned kMaxPerAddress = 8;
    static constexpr unsigned kIdleSeconds = 20;
    static constexpr int kHeaderSeconds = 10;
    static constexpr size_t kConnectionMemory = 32 * 1024; // bytes
    static constexpr size_t kMaxBody = 1024;               // bytes
    static constexpr const char* kCookieName = "tavrel_session";
    static constexpr size_t kKeptExports = 4; // exports whose files stay for download

    // Starts the server when settings.enabled (a log line says where, or why it could not).
    // capturePattern: the capture file name pattern, whose folder holds the recordings.
    Server(const Settings& settings, const std::string& programFolder, const std::string& capturePattern);
    // Reads the settings of the mounted config (making a password when needed) and starts.
    Server(const std::string& programFolder, const std::string& capturePattern);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool IsRunning() const { return daemon != nullptr; }
    int Port() const { return port; } // the port it listens on, 0 when not running

    // True once stopping: streams end.
    bool Stopping() const { return stopping.load(); }

private:
    struct Export {
        std::string avi, gpx, srt; // paths; gpx and srt empty when the export made none
    };
    struct Connection {
        int fd = -1;                      // -1 once the sweeper has shut it down
        Clock::time_point waitingSince{}; // when it began waiting for its next request
        bool answering = false;           // the whole request is in and is being answered
    };

    void Start(const Settings& settings);
    void Sweep(); // the sweeper thread
    void MarkAnswering(MHD_Connection* connection, bool answering);

    static MHD_Result OnRequest(void* self, MHD_Connection* connection, const char* url, const char* method,
                                const char* version, const char* uploadData, size_t* uploadSize, void** requestContext);
    static void OnCompleted(void* self, MHD_Connection* connection, void** requestContext,
                            MHD_RequestTerminationCode code);
    static void OnConnection(void* self, MHD_Connection* connection, void** socketContext,
                             MHD_ConnectionNotificationCode code);

    MHD_Result Answer(Request& request);
    MHD_Result Login(const Request& request);
    bool LoggedIn(const Request& request);

    // Recordings (RecordingRoutes.cpp).
    MHD_Result Status(const Request& request);
    MHD_Result List(const Request& request);
    MHD_Result Live(const Request& request);
    MHD_Result Watch(const Request& request);
    MHD_Result Picture(const Request& request);
    MHD_Result Protect(const Request& request);
    MHD_Result KeepNow(const Request& request);
    MHD_Result ExportSpan(const Request& request);
    MHD_Result Download(const Request& request);
    MHD_Result Delete(const Request& request);
    // The catalogue entry the request's "r" ("<number>-<start time>") names; false with the
    // answer already sent.
    bool FindRecording(const Request& request, FileInfo& entry, size_t& number, MHD_Result& answer);
    // The same, and the span its "from" and "to" name in seconds (by default the whole recording).
    bool FindSpan(const Request& request, FileInfo& entry, double& from, double& to, MHD_Result& answer);
    void ClearExports();

    std::string programFolder;
    std::string capturePattern;
    std::string videoFolder;  // with its trailing separator
    std::string exportFolder; // "Exports/" in the video folder
    std::string password;
    bool https = false;
    bool metric = true; // the drive's units
    MHD_Daemon* daemon = nullptr;
    int port = 0;
    std::atomic<bool> stopping{false};

    Sessions sessions;
    LoginLimiter limiter;

    std::mutex connectionsMutex;
    std::map<MHD_Connection*, Connection> connections; // connectionsMutex
    std::condition_variable sweeperWake;
    std::thread sweeper;

    std::mutex exportMutex;
    std::map<unsigned, Export> exports; // exportMutex
    unsigned nextExport = 1;            // exportMutex
};

} // namespace web
