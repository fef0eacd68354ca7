// The drive a recording's tracks tell (the ".nmea" beside each capture file): the fixes, the
// impacts, its distance and top speed, and the exports beside an AVI file: a ".gpx" of the span's
// track for maps, and an ".srt" with one subtitle a second (time, speed, position) that players
// show under the picture.
//
// Lines that are not whole sentences with a good checksum are skipped, so a track cut by a power
// cut or garbled on the card reads up to the damage and beyond it.
//
// Threads: no shared state; any thread.
#pragma once

#include "sensors/GpsFix.h"
#include "sensors/Nmea.h"

#include <cstdint>
#include <string>
#include <vector>

class DriveTrack {
public:
    struct Impact {
        uint64_t time = 0; // file time (UTC)
        double g = 0;
        Nmea::ImpactSource source = Nmea::ImpactSource::Accelerometer;
    };

    // The tracks of the capture files (paths in order; files without a track add nothing).
    static DriveTrack ForFiles(const std::vector<std::string>& capturePaths);
    // Adds one track file's sentences; false when it cannot be read.
    bool ReadFile(const std::string& trackPath);

    bool Empty() const { return fixes.empty(); }
    const std::vector<GpsFix>& Fixes() const { return fixes; }
    const std::vector<Impact>& Impacts() const { return impacts; }

    // Metres along the fixes; a step that would need more than kMaxSpeed is a receiver's jump and
    // is left out.
    double Distance() const;
    // The highest speed of a fix, m/s; 0 without one.
    double TopSpeed() const;
    // The last fix at or before time, not more than kFixSeconds older and with no fix loss since;
    // null when none.
    const GpsFix* FixAt(uint64_t time) const;

    static constexpr double kMaxSpeed = 100;     // m/s (360 km/h)
    static constexpr double kFixSeconds = 3;     // how long a fix stands for its position

    // The exports of from..to (file times): a GPX 1.1 track, and subtitles a second apart from
    // the span's start (local time, speed in km/h or mph, position). False (logged) on a write failure.
    bool WriteGpx(const std::string& path, uint64_t from, uint64_t to) const;
    bool WriteSrt(const std::string& path, uint64_t from, uint64_t to, bool metric) const;

    // "12.4 km, top 87 km/h" (or miles and mph); empty without fixes.
    std::string Summary(bool metric) const;
    // The units the driver chose: true unless Application/Gps.units says "mph".
    static bool MetricUnits();

private:
    // A fix loss (a void RMC) lies after `earlier` and not after `later` (file times).
    bool LossBetween(uint64_t earlier, uint64_t later) const;

    std::vector<GpsFix> fixes; // with a position, in time order
    std::vector<uint64_t> losses; // times of void fixes, in time order
    std::vector<Impact> impacts;
};

// Great-circle distance between two positions in degrees, metres.
double DistanceMetres(double lat1, double lon1, double lat2, double lon2);

namespace DriveExport {

// Beside an exported AVI file: its ".gpx" and ".srt" when the capture files (tab-separated, as
// ConvertVideos takes them) have tracks with fixes in the span start..end seconds from the first
// file's start (start not below end: the whole recording). Logged; never fails the export.
void WriteBeside(const std::string& aviPath, const std::string& source, double start, double end);

} // namespace DriveExport
