// The GPS through gpsd: a thread of its own talks to gpsd with libgps and keeps the latest fix,
// which the camera thread (the stamp), the track files and the hard-stop check read without ever
// waiting for the receiver. When gpsd is not there or goes away it is tried again every few
// seconds; a receiver that stops sending counts as no fix after kStaleSeconds. Each change (gpsd
// answers or not, fix or no fix, receiver silent) is one log line.
//
// Threads: the owner constructs and destroys (the destructor stops the thread within about half a
// second). The reader thread calls the listener once per fix report gpsd sends, and after a
// change to no fix. `lock` guards latest and connected. It is not held
// while the listener runs, so a listener may call Latest.
#pragma once

#include "sensors/GpsFix.h"
#include "sensors/SensorThread.h"

#include <functional>
#include <mutex>
#include <string>

class GpsReader {
public:
    static constexpr int kRetrySeconds = 5;
    static constexpr int kStaleSeconds = 3;  // a fix older than this is no fix

    struct Settings {
        std::string host = "localhost";
        std::string port = "2947";
        int retrySeconds = kRetrySeconds; // between two tries to reach gpsd
    };
    using Listener = std::function<void(const GpsFix&)>;

    // The settings Application/Gps.host and .port.
    static Settings ReadSettings();

    GpsReader(Settings settings, Listener listener);
    ~GpsReader();
    GpsReader(const GpsReader&) = delete;
    GpsReader& operator=(const GpsReader&) = delete;

    // The latest fix; mode None while gpsd has not answered, NoFix while it has no position.
    GpsFix Latest() const;
    bool Connected() const;

private:
    void Routine();
    // One connection from open to loss; false when gpsd could not be reached.
    bool Session();
    void Publish(const GpsFix& fix, bool connectedNow);

    Settings settings;
    Listener listener;

    mutable std::mutex lock;
    GpsFix latest;            // lock
    bool connected = false;   // lock

    SensorThread thread; // last: stopped before anything its routine uses
};
