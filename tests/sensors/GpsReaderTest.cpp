// The GPS reader against a real gpsd (gpsfake replaying the test drive): it waits for a gpsd that
// is not there yet, follows the drive with its fix loss, notices gpsd going away and finds it
// again when it comes back, with one log line per change.
#include "sensors/GpsReader.h"
#include "sensors/Nmea.h"

#include "support/GpsFake.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using testing_support::GpsFake;

// The RMC fixes of the drive log by time.
std::map<uint64_t, GpsFix> DriveFixes()
{
    std::map<uint64_t, GpsFix> fixes;
    for (const std::string& line : testing_support::ReadLines(testing_support::DriveLog())) {
        const Nmea::Parsed parsed = Nmea::Parse(line);
        if (parsed.kind == Nmea::Parsed::Kind::Rmc) {
            fixes[parsed.fix.time] = parsed.fix;
        }
    }
    return fixes;
}

template <class Condition>
bool WaitFor(Condition condition, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class Recorder {
public:
    void Add(const GpsFix& fix)
    {
        std::lock_guard guard(lock);
        fixes.push_back(fix);
    }
    std::vector<GpsFix> Fixes()
    {
        std::lock_guard guard(lock);
        return fixes;
    }
    size_t WithPosition()
    {
        size_t n = 0;
        for (const GpsFix& fix : Fixes()) {
            n += fix.HasPosition();
        }
        return n;
    }

private:
    std::mutex lock;
    std::vector<GpsFix> fixes;
};

TEST(GpsReaderTest, FollowsGpsdAcrossAbsenceDriveLossAndRestart)
{
    testing_support::LogCapture log;
    const std::map<uint64_t, GpsFix> drive = DriveFixes();
    ASSERT_EQ(drive.size(), 28u);
    const int port = GpsFake::FreePort();
    Recorder seen;
    GpsReader::Settings settings;
    settings.port = std::to_string(port);
    settings.retrySeconds = 1;
    GpsReader reader(settings, [&](const GpsFix& fix) { seen.Add(fix); });

    // No gpsd yet: nothing known, said once however often it is tried.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(reader.Latest().mode, GpsFix::Mode::None);
    EXPECT_FALSE(reader.Connected());
    EXPECT_EQ(log.Matching("does not answer").size(), 1u);

    {
        GpsFake gpsd(testing_support::DriveLog(), 0.1, port);
        ASSERT_TRUE(gpsd.Started()) << "gpsfake did not start (packages gpsd, gpsd-clients)";
        ASSERT_TRUE(WaitFor([&] { return reader.Latest().HasPosition(); }, 5)) << "no fix from gpsd";
        EXPECT_TRUE(reader.Connected());
        const uint64_t last = drive.rbegin()->first;
        ASSERT_TRUE(WaitFor([&] { return seen.Fixes().back().time == last; }, 10)) << "the replay did not end";
    }
    // gpsd is stopped.
    ASSERT_TRUE(WaitFor([&] { return !reader.Connected(); }, 5));
    EXPECT_EQ(reader.Latest().mode, GpsFix::Mode::None);
    EXPECT_EQ(log.Matching("connection to gpsd").size(), 1u);

    // Every fix with a position is one of the drive's, as the log has it.
    const std::vector<GpsFix> fixes = seen.Fixes();
    size_t positions = 0;
    bool lossSeen = false;
    for (size_t i = 0; i < fixes.size(); ++i) {
        if (!fixes[i].HasPosition()) {
            lossSeen = lossSeen || (positions > 0 && fixes[i].mode == GpsFix::Mode::NoFix);
            continue;
        }
        ++positions;
        // Before gpsd has seen an RMC's date, a fix from a GGA alone has a position and no time.
        auto it = drive.find(fixes[i].time);
        if (fixes[i].time == 0) {
            it = std::find_if(drive.begin(), drive.end(), [&](const auto& entry) {
                return std::fabs(entry.second.longitude - fixes[i].longitude) < 1e-7;
            });
        }
        ASSERT_NE(it, drive.end()) << "a fix the drive does not have: " << fixes[i].time << " " << fixes[i].longitude;
        EXPECT_NEAR(fixes[i].latitude, it->second.latitude, 1e-7);
        EXPECT_NEAR(fixes[i].longitude, it->second.longitude, 1e-7);
        if (fixes[i].time != 0) {
            EXPECT_NEAR(fixes[i].speed, it->second.speed, 0.01);
        }
    }
    EXPECT_GE(positions, 10u);
    EXPECT_TRUE(lossSeen) << "the three seconds without a fix came through as no fix";
    EXPECT_TRUE(log.Contains("GPS: no fix"));

    // gpsd comes back: the reader finds it again on its own.
    const size_t before = seen.WithPosition();
    GpsFake again(testing_support::DriveLog(), 0.1, port);
    ASSERT_TRUE(again.Started());
    EXPECT_TRUE(WaitFor([&] { return seen.WithPosition() > before; }, 5)) << "no fix after gpsd came back";
    EXPECT_EQ(log.Matching("does not answer").size(), 1u);
}

} // namespace
