// The drive beside the picture while a recorder runs: the GPS reader and the accelerometer, and
// what the recording does with them. One object per recorder process (the application, `tavrel
// record`) registers itself as the process's drive; the rest of recording asks through the
// static functions, which answer harmlessly when no drive runs:
//   - StampLine: the watermark's second line ("87 km/h  N 52.52010 E 13.40490", "--- km/h"
//     without a fix), once gpsd has answered;
//   - OpenTrack / CloseTrack: the track file beside each capture file, which gets the sentences
//     of every fix report, timed by the recorder's clock like the pictures;
//   - impacts (the accelerometer over Application/Impact.threshold, or a hard stop in the GPS
//     speed): a log line, the moment protected as F3 does (ClipProtection, its default span
//     before and after), a sentence in the open tracks, and LastImpact for `tavrel status` and
//     the video window's flag.
//
// Threads: the owner (the recorder's main or UI thread) constructs and destroys; the GPS reader's
// and the accelerometer's threads run the listeners; the statics are called from any thread
// (StampLine from the camera's streaming thread, once a second). One process-wide mutex guards
// the registered drive, the open tracks and the last impact; it is never held while a track is
// written, the moment is protected or a sensor is asked for its value beyond GpsReader::Latest.
// Lock order: this mutex, then the GPS reader's lock.
#pragma once

#include "sensors/Accelerometer.h"
#include "sensors/GpsReader.h"
#include "sensors/ImpactDetector.h"
#include "sensors/Nmea.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class TrackFile;

class DriveSensors {
public:
    struct Settings {
        bool gps = true;            // Application/Gps.enable
        GpsReader::Settings gpsd;   // .host, .port
        bool metric = true;         // .units: "km/h" (true) or "mph"
        bool stamp = true;          // .stamp: the second stamp line
        bool impacts = true;        // Application/Impact.enable
        double threshold = ImpactDetector::kNormal; // .threshold, g
        double hardStop = HardStop::kDefaultThreshold; // .hardStop, m/s²; 0 = off
        Accelerometer::Settings accelerometer;        // .sysRoot, .devRoot
    };
    struct Impact {
        uint64_t time = 0; // file time (UTC)
        double g = 0;
        Nmea::ImpactSource source = Nmea::ImpactSource::Accelerometer;
    };

    // The settings from config.xml; values that cannot be used are logged and replaced by defaults.
    static Settings ReadSettings();
    // The threshold text: a number of g, or one of the named levels; false when unusable.
    static bool ParseThreshold(const std::string& text, double& g);

    explicit DriveSensors(const Settings& settings);
    ~DriveSensors();
    DriveSensors(const DriveSensors&) = delete;
    DriveSensors& operator=(const DriveSensors&) = delete;

    // The second stamp line for a fix ("87 km/h  N 52.52010 E 13.40490").
    static std::string FormatLine(const GpsFix& fix, bool metric);
    // The line for now; empty without a drive, with the line off, or before gpsd first answered.
    static std::string StampLine();

    // The track beside a capture file being created; null without a drive or without GPS.
    static std::shared_ptr<TrackFile> OpenTrack(const std::string& capturePath, uint32_t syncSeconds);
    // No more sentences go to the track; it is synced and closed (TrackFile::Finish), and true is
    // answered when a track is kept.
    static bool CloseTrack(const std::shared_ptr<TrackFile>& track);

    // An impact of g (logged, the moment protected, the open tracks told).
    static void ReportImpact(double g, Nmea::ImpactSource source);
    static std::optional<Impact> LastImpact();
    // Impacts since the process started: a watcher compares it to tell a new one.
    static uint64_t ImpactCount();

private:
    void OnFix(GpsFix fix);
    void OnSample(double x, double y, double z, double seconds);

    Settings settings;
    std::atomic<bool> gpsAnswered{false};
    ImpactDetector impact;  // the accelerometer's thread
    HardStop hardStop;      // the GPS reader's thread
    uint64_t writtenTime = 0;     // the GPS reader's thread: receiver time of the last fix put into the tracks
    bool writtenPosition = false;
    // Last: they start their threads once everything above is ready, and stop first.
    std::unique_ptr<GpsReader> gps;
    std::unique_ptr<Accelerometer> accelerometer;
};
