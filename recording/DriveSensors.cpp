// The drive beside the picture (see the header).
#include "recording/DriveSensors.h"

#include "foundation/Config.h"
#include "sensors/OptionalSetting.h"
#include "foundation/Log.h"
#include "platform/Clock.h"
#include "recording/ClipProtection.h"
#include "recording/TrackFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// Guards the registered drive's pointers, the open tracks and the last impact. It is released
// before any track is written or any clip is protected.
std::mutex driveLock;
DriveSensors* current = nullptr;                  // driveLock
const DriveSensors::Settings* currentSettings = nullptr; // driveLock
const GpsReader* currentGps = nullptr;            // driveLock
const std::atomic<bool>* currentAnswered = nullptr; // driveLock
// These are shared pointers, so a track copied out by OpenTracks stays alive while it is written,
// even if CloseTrack removes it from the list meanwhile.
std::vector<std::shared_ptr<TrackFile>> tracks;   // driveLock: the open tracks
std::optional<DriveSensors::Impact> lastImpact;   // driveLock
// This is atomic so that ImpactCount can read it without taking driveLock.
std::atomic<uint64_t> impactCount{0};

// Copies the list under the lock, so callers append to the tracks with the lock released.
std::vector<std::shared_ptr<TrackFile>> OpenTracks()
{
    std::lock_guard guard(driveLock);
    return tracks;
}

void AppendToTracks(const std::string& sentences)
{
    for (const std::shared_ptr<TrackFile>& track : OpenTracks()) {
        track->Append(sentences);
    }
}

// Reads the setting as an int, where any nonzero value means true.
bool Flag(const char* key, bool fallback)
{
    const int value = OptionalSetting<int>(key, fallback ? 1 : 0);
    return value != 0;
}

} // namespace

// Named levels are tried first; anything else must be a whole number string. For example, "2.5"
// gives 2.5 g, but "2.5g" fails because strtod stops before the end. "0.4" fails, and so does
// "nan", since the negated range test is true when the comparisons are false.
bool DriveSensors::ParseThreshold(const std::string& text, double& g)
{
    if (text == "sensitive") {
        g = ImpactDetector::kSensitive;
    } else if (text == "normal") {
        g = ImpactDetector::kNormal;
    } else if (text == "firm") {
        g = ImpactDetector::kFirm;
    } else {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        // Below half a g the road itself would protect everything; beyond 16 g most sensors clip.
        if (text.empty() || end != text.c_str() + text.size() || !(value >= 0.5 && value <= 16)) {
            return false;
        }
        g = value;
    }
    return true;
}

// A bad units text keeps the default, metric. An empty hardStop keeps the default threshold, as
// does an unusable one, which is also logged. "0" is accepted and turns the hard stop off.
DriveSensors::Settings DriveSensors::ReadSettings()
{
    Settings s;
    s.gps = Flag("USR/Application/Gps.enable", true);
    s.gpsd = GpsReader::ReadSettings();
    const std::string units = OptionalSetting<std::string>("USR/Application/Gps.units", std::string("km/h"));
    if (units == "mph") {
        s.metric = false;
    } else if (units != "km/h") {
        Log::Writef(Log::Warning, "Setting Application/Gps.units=\"%s\" is neither km/h nor mph; using km/h", units.c_str());
    }
    s.stamp = Flag("USR/Application/Gps.stamp", true);
    s.impacts = Flag("USR/Application/Impact.enable", true);
    const std::string threshold = OptionalSetting<std::string>("USR/Application/Impact.threshold", std::string("normal"));
    if (!ParseThreshold(threshold, s.threshold)) {
        Log::Writef(Log::Warning,
                    "Setting Application/Impact.threshold=\"%s\" is no level (sensitive, normal, firm) nor a number of g "
                    "from 0.5 to 16; using %.1f g",
                    threshold.c_str(), ImpactDetector::kNormal);
        s.threshold = ImpactDetector::kNormal;
    }
    const std::string hardStop = OptionalSetting<std::string>("USR/Application/Impact.hardStop", std::string());
    if (!hardStop.empty()) {
        char* end = nullptr;
        const double value = std::strtod(hardStop.c_str(), &end);
        if (end == hardStop.c_str() + hardStop.size() && value >= 0 && value <= 200) {
            s.hardStop = value;
        } else {
            Log::Writef(Log::Warning, "Setting Application/Impact.hardStop=\"%s\" is not a deceleration in m/s²; using %.0f",
                        hardStop.c_str(), HardStop::kDefaultThreshold);
        }
    }
    s.accelerometer = Accelerometer::ReadSettings();
    return s;
}

// Registers the drive before the reader and the accelerometer exist, so the first callbacks
// already find it. currentGps is published only once the reader has been made.
DriveSensors::DriveSensors(const Settings& settings)
    : settings(settings), impact(settings.threshold), hardStop(settings.hardStop)
{
    {
        std::lock_guard guard(driveLock);
        current = this;
        currentSettings = &this->settings;
        currentAnswered = &gpsAnswered;
    }
    if (settings.gps) {
        gps = std::make_unique<GpsReader>(settings.gpsd, [this](const GpsFix& fix) { OnFix(fix); });
        std::lock_guard guard(driveLock);
        currentGps = gps.get();
    }
    if (settings.impacts) {
        accelerometer = std::make_unique<Accelerometer>(
            settings.accelerometer, [this](double x, double y, double z, double seconds) { OnSample(x, y, z, seconds); });
    }
}

