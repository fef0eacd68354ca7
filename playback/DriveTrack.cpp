// Reading the tracks of a recording and writing its GPX and subtitles (see the header).
#include "playback/DriveTrack.h"

#include "foundation/Config.h"
#include "sensors/OptionalSetting.h"
#include "foundation/Log.h"
#include "foundation/Util.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/LastError.h"
#include "recording/CaptureCompanions.h"
#include "recording/CaptureFormat.h"
#include "recording/Watermark.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace {

// kDay is one day in file-time units; ReadFile uses it to round a fix time down to midnight.
constexpr uint64_t kUnitsPerSecond = platform::kFileTimeUnitsPerSecond;
constexpr uint64_t kDay = 86400 * kUnitsPerSecond;

// Formats with whole-second precision; any fraction is dropped.
std::string UtcText(uint64_t time)
{
    platform::SystemTime t;
    platform::FileTimeToSystemTime(time, t);
    return Util::Format("%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// The offset is in file-time units and dividing by 10000 gives milliseconds. Hours do not wrap:
// 3,723,456 ms gives 01:02:03,456.
std::string SrtClock(uint64_t offset)
{
    const uint64_t ms = offset / 10000;
    return Util::Format("%02llu:%02llu:%02llu,%03llu", static_cast<unsigned long long>(ms / 3600000),
                        static_cast<unsigned long long>(ms / 60000 % 60), static_cast<unsigned long long>(ms / 1000 % 60),
                        static_cast<unsigned long long>(ms % 1000));
}

// Truncates any existing file. It counts as written only after Sync succeeds; otherwise the last
// error is logged.
bool WriteText(const std::string& path, const std::string& text)
{
    platform::File file(path, platform::File::Mode::CreateAlways);
    if (!file.IsOpen() || !file.Write(text.data(), text.size()) || !file.Sync()) {
        Log::Writef(Log::Error, "Writing '%s' failed (%s)", path.c_str(),
                    platform::LastErrorText(platform::GetLastError()).c_str());
        return false;
    }
    return true;
}

// Reads only the capture header. On an open failure or a status other than Ok it returns false and
// leaves start and end untouched.
bool HeaderTimes(const std::string& path, uint64_t& start, uint64_t& end)
{
    platform::File file(path, platform::File::Mode::Read);
    CaptureFormat::Header header;
    if (!file.IsOpen() || CaptureFormat::ReadHeader(file, header) != CaptureFormat::HeaderStatus::Ok) {
        return false;
    }
    start = header.startTime;
    end = header.endTime;
    return true;
}

} // namespace

// Haversine distance on a sphere of mean radius. Clamping sqrt(a) to 1 keeps asin in range when
// rounding overshoots for nearly opposite points. One degree of latitude gives about 111,195 m.
double DistanceMetres(double lat1, double lon1, double lat2, double lon2)
{
    constexpr double kEarthRadius = 6371008.8; // metres, mean
    constexpr double kRadians = M_PI / 180.0;
    const double dLat = (lat2 - lat1) * kRadians;
    const double dLon = (lon2 - lon1) * kRadians;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1 * kRadians) * std::cos(lat2 * kRadians) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(a)));
}

// Captures without a track file are skipped silently. The stable sort keeps file order among equal
// times. FixAt needs the sorted fixes and LossBetween needs the sorted losses.
DriveTrack DriveTrack::ForFiles(const std::vector<std::string>& capturePaths)
{
    DriveTrack track;
    for (const std::string& path : capturePaths) {
        const std::string trackPath = CaptureCompanions::TrackOf(path);
        if (platform::FileExists(trackPath)) {
            track.ReadFile(trackPath);
        }
    }
    std::stable_sort(track.fixes.begin(), track.fixes.end(),
                     [](const GpsFix& a, const GpsFix& b) { return a.time < b.time; });
    std::sort(track.losses.begin(), track.losses.end());
    return track;
}

