// The accelerometer reader on an IIO tree of the test's own: scaled samples at its rate, readings
// that cannot be real dropped, a device that vanishes noticed; one log line per change.
#include "sensors/Accelerometer.h"

#include "support/IioTree.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Sample {
    double x, y, z;
};

TEST(AccelerometerTest, ReadsScaledSamplesAndNoticesNonsenseAndAVanishedDevice)
{
    testing_support::LogCapture log;
    testing_support::IioTree tree;
    tree.Set(0.5, 0, 1);
    std::mutex lock;
    std::vector<Sample> samples;
    Accelerometer::Settings settings;
    settings.sysRoot = tree.Root();
    settings.devRoot = tree.Root() + "no-dev";
    Accelerometer accelerometer(settings, [&](double x, double y, double z, double) {
        std::lock_guard guard(lock);
        samples.push_back({x, y, z});
    });
    auto count = [&] {
        std::lock_guard guard(lock);
        return samples.size();
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(accelerometer.Present());
    {
        std::lock_guard guard(lock);
        // Half a second at 50 Hz, with room for a busy machine.
        EXPECT_GE(samples.size(), 10u);
        ASSERT_FALSE(samples.empty());
        EXPECT_NEAR(samples.back().x, 0.5 * 9.80665, 0.01);
        EXPECT_NEAR(samples.back().y, 0, 0.01);
        EXPECT_NEAR(samples.back().z, 9.80665, 0.01);
    }
    EXPECT_TRUE(log.Contains("Accelerometer: reading IIO"));

    // A stuck bus gives numbers no car meets: dropped, said once.
    tree.SetRaw("2000000000");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const size_t during = count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(count(), during) << "readings that cannot be real reached the listener";
    EXPECT_EQ(log.Matching("cannot be real").size(), 1u);
    tree.Set(0, 0, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(count(), during);

    tree.Remove();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(accelerometer.Present());
    EXPECT_EQ(log.Matching("is gone").size(), 1u);
}

} // namespace
