// The power lock around movies and exports: time-outs zeroed and restored, device requirements.
#include "platform/Power.h"
#include "foundation/Config.h"
#include "foundation/SuspendKiller.h"
#include "support/LogCapture.h"
#include "support/PowerServiceScope.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

// The seven values the lock touches: three settings values, then the four idle time-outs.
std::array<uint32_t, 7> PowerValues()
{
    // Values start at zero, so a key that cannot be opened reads as zeros in the first three
    // places.
    std::array<uint32_t, 7> values{};
    platform::SettingsKey key;
    if (key.Open(platform::SettingsRoot::LocalMachine, platform::kPowerTimeoutsKey)) {
        key.QueryValue("BattUserIdle", values[0]);
        key.QueryValue("BattSystemIdle", values[1]);
        key.QueryValue("BattSuspend", values[2]);
    }
    // The last four come from the platform's idle time-outs rather than from the settings key.
    values[3] = platform::GetIdleTimeout(platform::IdleTimeout::BatteryIdle);
    values[4] = platform::GetIdleTimeout(platform::IdleTimeout::ExternalPowerIdle);
    values[5] = platform::GetIdleTimeout(platform::IdleTimeout::WakeupIdle);
    values[6] = platform::GetIdleTimeout(platform::IdleTimeout::ScreenSaver);
    return values;
}

class PowerLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Values other than the built-in ones, so a restore from defaults would show.
        platform::SettingsKey key;
        key.Open(platform::SettingsRoot::LocalMachine, platform::kPowerTimeoutsKey);
        // These three and the four time-outs below match the order of before, so PowerValues can
        // be compared with it as a whole.
        key.SetValue("BattUserIdle", 30);
        key.SetValue("BattSystemIdle", 60);
        key.SetValue("BattSuspend", 90);
        platform::SetIdleTimeout(platform::IdleTimeout::BatteryIdle, 10);
        platform::SetIdleTimeout(platform::IdleTimeout::ExternalPowerIdle, 20);
        platform::SetIdleTimeout(platform::IdleTimeout::WakeupIdle, 30);
        platform::SetIdleTimeout(platform::IdleTimeout::ScreenSaver, 40);
    }
    // Replaces the config with one whose USR layer holds only the given Application element; the
    // old config is destroyed before the new one is built, so the two never exist at once.
    void UseSettings(const std::string& backlight)
    {
        config.reset();
        config = std::make_unique<Config>("", "USR");
        config->MountXml("USR", "<Settings><Application>" + backlight + "</Application></Settings>");
    }

    const std::array<uint32_t, 7> before = {30, 60, 90, 10, 20, 30, 40};
    testing_support::PowerServiceScope power;
    // A reference to the fake power service's flag, so it always shows the current state of the
    // inhibition rather than a copy.
    const bool& inhibited = power.Inhibition().held;
    testing_support::LogCapture log;
    std::unique_ptr<Config> config;
};

TEST_F(PowerLockTest, BeginZeroesEverythingAndEndRestoresTheSevenValues)
{
    UseSettings("<Backlight lock=\"true\" devices=\"CAM1,BKL1\"/>");
    {
        PowerLock lock;
        // Begin zeroes all seven values, takes the inhibition and asks for full power on each
        // listed device.
        lock.Begin();
        EXPECT_EQ((std::array<uint32_t, 7>{}), PowerValues());
        EXPECT_TRUE(inhibited);
        // Each name gets its colon and a forced full-power request.
        EXPECT_EQ((std::vector<std::string>{"CAM1: D0 forced", "BKL1: D0 forced"}), platform::ActivePowerRequirements());
        // End writes back the values saved at Begin, which are the SetUp values rather than any
        // defaults, and drops the inhibition and the device requests.
        lock.End();
        EXPECT_EQ(before, PowerValues());
        EXPECT_FALSE(inhibited);
        EXPECT_TRUE(platform::ActivePowerRequirements().empty());
    }
    // Destroying the lock after End changes nothing further.
    EXPECT_EQ(before, PowerValues());
    // These steps are logged at the detail level, so each line starts with four spaces.
    for (const char* line : {"    Killing suspend", "    Loading current timings", "    Setting overriden timings",
                             "    Notifying system about suspend timings change", "    Restoring suspend",
                             "    Setting original timings"}) {
        EXPECT_TRUE(log.Contains(line)) << line;
    }
}

