// Impact and hard-stop detection (see the header).
#include "sensors/ImpactDetector.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cmath>

// The first sample only seeds the gravity average; after that each sample is measured against the
// average before the average moves toward it.
std::optional<double> ImpactDetector::Feed(double x, double y, double z, double seconds)
{
    if (!primed) {
        primed = true;
        gx = x, gy = y, gz = z;
        lastSeconds = seconds;
        return std::nullopt;
    }
    const double dx = x - gx, dy = y - gy, dz = z - gz;
    const double g = std::sqrt(dx * dx + dy * dy + dz * dz) / kStandardGravity;
    // The average follows gravity only while nothing is happening, so a long pulse is not taken
    // for a new direction of gravity halfway through.
    if (g < threshold / 2) {
        // The step is the elapsed time over kGravitySeconds, clamped to 0..1: samples 0.01 s apart
        // move the average 0.5% of the way, a gap of two seconds or more replaces it, and a clock
        // going back leaves it still.
        const double step = std::clamp((seconds - lastSeconds) / kGravitySeconds, 0.0, 1.0);
        gx += (x - gx) * step;
        gy += (y - gy) * step;
        gz += (z - gz) * step;
    }
    lastSeconds = seconds;
    // Within the quiet time nothing is told, though gravity is still followed.
    if (quietUntil && seconds < *quietUntil) {
        return std::nullopt;
    }
    if (g <= threshold) {
        return std::nullopt;
    }
    quietUntil = seconds + kQuietSeconds;
    return g;
}

std::optional<double> HardStop::Feed(const GpsFix& fix)
{
    std::optional<double> stop;
    // Each fix is only compared with the one before it, and only when both carry a speed and time
    // moves forward.
    if (fix.HasSpeed() && last.HasSpeed() && fix.time > last.time && fix.time >= quietUntil) {
        const double seconds = static_cast<double>(fix.time - last.time) / platform::kFileTimeUnitsPerSecond;
        const double deceleration = (last.speed - fix.speed) / seconds;
        // Example: 25 m/s falling to 5 m/s within 1 s is 20 m/s², above the default 12, and
        // answers about 2.04 g.
        if (seconds <= 2 && deceleration > threshold) {
            stop = deceleration / ImpactDetector::kStandardGravity;
            quietUntil = fix.time + static_cast<uint64_t>(ImpactDetector::kQuietSeconds * platform::kFileTimeUnitsPerSecond);
        }
    }
    // This is replaced even when nothing is told, so each comparison is between two consecutive
    // fixes.
    last = fix;
    return stop;
}