bool DriveTrack::ReadFile(const std::string& trackPath)
{
    std::ifstream in(platform::NativePath(trackPath), std::ios::binary);
    if (!in) {
        return false;
    }
    std::string line;
    // A GGA time is added to lastDay, so it is treated as a time of day. Before any RMC, lastDay
    // is 0.
    uint64_t lastDay = 0; // midnight of the last RMC, for the time of day of a GGA
    while (std::getline(in, line)) {
        if (line.size() > 200) {
            continue; // no sentence is this long
        }
        const Nmea::Parsed parsed = Nmea::Parse(line);
        switch (parsed.kind) {
        case Nmea::Parsed::Kind::Rmc:
            // Rounds down to a multiple of a day: day D plus 10:00:05 gives midnight of D.
            lastDay = parsed.fix.time - parsed.fix.time % kDay;
            if (parsed.fix.HasPosition()) {
                fixes.push_back(parsed.fix);
            } else {
                // An RMC without a position is kept only as a loss time, which later breaks
                // segments and hides FixAt results.
                losses.push_back(parsed.fix.time);
            }
            break;
        case Nmea::Parsed::Kind::Gga:
            // The height belongs to the RMC of the same instant just before it.
            if (!fixes.empty() && fixes.back().time == lastDay + parsed.fix.time) {
                fixes.back().altitude = parsed.fix.altitude;
                fixes.back().satellites = parsed.fix.satellites;
                fixes.back().mode = parsed.fix.mode;
            }
            break;
        case Nmea::Parsed::Kind::Impact:
            impacts.push_back({parsed.fix.time, parsed.peakG, parsed.source});
            break;
        case Nmea::Parsed::Kind::None:
            break;
        }
    }
    return true;
}

double DriveTrack::Distance() const
{
    double metres = 0;
    for (size_t i = 1; i < fixes.size(); ++i) {
        const GpsFix& a = fixes[i - 1];
        const GpsFix& b = fixes[i];
        const double step = DistanceMetres(a.latitude, a.longitude, b.latitude, b.longitude);
        const double seconds = static_cast<double>(b.time - a.time) / kUnitsPerSecond;
        // A leg longer than kMaxSpeed metres per second times its duration is treated as a jump
        // and skipped. Legs shorter than one second, including equal times, are allowed one
        // second's worth.
        if (step <= kMaxSpeed * std::max(seconds, 1.0)) {
            metres += step;
        }
    }
    return metres;
}

double DriveTrack::TopSpeed() const
{
    double top = 0;
    for (const GpsFix& fix : fixes) {
        // Ignores fixes without speed or above kMaxSpeed. No usable fix gives 0.
        if (fix.HasSpeed() && fix.speed <= kMaxSpeed) {
            top = std::max(top, fix.speed);
        }
    }
    return top;
}

const GpsFix* DriveTrack::FixAt(uint64_t time) const
{
    // upper_bound finds the first fix after time; the fix before it is the latest at or before
    // time. For fixes at 10 s and 12 s, a query at 11.5 s gets the 10 s fix, but only if it lies
    // within kFixSeconds and no loss falls between.
    auto after = std::upper_bound(fixes.begin(), fixes.end(), time,
                                  [](uint64_t t, const GpsFix& fix) { return t < fix.time; });
    if (after == fixes.begin()) {
        return nullptr;
    }
    const GpsFix& fix = *(after - 1);
    return time - fix.time <= static_cast<uint64_t>(kFixSeconds * kUnitsPerSecond) && !LossBetween(fix.time, time)
               ? &fix
               : nullptr;
}

bool DriveTrack::LossBetween(uint64_t earlier, uint64_t later) const
{
    // True when a loss lies strictly after earlier and at or before later.
    const auto it = std::upper_bound(losses.begin(), losses.end(), earlier);
    return it != losses.end() && *it <= later;
}

bool DriveTrack::WriteGpx(const std::string& path, uint64_t from, uint64_t to) const
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<gpx version=\"1.1\" creator=\"tavrel\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                       " <trk><name>" + UtcText(from) + "</name>\n  <trkseg>\n";
    const GpsFix* previous = nullptr;
    for (const GpsFix& fix : fixes) {
        // Both ends of the range are inclusive.
        if (fix.time < from || fix.time > to) {
            continue;
        }
        // A fix loss starts a new segment: no straight line across it.
        if (previous && (fix.time - previous->time > static_cast<uint64_t>(kFixSeconds * kUnitsPerSecond) ||
                         LossBetween(previous->time, fix.time))) {
            text += "  </trkseg>\n  <trkseg>\n";
        }
        text += Util::Format("   <trkpt lat=\"%.6f\" lon=\"%.6f\">", fix.latitude, fix.longitude);
        if (std::isfinite(fix.altitude)) {
            text += Util::Format("<ele>%.1f</ele>", fix.altitude);
        }
        text += "<time>" + UtcText(fix.time) + "</time>";
        if (fix.HasSpeed()) {
            text += Util::Format("<extensions><speed>%.2f</speed></extensions>", fix.speed);
        }
        text += "</trkpt>\n";
        previous = &fix;
    }
    text += "  </trkseg>\n </trk>\n";
    // An impact becomes a waypoint only when FixAt gives it a position; the others are left out.
    for (const Impact& impact : impacts) {
        if (impact.time < from || impact.time > to) {
            continue;
        }
        const GpsFix* at = FixAt(impact.time);
        if (at) {
            text += Util::Format(" <wpt lat=\"%.6f\" lon=\"%.6f\"><time>%s</time><name>Impact %.1f g</name></wpt>\n",
                                 at->latitude, at->longitude, UtcText(impact.time).c_str(), impact.g);
        }
    }
    return WriteText(path, text + "</gpx>\n");
}

