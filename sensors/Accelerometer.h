// The accelerometer: a thread reads it at kRateHz and hands each sample (m/s², the device's axes)
// to a listener. Two kinds of device are looked for, in this order:
//   - Linux IIO: <sys>/bus/iio/devices/iio:deviceN with in_accel_{x,y,z}_raw and a scale
//     (in_accel_scale, or in_accel_{x,y,z}_scale), plus in_accel_offset where the driver has one;
//   - evdev: <dev>/input/eventN with the INPUT_PROP_ACCELEROMETER property, its absolute X, Y and
//     Z axes scaled by their resolution (units per g).
// The roots of /sys and /dev are settings, so tests can hand over a tree of their own. A device
// that vanishes (a read fails) is looked for again every kRetrySeconds; readings that cannot be
// real (not a number, or beyond kMaxG) are dropped. Each change is one log line.
//
// Threads: the owner constructs and destroys; the reader thread (SensorThread) calls the
// listener; `present` is atomic.
#pragma once

#include "sensors/SensorThread.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

class Accelerometer {
public:
    struct Settings {
        std::string sysRoot = "/sys";
        std::string devRoot = "/dev";
    };
    // x, y, z in m/s²; seconds on a steady clock.
    using Listener = std::function<void(double x, double y, double z, double seconds)>;

    static constexpr int kRateHz = 50;
    static constexpr int kRetrySeconds = 5;
    static constexpr double kMaxG = 64; // beyond what any car accelerometer measures

    // Application/Impact.sysRoot and .devRoot.
    static Settings ReadSettings();

    Accelerometer(Settings settings, Listener listener);
    ~Accelerometer();
    Accelerometer(const Accelerometer&) = delete;
    Accelerometer& operator=(const Accelerometer&) = delete;

    // A device is being read.
    bool Present() const { return present.load(); }

    class Device; // one opened device of either kind (Accelerometer.cpp)

private:
    void Routine();

    Settings settings;
    Listener listener;
    std::atomic<bool> present{false};
    SensorThread thread; // last: stopped before anything its routine uses
};
