// The power service: the settings database, time-outs, the reload event, device requirements
// and the inhibitor taken while a time-out in force is zero.
#include "platform/LastError.h"
#include "platform/Power.h"
#include "platform/Trace.h"
#include "support/PowerServiceScope.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each traced line is the level and the text joined by one space; it is cleared before each test
// sets the sink, so the searches below see only that test's lines.
std::vector<std::string> traced;
void Collect(int level, const std::string& text) { traced.push_back(std::to_string(level) + " " + text); }

// The members are initialized in declaration order, so record must follow power; being a
// reference, held, acquires and releases give the live state after each call.
class PowerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        traced.clear();
        platform::SetTraceSink(Collect);
    }
    // The sink is global, so leaving Collect set would keep filling traced after the test.
    void TearDown() override { platform::SetTraceSink(nullptr); }

    testing_support::PowerServiceScope power;
    const testing_support::PowerServiceScope::Inhibitor& record = power.Inhibition();
};

TEST_F(PowerTest, TimeoutKeyStartsWithItsValuesAndRejectsMissingKeysAndValues)
{
    platform::SettingsKey key;
    ASSERT_TRUE(key.Open(platform::SettingsRoot::LocalMachine, platform::kPowerTimeoutsKey));
    uint32_t value = 0;
    // The scope seeds 120, 180 and 240.
    ASSERT_TRUE(key.QueryValue("BattUserIdle", value));
    EXPECT_EQ(120u, value);
    ASSERT_TRUE(key.QueryValue("battsystemidle", value)); // names ignore case
    EXPECT_EQ(180u, value);
    ASSERT_TRUE(key.QueryValue("BattSuspend", value));
    EXPECT_EQ(240u, value);
    // A missing value fails with the same error code as a missing key below.
    EXPECT_FALSE(key.QueryValue("NoSuchValue", value));
    EXPECT_EQ(platform::ERROR_FILE_NOT_FOUND_CODE, platform::GetLastError());

    // The idle time-outs give the same numbers the key holds.
    EXPECT_EQ(120u, platform::GetIdleTimeout(platform::IdleTimeout::BatteryIdle));
    EXPECT_EQ(180u, platform::GetIdleTimeout(platform::IdleTimeout::ExternalPowerIdle));
    EXPECT_EQ(240u, platform::GetIdleTimeout(platform::IdleTimeout::WakeupIdle));
    EXPECT_EQ(120u, platform::GetIdleTimeout(platform::IdleTimeout::ScreenSaver));

    platform::SettingsKey other;
    EXPECT_FALSE(other.Open(platform::SettingsRoot::LocalMachine, "\\No\\Such\\Key"));
    EXPECT_EQ(platform::ERROR_FILE_NOT_FOUND_CODE, platform::GetLastError());

    // A key removed while open answers no more.
    ASSERT_TRUE(platform::DeleteSettingsKey(platform::SettingsRoot::LocalMachine, "System/CurrentControlSet/Control/Power/Timeouts"));
    // The handle is still open but now fails with an invalid-handle error, not file-not-found.
    EXPECT_FALSE(key.SetValue("BattSuspend", 1));
    EXPECT_EQ(platform::ERROR_INVALID_HANDLE_CODE, platform::GetLastError());
}

TEST_F(PowerTest, ZeroTimeoutInForceHoldsTheInhibitorUntilAllAreBack)
{
    // The inhibitor is taken at once, with its what and why texts.
    platform::SetIdleTimeout(platform::IdleTimeout::ScreenSaver, 0);
    EXPECT_TRUE(record.held);
    EXPECT_EQ("sleep:idle", record.what);
    EXPECT_EQ("recording or exporting", record.why);
    platform::SetIdleTimeout(platform::IdleTimeout::BatteryIdle, 0);
    // A second zero keeps acquires at 1.
    EXPECT_EQ(1, record.acquires) << "one lock for any number of zero time-outs";
    platform::SetIdleTimeout(platform::IdleTimeout::ScreenSaver, 60);
    // It is let go only once the last zero time-out is non-zero again, with one release.
    EXPECT_TRUE(record.held);
    platform::SetIdleTimeout(platform::IdleTimeout::BatteryIdle, 60);
    EXPECT_FALSE(record.held);
    EXPECT_EQ(1, record.releases);
    EXPECT_FALSE(platform::SleepInhibitionWanted());
}

