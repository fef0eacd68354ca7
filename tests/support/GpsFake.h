// A real gpsd for one test: gpsfake (Debian gpsd-clients) started on a free port, replaying an NMEA
// log into a gpsd of its own, and stopped with it at the end. The constructor returns once gpsd
// answers on the port.
#pragma once

#include <string>
#include <sys/types.h>

namespace testing_support {

// The test drive (tests/sensors/fixtures/drive.nmea): 28 s from a standstill to 87 km/h, a fix
// loss of 3 s, braking to a stop, RMC and GGA once a second from 2024-05-17 08:00:00 UTC.
std::string DriveLog();

class GpsFake {
public:
    // cycle: seconds between two sentences (two sentences make one second of the drive); port:
    // 0 for a free one.
    explicit GpsFake(const std::string& log, double cycle = 0.1, int port = 0);
    // A TCP port on the loopback nobody listens on now.
    static int FreePort();
    ~GpsFake();
    GpsFake(const GpsFake&) = delete;
    GpsFake& operator=(const GpsFake&) = delete;

    bool Started() const { return started; }
    std::string Port() const { return std::to_string(port); }
    // Stops gpsfake and its gpsd now (also done by the destructor). After one pass through the
    // log gpsd stays up with its last fix until then.
    void Stop();

private:
    int port = 0;
    pid_t child = -1;
    bool started = false;
};

} // namespace testing_support