TEST_F(PowerLockTest, LockFlagOffChangesNothing)
{
    // With lock="false", Begin, KeepAwake and End leave the power settings, the inhibition and the
    // device requests alone and log no suspend lines.
    UseSettings("<Backlight lock=\"false\" devices=\"CAM1,BKL1\"/>");
    PowerLock lock;
    lock.Begin();
    EXPECT_EQ(before, PowerValues());
    EXPECT_FALSE(inhibited);
    EXPECT_TRUE(platform::ActivePowerRequirements().empty());
    lock.KeepAwake();
    lock.End();
    EXPECT_EQ(before, PowerValues());
    EXPECT_FALSE(log.Contains("suspend"));
}

TEST_F(PowerLockTest, DeviceListsSplitAtBlanksCommasSemicolonsAndUnknownNamesGiveNullHandles)
{
    // Blanks, commas and semicolons all split the list and empty pieces are dropped, leaving BKL1
    // and XYZ7. The unknown XYZ7 keeps its slot with a null handle and is logged with a colon
    // added.
    UseSettings("<Backlight lock=\"true\" devices=\" BKL1 ;;XYZ7,\"/>");
    PowerLock lock;
    lock.Begin();
    ASSERT_EQ(2u, lock.Requirements().size());
    EXPECT_FALSE(lock.Requirements()[0].IsNull());
    EXPECT_TRUE(lock.Requirements()[1].IsNull());
    EXPECT_EQ(std::vector<std::string>{"BKL1: D0 forced"}, platform::ActivePowerRequirements());
    EXPECT_TRUE(log.Contains("Power requirement for an unknown device: 'XYZ7:'"));
    lock.End();
    EXPECT_TRUE(platform::ActivePowerRequirements().empty());

    // Begin after End with an empty list gives no requirements.
    UseSettings("<Backlight lock=\"true\" devices=\"\"/>");
    lock.Begin();
    EXPECT_TRUE(lock.Requirements().empty());
}

TEST_F(PowerLockTest, MissingKeyLeavesTheValuesButStillTakesTheDevices)
{
    UseSettings("<Backlight lock=\"true\" devices=\"BKL1\"/>");
    // With the key deleted StopSuspend returns false and leaves even the idle time-outs as they
    // were, yet the lock below still requests its one device.
    platform::DeleteSettingsKey(platform::SettingsRoot::LocalMachine, platform::kPowerTimeoutsKey);
    SuspendKiller killer;
    EXPECT_FALSE(killer.StopSuspend(true));
    EXPECT_EQ(10u, platform::GetIdleTimeout(platform::IdleTimeout::BatteryIdle));

    PowerLock lock;
    lock.Begin();
    EXPECT_EQ(40u, platform::GetIdleTimeout(platform::IdleTimeout::ScreenSaver));
    EXPECT_EQ(1u, platform::ActivePowerRequirements().size());
}

TEST_F(PowerLockTest, MissingReloadEventIsReportedAndTheValuesStillChange)
{
    // Without the reload event the values are still zeroed and StopSuspend succeeds; the missing
    // event only adds an assert line.
    platform::DestroyNamedEvent(platform::kReloadActivityTimeoutsEvent);
    SuspendKiller killer;
    EXPECT_TRUE(killer.StopSuspend(true));
    EXPECT_EQ(0u, PowerValues()[2]);
    EXPECT_TRUE(log.Contains("ASSERT Timings notify event not found. Condition: hevReloadActivityTimeouts"));
}

TEST_F(PowerLockTest, DestroyingAnOverridingKillerRestoresAndRestoreWithoutKillChangesNothing)
{
    {
        SuspendKiller killer;
        // Asking to restore before anything was overridden returns true and changes no value.
        EXPECT_TRUE(killer.StopSuspend(false)); // nothing saved, nothing overridden
        EXPECT_EQ(before, PowerValues());
        killer.StopSuspend(true);
        EXPECT_TRUE(killer.IsOverridden());
    }
    // Destroying a killer that is still overriding writes back the saved values and releases the
    // inhibition.
    EXPECT_EQ(before, PowerValues());
    EXPECT_FALSE(inhibited);
}

TEST_F(PowerLockTest, KeepAwakeNudgesOnlyUnderTheLock)
{
    UseSettings("<Backlight lock=\"true\" devices=\"\"/>");
    // The counters add up across tests, so the test compares against values read before it starts.
    const uint64_t resets = platform::IdleTimerResetCount();
    const uint64_t keys = platform::SilentKeyCount();
    PowerLock lock;
    // Before Begin, KeepAwake does nothing; under the lock each call makes one idle timer reset
    // and one silent key.
    lock.KeepAwake();
    EXPECT_EQ(resets, platform::IdleTimerResetCount());
    lock.Begin();
    lock.KeepAwake();
    EXPECT_EQ(resets + 1, platform::IdleTimerResetCount());
    EXPECT_EQ(keys + 1, platform::SilentKeyCount());
}

} // namespace