// Clears currentGps first, so StampLine stops calling Latest before the reader is destroyed. The
// sensors are reset before unregistering, so their listeners never outlive the registration. The
// drive unregisters only if it is still the current one.
DriveSensors::~DriveSensors()
{
    {
        std::lock_guard guard(driveLock);
        currentGps = nullptr;
    }
    accelerometer.reset();
    gps.reset();
    std::lock_guard guard(driveLock);
    if (current == this) {
        current = nullptr;
        currentSettings = nullptr;
        currentAnswered = nullptr;
    }
}

// Without a speed the line starts with "---". With a position, the signs become hemisphere
// letters, so a latitude of -33.9 prints as "S 33.90000".
std::string DriveSensors::FormatLine(const GpsFix& fix, bool metric)
{
    std::string line = "---";
    char text[64];
    if (fix.HasSpeed()) {
        const double speed = fix.speed * (metric ? GpsUnits::kKmhPerMetrePerSecond : GpsUnits::kMphPerMetrePerSecond);
        std::snprintf(text, sizeof text, "%.0f", speed);
        line = text;
    }
    line += metric ? " km/h" : " mph";
    if (fix.HasPosition()) {
        std::snprintf(text, sizeof text, "  %c %.5f %c %.5f", fix.latitude < 0 ? 'S' : 'N', std::fabs(fix.latitude),
                      fix.longitude < 0 ? 'W' : 'E', std::fabs(fix.longitude));
        line += text;
    }
    return line;
}

// Latest is called with driveLock held, which keeps the reader from being cleared mid-call and
// follows the lock order of this mutex, then the reader's.
std::string DriveSensors::StampLine()
{
    std::lock_guard guard(driveLock);
    if (!currentSettings || !currentSettings->stamp || !currentGps || !currentAnswered || !currentAnswered->load()) {
        return {};
    }
    return FormatLine(currentGps->Latest(), currentSettings->metric);
}

// Answers null only when no drive is registered; the new track is then written by every later fix
// report.
std::shared_ptr<TrackFile> DriveSensors::OpenTrack(const std::string& capturePath, uint32_t syncSeconds)
{
    std::lock_guard guard(driveLock);
    if (!current) {
        return nullptr;
    }
    auto track = std::make_shared<TrackFile>(capturePath, syncSeconds);
    tracks.push_back(track);
    return track;
}

// The track is removed under the lock but finished outside it, so the sync never blocks the other
// users of driveLock.
bool DriveSensors::CloseTrack(const std::shared_ptr<TrackFile>& track)
{
    if (!track) {
        return false;
    }
    {
        std::lock_guard guard(driveLock);
        std::erase(tracks, track);
    }
    return track->Finish();
}

// Takes one timestamp, shared by the recorded impact and the track sentence.
void DriveSensors::ReportImpact(double g, Nmea::ImpactSource source)
{
    const uint64_t now = platform::GetSystemTimeAsFileTime();
    Log::Writef(Log::Warning, "Impact of %.1f g (%s): protecting the moment", g,
                source == Nmea::ImpactSource::GpsStop ? "hard stop in the GPS speed" : "accelerometer");
    {
        std::lock_guard guard(driveLock);
        lastImpact = Impact{now, g, source};
    }
    impactCount.fetch_add(1);
    // The sentence first: a file that closes now carries it before it is moved.
    AppendToTracks(Nmea::ImpactSentence(now, g, source));
    ClipProtection::Outcome outcome;
    // ProtectAroundNow answers false when no capturer records in this process; the impact is still
    // logged and counted.
    if (!ClipProtection::ProtectAroundNow(ClipProtection::kDefaultBefore, ClipProtection::kDefaultAfter, outcome)) {
        Log::Write(Log::Warning, "Impact: nothing is being recorded, so nothing was protected");
    }
}

std::optional<DriveSensors::Impact> DriveSensors::LastImpact()
{
    std::lock_guard guard(driveLock);
    return lastImpact;
}

uint64_t DriveSensors::ImpactCount() { return impactCount.load(); }

// Every report feeds the hard-stop detector, duplicates included, before the duplicate check. Only
// then is the report considered for the track.
void DriveSensors::OnFix(GpsFix fix)
{
    gpsAnswered.store(true);
    // The hard stop is measured on the receiver's clock, which spaces the fixes exactly.
    if (settings.impacts && settings.hardStop > 0) {
        if (const std::optional<double> g = hardStop.Feed(fix)) {
            ReportImpact(*g, Nmea::ImpactSource::GpsStop);
        }
    }
    // gpsd may report one instant twice as its sentences complete it (RMC, then GGA): once in the
    // track, unless the second report first brings the position.
    if (fix.time == writtenTime && (!fix.HasPosition() || writtenPosition)) {
        return;
    }
    writtenTime = fix.time;
    writtenPosition = fix.HasPosition();
    // The track keeps the recorder's clock, the one its pictures are stamped and named with, so
    // track and video line up even when the receiver's date is off (or a log is replayed).
    fix.time = platform::GetSystemTimeAsFileTime();
    AppendToTracks(Nmea::FixSentences(fix));
}

// Runs on the accelerometer's thread, the only user of impact, which therefore needs no lock.
void DriveSensors::OnSample(double x, double y, double z, double seconds)
{
    if (const std::optional<double> g = impact.Feed(x, y, z, seconds)) {
        ReportImpact(*g, Nmea::ImpactSource::Accelerometer);
    }
}