TEST_F(PowerTest, SettingsValuesTakeEffectOnlyThroughTheReloadEvent)
{
    platform::SettingsKey key;
    ASSERT_TRUE(key.Open(platform::SettingsRoot::LocalMachine, platform::kPowerTimeoutsKey));
    ASSERT_TRUE(key.SetValue("BattSuspend", 0));
    // Writing the value alone changes nothing.
    EXPECT_FALSE(record.held) << "the power manager has not read the value yet";

    platform::NamedEvent reload;
    ASSERT_TRUE(reload.Open(platform::kReloadActivityTimeoutsEvent));
    // Setting the reload event makes the service take the new value: a suspend time-out of 0 takes
    // the inhibitor.
    ASSERT_TRUE(reload.Set());
    EXPECT_TRUE(record.held);

    ASSERT_TRUE(key.SetValue("BattSuspend", 240));
    ASSERT_TRUE(reload.Set());
    EXPECT_FALSE(record.held);

    platform::DestroyNamedEvent(platform::kReloadActivityTimeoutsEvent);
    // After the event is destroyed, an already opened handle fails to set it, and opening it fails
    // too.
    EXPECT_FALSE(reload.Set());
    platform::NamedEvent missing;
    EXPECT_FALSE(missing.Open(platform::kReloadActivityTimeoutsEvent));
}

TEST_F(PowerTest, KnownDevicesGetARequirementUnknownOnesANullHandle)
{
    {
        // A known device gets a handle; the force flag shows as "forced" in the list.
        platform::PowerRequirement camera = platform::SetPowerRequirement(
            "CAM1:", platform::DevicePowerState::D0, platform::kPowerNameFlag | platform::kPowerForceFlag);
        // An unknown device gets a null handle and a level 2 trace line, checked at the end.
        platform::PowerRequirement unknown =
            platform::SetPowerRequirement("XYZ9:", platform::DevicePowerState::D0, platform::kPowerNameFlag);
        EXPECT_FALSE(camera.IsNull());
        EXPECT_TRUE(unknown.IsNull());
        EXPECT_EQ(std::vector<std::string>{"CAM1: D0 forced"}, platform::ActivePowerRequirements());
        // Releasing the null handle leaves the camera's requirement in the list.
        unknown.Release(); // harmless
        EXPECT_EQ(1u, platform::ActivePowerRequirements().size());
    }
    // Leaving the block releases the camera's requirement.
    EXPECT_TRUE(platform::ActivePowerRequirements().empty());
    EXPECT_NE(std::find(traced.begin(), traced.end(), "2 Power requirement for an unknown device: 'XYZ9:'"),
              traced.end());
}

// The real backend with no system bus to talk to: one warning, and the lock still counts as wanted.
TEST(PowerNoBus, MissingSystemBusIsAWarningAndNotAFailure)
{
    const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Copied, since setenv may invalidate the pointer getenv returned.
    const std::string saved = previous ? previous : "";
    // A socket path that does not exist, so there is no bus to reach.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tavrel-test-bus", 1);
    // Reset after the change of address, and reset again at the end so later tests start fresh.
    platform::ResetPowerService();
    platform::SetSleepInhibitor(nullptr);
    traced.clear();
    platform::SetTraceSink(Collect);

    platform::SetIdleTimeout(platform::IdleTimeout::BatteryIdle, 0);
    // Still wanted without a bus: wanting follows the zero time-out alone.
    EXPECT_TRUE(platform::SleepInhibitionWanted());
    platform::SetIdleTimeout(platform::IdleTimeout::BatteryIdle, 120);
    EXPECT_FALSE(platform::SleepInhibitionWanted());

    platform::SetTraceSink(nullptr);
    platform::ResetPowerService();
    // The variable is put back as it was, or removed if it was not set.
    if (previous) {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
    } else {
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    size_t warnings = 0;
    for (const std::string& line : traced) {
        // rfind at 0 tests for a prefix; two time-out changes must give a single warning.
        warnings += line.rfind("2 No system bus, sleep and idle are not inhibited", 0) == 0;
    }
    EXPECT_EQ(1u, warnings);
}

} // namespace
