// Tells an impact from driving: the acceleration with gravity taken out, against a threshold in g.
// Gravity is followed by a slow average of the samples (about two seconds), so the way the
// device is mounted, a slope or a turn of the car does not count, while a crash pulse, which
// lasts a tenth of a second or so, stands out whole. One impact is told once: after it, the
// detector stays quiet for kQuietSeconds, so a car that rocks after a hit protects the moment once.
//
// HardStop does the same for the speed the GPS reports: a fall in speed between two fixes faster
// than its threshold (m/s²) is more than brakes and tyres can do.
//
// Threads: no lock; each detector is fed by one thread (the accelerometer's, the GPS reader's).
#pragma once

#include "sensors/GpsFix.h"

#include <cstdint>
#include <optional>

class ImpactDetector {
public:
    static constexpr double kStandardGravity = 9.80665; // m/s² per g
    static constexpr double kQuietSeconds = 5;
    static constexpr double kGravitySeconds = 2; // time constant of the gravity average

    // The named levels of Application/Impact.threshold, in g: a light knock, a collision, a hard one.
    static constexpr double kSensitive = 1.2;
    static constexpr double kNormal = 1.8;
    static constexpr double kFirm = 2.5;

    explicit ImpactDetector(double thresholdG) : threshold(thresholdG) {}

    // One sample in m/s² on the device's axes, taken at `seconds` (a steady clock). Answers the
    // size of the impact in g when this sample begins one.
    std::optional<double> Feed(double x, double y, double z, double seconds);

private:
    double threshold;                // g
    bool primed = false;             // the gravity average has its first sample
    double gx = 0, gy = 0, gz = 0;   // gravity average, m/s²
    double lastSeconds = 0;
    std::optional<double> quietUntil; // seconds
};

class HardStop {
public:
    // Emergency braking on dry tarmac reaches about 10 m/s²; beyond that something else stopped the car.
    static constexpr double kDefaultThreshold = 12; // m/s²

    explicit HardStop(double thresholdMs2) : threshold(thresholdMs2) {}

    // Each fix in turn; answers the deceleration in g when this fix shows a hard stop. Fixes more
    // than two seconds apart, or without a speed, tell nothing.
    std::optional<double> Feed(const GpsFix& fix);

private:
    double threshold; // m/s²
    GpsFix last;
    uint64_t quietUntil = 0; // file time
};
