// Finding and reading the accelerometer, IIO or evdev (see the header).
#include "sensors/Accelerometer.h"

#include "foundation/Config.h"
#include "sensors/OptionalSetting.h"
#include "foundation/Log.h"
#include "sensors/ImpactDetector.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Yields the first number in the file, or nothing when the file cannot be opened or does not start
// with a number. This lets one call both test that a sysfs attribute exists and read it.
std::optional<double> ReadNumber(const std::string& path)
{
    std::ifstream file(path);
    double value = 0;
    if (!(file >> value)) {
        return std::nullopt;
    }
    return value;
}

// Folders or nodes under root whose names begin with prefix, in name order.
std::vector<std::string> Entries(const std::string& root, const std::string& prefix)
{
    std::vector<std::string> names;
    // The error_code form makes a root that cannot be opened give an empty list instead of
    // throwing, so a machine without the folder simply has no device of that kind.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        const std::string name = entry.path().filename().string();
        // Compares only the first prefix.size() characters, so "event3" matches "event"; a name
        // shorter than the prefix never matches.
        if (name.compare(0, prefix.size(), prefix) == 0) {
            names.push_back(entry.path().string());
        }
    }
    // Plain string order puts "iio:device10" before "iio:device2"; the order only decides which of
    // several devices is tried first.
    std::sort(names.begin(), names.end());
    return names;
}

// The kernel fills bit sets as arrays of unsigned long. With 64-bit longs, bit 65 is bit 1 of word
// 1.
bool TestBit(const unsigned long* bits, unsigned bit)
{
    constexpr unsigned kBits = 8 * sizeof(unsigned long);
    return (bits[bit / kBits] >> (bit % kBits)) & 1;
}

} // namespace

// Find returns the first device of either kind that opens; the routine then only reads it and asks
// its name.
class Accelerometer::Device {
public:
    virtual ~Device() = default;
    virtual std::string Name() const = 0;
    // The current acceleration in m/s²; false when the device is gone.
    virtual bool Read(double& x, double& y, double& z) = 0;
};

namespace {

// One IIO device: each axis read from sysfs, (raw + offset) x scale. Every read opens the files
// anew, so a device that goes away shows at once.
class IioDevice : public Accelerometer::Device {
public:
    // A folder is taken only if every axis has a readable _raw and a scale. A per-axis _scale wins
    // over the common in_accel_scale; a single missing axis rejects the whole folder.
    static std::unique_ptr<IioDevice> Open(const std::string& folder)
    {
        const std::string base = folder + "/in_accel_";
        double scale[3] = {0, 0, 0};
        const char* axes = "xyz";
        const std::optional<double> common = ReadNumber(base + "scale");
        for (int i = 0; i < 3; ++i) {
            const std::optional<double> own = ReadNumber(base + axes[i] + "_scale");
            // The raw value is read here only to prove it exists; Read fetches it again each time.
            if (!ReadNumber(base + axes[i] + "_raw") || !(own || common)) {
                return nullptr;
            }
            scale[i] = own ? *own : *common;
        }
        auto device = std::unique_ptr<IioDevice>(new IioDevice(folder));
        // The offset is shared by all three axes and is 0 when the driver has none. For example,
        // raw 512 with scale 0.0098 gives 5.0176 m/s².
        device->offset = ReadNumber(base + "offset").value_or(0);
        std::copy(scale, scale + 3, device->scale);
        return device;
    }

    std::string Name() const override { return "IIO " + folder; }

    bool Read(double& x, double& y, double& z) override
    {
        double* out[3] = {&x, &y, &z};
        const char* axes = "xyz";
        for (int i = 0; i < 3; ++i) {
            const std::optional<double> raw = ReadNumber(folder + "/in_accel_" + axes[i] + "_raw");
            // A missing file ends the read at once. Earlier axes may already hold new values, but
            // the caller drops the device anyway.
            if (!raw) {
                return false;
            }
            *out[i] = (*raw + offset) * scale[i];
        }
        return true;
    }

private:
    explicit IioDevice(std::string folder) : folder(std::move(folder)) {}
    std::string folder;
    double scale[3] = {0, 0, 0}; // m/s² per unit
    double offset = 0;           // units
};

// One evdev accelerometer: its events keep the last value of each axis.
class EvdevDevice : public Accelerometer::Device {
public:
    static std::unique_ptr<EvdevDevice> Open(const std::string& path)
    {
        // Non-blocking, so Read can drain the queued events and stop when the queue is empty
        // instead of waiting for the next one.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return nullptr;
        }
        // The device is built before the checks so that its destructor closes fd on every early
        // return below.
        auto device = std::unique_ptr<EvdevDevice>(new EvdevDevice(path, fd));
        // Enough unsigned longs to hold INPUT_PROP_CNT bits, rounded up to a whole word.
        unsigned long properties[(INPUT_PROP_CNT + 8 * sizeof(unsigned long) - 1) / (8 * sizeof(unsigned long))] = {};
        // Nodes without the accelerometer property, such as keyboards and mice, are rejected here.
        if (ioctl(fd, EVIOCGPROP(sizeof properties), properties) < 0 || !TestBit(properties, INPUT_PROP_ACCELEROMETER)) {
            return nullptr;
        }
        const int axes[3] = {ABS_X, ABS_Y, ABS_Z};
        for (int i = 0; i < 3; ++i) {
            input_absinfo info{};
            if (ioctl(fd, EVIOCGABS(axes[i]), &info) < 0) {
                return nullptr;
            }
            // The axis's current value seeds the state, so the first Read has numbers even before
            // any event arrives.
            device->value[i] = info.value;
            // Resolution is units per g; a driver that gives none is taken as 1 unit per milli-g.
            device->scale[i] = ImpactDetector::kStandardGravity / (info.resolution > 0 ? info.resolution : 1000);
        }
        return device;
    }