std::string DriveTrack::Summary(bool metric) const
{
    if (Empty()) {
        return {};
    }
    // Miles use 1609.344 m each, so 16,093.44 m gives 10.0 mi.
    const double distance = Distance() / (metric ? 1000.0 : 1609.344);
    const double top = TopSpeed() * (metric ? GpsUnits::kKmhPerMetrePerSecond : GpsUnits::kMphPerMetrePerSecond);
    return Util::Format("%.1f %s, top %.0f %s", distance, metric ? "km" : "mi", top, metric ? "km/h" : "mph");
}

bool DriveTrack::MetricUnits()
{
    // Any setting other than mph counts as metric, and a missing setting defaults to km/h.
    return OptionalSetting<std::string>("USR/Application/Gps.units", std::string("km/h")) != "mph";
}

bool DriveTrack::WriteSrt(const std::string& path, uint64_t from, uint64_t to, bool metric) const
{
    std::string text;
    int number = 0;
    // One cue per second, with the last cue clipped to to. A span of 2.5 s gives cues at 0–1, 1–2
    // and 2–2.5 s. A second whose local time cannot be found is skipped and leaves a gap, since
    // cue times stay relative to from.
    for (uint64_t t = from; t < to; t += kUnitsPerSecond) {
        platform::SystemTime local;
        if (!platform::FileTimeToLocalSystemTime(t, local)) {
            continue;
        }
        std::string line = Watermark::DateTimeText(local);
        const GpsFix* fix = FixAt(t);
        const double factor = metric ? GpsUnits::kKmhPerMetrePerSecond : GpsUnits::kMphPerMetrePerSecond;
        const char* units = metric ? "km/h" : "mph";
        // Shows dashes when there is no fix or no speed. The position is added whenever there is a
        // fix.
        if (fix && fix->HasSpeed()) {
            line += Util::Format("  %.0f %s", fix->speed * factor, units);
        } else {
            line += Util::Format("  --- %s", units);
        }
        if (fix) {
            line += Util::Format("  %c %.5f %c %.5f", fix->latitude < 0 ? 'S' : 'N', std::fabs(fix->latitude),
                                 fix->longitude < 0 ? 'W' : 'E', std::fabs(fix->longitude));
        }
        const uint64_t end = std::min(t + kUnitsPerSecond, to);
        text += std::to_string(++number) + "\n" + SrtClock(t - from) + " --> " + SrtClock(end - from) + "\n" + line +
                "\n\n";
    }
    return WriteText(path, text);
}

namespace DriveExport {

void WriteBeside(const std::string& aviPath, const std::string& source, double start, double end)
{
    // The source is a tab-separated list of capture paths, with empty entries skipped.
    const Util::StringList files = Util::SplitString(source, "\t", Util::kSkipEmpty);
    if (files.empty() || aviPath.empty()) {
        return;
    }
    const DriveTrack track = DriveTrack::ForFiles(files);
    if (track.Empty()) {
        return;
    }
    uint64_t firstStart = 0, firstEnd = 0, lastStart = 0, lastEnd = 0;
    // The range starts at the first capture's header and ends at the last one's, so both headers
    // must be readable.
    if (!HeaderTimes(files.front(), firstStart, firstEnd) || !HeaderTimes(files.back(), lastStart, lastEnd)) {
        return;
    }
    uint64_t from = firstStart;
    uint64_t to = std::max(lastEnd, track.Fixes().back().time); // an open file's header ends at its start
    // start and end are seconds after the first capture's start and apply only when start < end.
    // start 30, end 90 gives from = firstStart + 30 s and to no later than firstStart + 90 s.
    if (start < end) {
        from = firstStart + static_cast<uint64_t>(start * kUnitsPerSecond);
        to = std::min(to, firstStart + static_cast<uint64_t>(end * kUnitsPerSecond));
    }
    const size_t dot = aviPath.rfind('.');
    const std::string stem = dot == std::string::npos ? aviPath : aviPath.substr(0, dot);
    // The extension after the last dot is replaced, so drive.avi gives drive.gpx and drive.srt.
    // The SRT is attempted only if the GPX was written, and the log line appears only when both
    // were written.
    if (track.WriteGpx(stem + ".gpx", from, to) && track.WriteSrt(stem + ".srt", from, to, DriveTrack::MetricUnits())) {
        Log::Writef(Log::Info, "Track exported beside the video: '%s.gpx', '%s.srt'", stem.c_str(), stem.c_str());
    }
}

} // namespace DriveExport
