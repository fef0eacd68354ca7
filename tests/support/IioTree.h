// A Linux IIO accelerometer in a temporary folder, as the accelerometer reader finds it under a
// /sys root of the test's choosing: <root>/bus/iio/devices/iio:device0/in_accel_{x,y,z}_raw and
// in_accel_scale. Each sample is written to a file beside it and renamed over the old one, so a
// reader never sees half a number.
#pragma once

#include "support/TempDir.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace testing_support {

class IioTree {
public:
    static constexpr double kScale = 9.80665 / 16384; // m/s² per unit: a ±2 g part with 16-bit samples

    IioTree() { Create(); }

    // The /sys root to hand to the reader.
    std::string Root() const { return dir.Path(); }
    std::string Device() const { return dir.File("bus/iio/devices/iio:device0"); }

    void Create()
    {
        std::filesystem::create_directories(Device());
        WriteAtomically("in_accel_scale", std::to_string(kScale));
        Set(0, 0, 1);
    }
    // The acceleration in g on each axis.
    void Set(double x, double y, double z)
    {
        WriteAtomically("in_accel_x_raw", Raw(x));
        WriteAtomically("in_accel_y_raw", Raw(y));
        WriteAtomically("in_accel_z_raw", Raw(z));
    }
    void SetRaw(const std::string& x)
    {
        WriteAtomically("in_accel_x_raw", x);
    }
    void Remove() { std::filesystem::remove_all(dir.File("bus")); }

private:
    static std::string Raw(double g) { return std::to_string(std::lround(g * 9.80665 / kScale)); }
    void WriteAtomically(const std::string& name, const std::string& value)
    {
        const std::string path = Device() + "/" + name;
        if (FILE* file = std::fopen((path + ".new").c_str(), "w")) {
            std::fprintf(file, "%s\n", value.c_str());
            std::fclose(file);
            std::rename((path + ".new").c_str(), path.c_str());
        }
    }
    TempDir dir;
};

} // namespace testing_support