    ~EvdevDevice() override { ::close(fd); }

    std::string Name() const override { return "evdev " + path; }

    bool Read(double& x, double& y, double& z) override
    {
        input_event events[64];
        while (true) {
            const ssize_t n = ::read(fd, events, sizeof events);
            if (n < 0) {
                // EAGAIN means the queue is drained: the last value of each axis is then the
                // current reading.
                if (errno == EAGAIN || errno == EINTR) {
                    break;
                }
                return false; // ENODEV: unplugged
            }
            if (n == 0) {
                // End of file is treated like a vanished device.
                return false;
            }
            for (size_t i = 0; i < static_cast<size_t>(n) / sizeof(input_event); ++i) {
                // ABS_X, ABS_Y and ABS_Z are codes 0 to 2, so the code indexes value directly;
                // other events, including sync events, are ignored.
                if (events[i].type == EV_ABS && events[i].code <= ABS_Z) {
                    value[events[i].code] = events[i].value;
                }
            }
        }
        x = value[0] * scale[0];
        y = value[1] * scale[1];
        z = value[2] * scale[2];
        return true;
    }

private:
    EvdevDevice(std::string path, int fd) : path(std::move(path)), fd(fd) {}
    std::string path;
    int fd;
    int value[3] = {0, 0, 0};
    double scale[3] = {0, 0, 0}; // m/s² per unit
};

// IIO devices are tried before evdev nodes; null when neither kind yields one.
std::unique_ptr<Accelerometer::Device> Find(const Accelerometer::Settings& settings)
{
    for (const std::string& folder : Entries(settings.sysRoot + "/bus/iio/devices", "iio:device")) {
        if (auto device = IioDevice::Open(folder)) {
            return device;
        }
    }
    for (const std::string& node : Entries(settings.devRoot + "/input", "event")) {
        if (auto device = EvdevDevice::Open(node)) {
            return device;
        }
    }
    return nullptr;
}

} // namespace

Accelerometer::Settings Accelerometer::ReadSettings()
{
    Settings settings;
    // The built-in defaults /sys and /dev are passed as the fallback when a setting is absent.
    settings.sysRoot = OptionalSetting<std::string>("USR/Application/Impact.sysRoot", settings.sysRoot);
    settings.devRoot = OptionalSetting<std::string>("USR/Application/Impact.devRoot", settings.devRoot);
    return settings;
}

Accelerometer::Accelerometer(Settings settings, Listener listener)
    : settings(std::move(settings)), listener(std::move(listener))
{
    // Started last, because Routine reads settings and listener as soon as it runs.
    thread.Start([this] { Routine(); });
}

// Stops the thread before any member it uses is destroyed.
Accelerometer::~Accelerometer() { thread.Stop(); }

void Accelerometer::Routine()
{
    // The missing device is logged once per absence; it is reset when a device is found, so a
    // later loss logs again. reportedNonsense carries across devices.
    bool reportedMissing = false;
    bool reportedNonsense = false;
    const auto start = Clock::now();
    // 1000000 / 50 gives 20000 µs between samples.
    const auto period = std::chrono::microseconds(1000000 / kRateHz);
    while (!thread.WaitForQuit(0)) {
        std::unique_ptr<Device> device = Find(settings);
        if (!device) {
            if (!reportedMissing) {
                reportedMissing = true;
                Log::Writef(Log::Info, "Accelerometer: none found under %s or %s; looking again every %d s",
                            settings.sysRoot.c_str(), settings.devRoot.c_str(), kRetrySeconds);
            }
            if (thread.WaitForQuit(kRetrySeconds * 1000)) {
                break;
            }
            continue;
        }
        reportedMissing = false;
        present.store(true);
        Log::Writef(Log::Info, "Accelerometer: reading %s at %d Hz", device->Name().c_str(), kRateHz);
        // Deadlines advance by a fixed period from this start, so the time spent reading does not
        // slow the rate.
        auto next = Clock::now();
        while (true) {
            double x = 0, y = 0, z = 0;
            if (!device->Read(x, y, z)) {
                Log::Writef(Log::Warning, "Accelerometer: %s is gone; looking again every %d s", device->Name().c_str(),
                            kRetrySeconds);
                break;
            }
            // The magnitude of the acceleration in g; a device at rest reads about 1.
            const double g = std::sqrt(x * x + y * y + z * z) / ImpactDetector::kStandardGravity;
            const bool nonsense = !std::isfinite(g) || g > kMaxG;
            // Only the change between plausible and not is logged, not every bad sample.
            if (nonsense != reportedNonsense) {
                reportedNonsense = nonsense;
                Log::Writef(nonsense ? Log::Warning : Log::Info,
                            nonsense ? "Accelerometer: readings that cannot be real (%.3g g), ignored"
                                     : "Accelerometer: readings are plausible again (%.3g g)",
                            g);
            }
            if (!nonsense && listener) {
                // The time passed is seconds since this routine began, not since the device was
                // found.
                listener(x, y, z, std::chrono::duration<double>(Clock::now() - start).count());
            }
            next += period;
            const auto now = Clock::now();
            if (next < now) {
                next = now; // fell behind (a busy machine): no burst to catch up
            }
            // Truncated to whole milliseconds: with 19.6 ms left it waits 19.
            const int waitMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count());
            if (thread.WaitForQuit(waitMs)) {
                // Cleared before returning, so Present() is false once the thread stops.
                present.store(false);
                return;
            }
        }
        // After a device is lost, the routine waits kRetrySeconds before searching again.
        present.store(false);
        if (thread.WaitForQuit(kRetrySeconds * 1000)) {
            break;
        }
    }
}
