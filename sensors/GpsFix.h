// One position fix as the GPS reader keeps it and the track files store it.
#pragma once

#include <cmath>
#include <cstdint>

struct GpsFix {
    enum class Mode : int { None = 0, NoFix = 1, Fix2D = 2, Fix3D = 3 }; // None: no receiver heard yet
    Mode mode = Mode::None;
    uint64_t time = 0;       // file time (UTC, 100-ns) the receiver gave the fix; 0 when unknown
    double latitude = NAN;   // degrees, north positive
    double longitude = NAN;  // degrees, east positive
    double speed = NAN;      // metres per second over ground
    double heading = NAN;    // degrees from true north
    double altitude = NAN;   // metres above mean sea level
    int satellites = 0;      // used in the fix

    // A position that can be shown and stored.
    bool HasPosition() const
    {
        return mode >= Mode::Fix2D && std::isfinite(latitude) && std::isfinite(longitude) &&
               std::fabs(latitude) <= 90 && std::fabs(longitude) <= 180;
    }
    bool HasSpeed() const { return HasPosition() && std::isfinite(speed) && speed >= 0; }
};

namespace GpsUnits {
constexpr double kKnotsPerMetrePerSecond = 1.0 / 0.514444;
constexpr double kKmhPerMetrePerSecond = 3.6;
constexpr double kMphPerMetrePerSecond = 3600.0 / 1609.344;
} // namespace GpsUnits
