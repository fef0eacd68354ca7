// The gpsd client thread (see the header).
#include "sensors/GpsReader.h"

#include "foundation/Config.h"
#include "sensors/OptionalSetting.h"
#include "foundation/Log.h"
#include "platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <cstring>

#include <gps.h>

namespace {

constexpr int kWaitMicroseconds = 500000; // the longest a read waits, so a stop is quick

// Non-positive seconds mean gpsd gave no time and map to 0, unknown. Otherwise the Unix seconds
// are shifted to the file-time epoch and the nanoseconds are added in 100-ns units, so 500000000
// ns adds 5000000.
uint64_t FileTimeOf(const timespec& t)
{
    if (t.tv_sec <= 0) {
        return 0;
    }
    return (static_cast<uint64_t>(t.tv_sec) + platform::kFileTimeUnixEpochSeconds) * platform::kFileTimeUnitsPerSecond +
           static_cast<uint64_t>(t.tv_nsec) / 100;
}

// None and NoFix both read "no fix".
const char* ModeText(GpsFix::Mode mode)
{
    switch (mode) {
    case GpsFix::Mode::Fix3D: return "3D fix";
    case GpsFix::Mode::Fix2D: return "2D fix";
    default: return "no fix";
    }
}

GpsFix FixOf(const gps_data_t& data)
{
    GpsFix fix;
    // MODE_3D or above counts as 3D and MODE_2D as 2D; anything else, including modes gpsd has not
    // seen, counts as no fix.
    fix.mode = data.fix.mode >= MODE_3D ? GpsFix::Mode::Fix3D
               : data.fix.mode == MODE_2D ? GpsFix::Mode::Fix2D
                                          : GpsFix::Mode::NoFix;
    fix.time = FileTimeOf(data.fix.time);
    // Position fields are copied only with a fix; otherwise they keep GpsFix's NaN defaults.
    if (fix.mode >= GpsFix::Mode::Fix2D) {
        fix.latitude = data.fix.latitude;
        fix.longitude = data.fix.longitude;
        fix.speed = data.fix.speed;
        fix.heading = data.fix.track;
        fix.altitude = data.fix.altMSL;
        fix.satellites = data.satellites_used;
        if (!fix.HasPosition()) {
            // Only the time survives; every other field returns to its default.
            fix = GpsFix{GpsFix::Mode::NoFix, fix.time}; // a fix mode with nonsense in it is no fix
        }
    }
    return fix;
}

} // namespace

GpsReader::Settings GpsReader::ReadSettings()
{
    Settings settings;
    settings.host = OptionalSetting<std::string>("USR/Application/Gps.host", settings.host);
    settings.port = OptionalSetting<std::string>("USR/Application/Gps.port", settings.port);
    return settings;
}

GpsReader::GpsReader(Settings settings, Listener listener)
    : settings(std::move(settings)), listener(std::move(listener))
{
    thread.Start([this] { Routine(); });
}

GpsReader::~GpsReader() { thread.Stop(); }

GpsFix GpsReader::Latest() const
{
    // Returns a copy under the lock, since the reader thread replaces latest.
    std::lock_guard guard(lock);
    return latest;
}

bool GpsReader::Connected() const
{
    std::lock_guard guard(lock);
    return connected;
}

// State is swapped under the lock. Logging and the listener run after the lock is released, so the
// listener may call Latest or Connected.
void GpsReader::Publish(const GpsFix& fix, bool connectedNow)
{
    GpsFix before;
    {
        std::lock_guard guard(lock);
        before = latest;
        latest = fix;
        connected = connectedNow;
    }
    const bool hadPosition = before.HasPosition();
    // A log line comes when a position appears or disappears, or when the mode changes between 2D
    // and 3D while a position is held.
    if (fix.HasPosition() != hadPosition || (fix.HasPosition() && fix.mode != before.mode)) {
        Log::Writef(Log::Info, "GPS: %s", ModeText(fix.mode));
    }
    // The None reset published after a lost connection is not passed on to the listener.
    if (listener && fix.mode != GpsFix::Mode::None) {
        listener(fix);
    }
}

void GpsReader::Routine()
{
    const std::string where = settings.host + ":" + settings.port;
    bool reported = false; // the missing gpsd was logged
    while (!thread.WaitForQuit(0)) {
        // True when gpsd accepted the connection, however the session later ended.
        const bool answered = Session();
        if (thread.WaitForQuit(0)) {
            break; // stopped by the owner, not lost
        }
        if (answered) {
            // After a loss, the following failed attempts stay quiet, because this message already
            // says it is retrying.
            reported = true; // the loss says that it is tried again
            Log::Writef(Log::Warning, "GPS: connection to gpsd at %s lost; trying again every %d s", where.c_str(),
                        settings.retrySeconds);
        } else if (!reported) {
            reported = true;
            Log::Writef(Log::Warning, "GPS: gpsd at %s does not answer; trying again every %d s", where.c_str(),
                        settings.retrySeconds);
        }
        // Resets only when there is state to clear, so repeated failures do not republish.
        if (Latest().mode != GpsFix::Mode::None || Connected()) {
            Publish(GpsFix{}, false);
        }
        // At least one second, so a zero or negative retry setting cannot spin.
        if (thread.WaitForQuit(std::max(1, settings.retrySeconds) * 1000)) {
            break;
        }
    }
}

bool GpsReader::Session()
{
    gps_data_t data;
    // The structure is zeroed before gps_open fills it.
    std::memset(&data, 0, sizeof data);
    if (gps_open(settings.host.c_str(), settings.port.c_str(), &data) != 0) {
        return false;
    }
    Log::Writef(Log::Info, "GPS: gpsd at %s:%s answers", settings.host.c_str(), settings.port.c_str());
    gps_stream(&data, WATCH_ENABLE | WATCH_JSON, nullptr);
    // Connecting publishes "connected, no fix" until the first TPV report arrives.
    Publish(GpsFix{GpsFix::Mode::NoFix}, true);
    auto lastReport = std::chrono::steady_clock::now();
    bool silent = false;
    while (!thread.WaitForQuit(0)) {
        // Cleared so that a stale errno from an earlier call cannot end the session.
        errno = 0;
        if (!gps_waiting(&data, kWaitMicroseconds)) {
            // A receiver that stopped (unplugged, no power) leaves gpsd quiet: its last fix is old news.
            if (!silent && std::chrono::steady_clock::now() - lastReport > std::chrono::seconds(kStaleSeconds)) {
                silent = true;
                Log::Writef(Log::Warning, "GPS: no report from the receiver for %d s", kStaleSeconds);
                Publish(GpsFix{GpsFix::Mode::NoFix}, true);
            }
            // A timeout or interruption keeps the session; any other error ends it.
            if (errno != 0 && errno != EINTR && errno != EAGAIN && errno != ETIMEDOUT) {
                break;
            }
            continue;
        }
        errno = 0;
        if (gps_read(&data, nullptr, 0) < 0) {
            break;
        }
        // A TPV report sets the mode; the other reports (devices, sky) carry no fix.
        if (!(data.set & MODE_SET)) {
            continue;
        }
        // Cleared so that only a report which sets the mode again counts as a new fix.
        data.set &= ~MODE_SET;
        lastReport = std::chrono::steady_clock::now();
        if (silent) {
            silent = false;
            Log::Write(Log::Info, "GPS: the receiver reports again");
        }
        Publish(FixOf(data), true);
    }
    // Reached on every exit from the loop once gps_open has succeeded.
    gps_close(&data);
    return true;
}
