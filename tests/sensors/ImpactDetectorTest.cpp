// Impacts against the road: a crash pulse is told once, a bumpy road, the mounting angle and a
// turn of the car are not; a hard stop in the GPS speed is told, braking is not.
#include "sensors/ImpactDetector.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double G = ImpactDetector::kStandardGravity;
constexpr double kRate = 50; // Hz

struct Sample {
    double x, y, z;
};

// Seconds of a device mounted tilted by 30 degrees (gravity on y and z), with what happens on
// the road added on top in g.
std::vector<Sample> Trace(double seconds, double (*road)(double t, int axis))
{
    std::vector<Sample> trace;
    const double tilt = 30 * M_PI / 180;
    for (int i = 0; i < seconds * kRate; ++i) {
        const double t = i / kRate;
        trace.push_back({road(t, 0) * G, std::sin(tilt) * G + road(t, 1) * G, std::cos(tilt) * G + road(t, 2) * G});
    }
    return trace;
}

std::vector<double> Impacts(ImpactDetector& detector, const std::vector<Sample>& trace)
{
    std::vector<double> found;
    for (size_t i = 0; i < trace.size(); ++i) {
        if (auto g = detector.Feed(trace[i].x, trace[i].y, trace[i].z, i / kRate)) {
            found.push_back(*g);
        }
    }
    return found;
}

// Cobbles and potholes: 8 Hz vertical shake of 0.6 g, with 1.1 g jolts a second apart and
// braking of 0.6 g forward.
double BumpyRoad(double t, int axis)
{
    if (axis == 2) {
        const double jolt = std::fmod(t, 1.0) < 0.04 ? 1.1 : 0;
        return 0.6 * std::sin(2 * M_PI * 8 * t) + jolt;
    }
    return axis == 0 && t > 4 && t < 6 ? -0.6 : 0;
}

// Driving, then at 5 s a frontal crash: a half-sine of 6 g over 120 ms, then the car rocks.
double Crash(double t, int axis)
{
    const double pulse = t >= 5 && t < 5.12 ? 6 * std::sin(M_PI * (t - 5) / 0.12) : 0;
    const double rocking = t > 5.12 && t < 7 ? 1.5 * std::sin(2 * M_PI * 3 * t) : 0;
    if (axis == 0) {
        return -pulse;
    }
    return axis == 2 ? 0.2 * std::sin(2 * M_PI * 8 * t) + rocking : 0;
}

// The device turns over slowly (a car on a steep ramp): gravity moves to another axis in 3 s.
double Ramp(double t, int axis)
{
    const double share = std::clamp((t - 2) / 3, 0.0, 1.0);
    return axis == 0 ? share * 0.9 : (axis == 2 ? -share * 0.5 : 0);
}

TEST(ImpactDetectorTest, ACrashIsToldOnceAndTheRoadIsNot)
{
    {
        ImpactDetector detector(ImpactDetector::kNormal);
        const std::vector<double> found = Impacts(detector, Trace(10, Crash));
        ASSERT_EQ(found.size(), 1u) << "the rocking after the hit is the same impact";
        EXPECT_GT(found[0], ImpactDetector::kNormal);
        EXPECT_LE(found[0], 6.3);
    }
    for (double threshold : {ImpactDetector::kNormal, ImpactDetector::kFirm}) {
        ImpactDetector road(threshold);
        EXPECT_TRUE(Impacts(road, Trace(10, BumpyRoad)).empty()) << threshold;
        ImpactDetector ramp(threshold);
        EXPECT_TRUE(Impacts(ramp, Trace(10, Ramp)).empty()) << threshold;
    }
    // The sensitive level is meant to take the jolts of a parked car being knocked.
    ImpactDetector sensitive(ImpactDetector::kSensitive);
    EXPECT_FALSE(Impacts(sensitive, Trace(10, BumpyRoad)).empty());
}

TEST(ImpactDetectorTest, AHardStopIsMoreThanBrakesCanDo)
{
    constexpr uint64_t kSecond = platform::kFileTimeUnitsPerSecond;
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> fixes; // seconds, m/s
        bool stop;
    };
    const Case cases[] = {
        {"emergency braking at 9 m/s2", {{0, 25}, {1, 16}, {2, 7}, {3, 0}}, false},
        {"hit at 50 km/h", {{0, 14}, {1, 13.8}, {2, 0}}, true},
        {"fix loss across a stop", {{0, 25}, {4, 0}}, false},
        {"a fix without speed between", {{0, 25}, {1, NAN}, {2, 0}}, false},
    };
    for (const Case& c : cases) {
        HardStop stop(HardStop::kDefaultThreshold);
        int stops = 0;
        for (const auto& [seconds, speed] : c.fixes) {
            GpsFix fix;
            fix.mode = GpsFix::Mode::Fix3D;
            fix.time = 130000000000000000ull + static_cast<uint64_t>(seconds * kSecond);
            fix.latitude = 52.5;
            fix.longitude = 13.4;
            fix.speed = speed;
            stops += stop.Feed(fix).has_value();
        }
        EXPECT_EQ(stops, c.stop ? 1 : 0) << c.name;
    }
}

} // namespace
