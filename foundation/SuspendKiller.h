// Keeps the device awake while a movie or an export runs: SuspendKiller zeroes the power
// manager's idle and suspend time-outs and puts them back; PowerLock adds full-power requests
// for the devices the user's settings name (camera, backlight) around the same span.
//
// Threads: both are used on the UI thread only (the movie loop and the export run there); they
// take no lock of their own.
#pragma once

#include "platform/Power.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class SuspendKiller {
public:
    SuspendKiller() = default;
    // Puts the time-outs back when they are still overridden.
    ~SuspendKiller();
    SuspendKiller(const SuspendKiller&) = delete;
    SuspendKiller& operator=(const SuspendKiller&) = delete;

    // kill: time-outs to zero; otherwise restore them. False only when the power key cannot be
    // opened.
    bool StopSuspend(bool kill);

    // The steps of StopSuspend; the key must be open for the first two.
    void LoadBatteryTimeOuts();
    void SetBatteryTimeOuts(bool kill);
    void NotifyChange();

    bool IsOverridden() const { return overridden; }

private:
    static constexpr std::array<const char*, 3> valueNames = {platform::kBattUserIdle, platform::kBattSystemIdle,
                                                              platform::kBattSuspend};
    static constexpr std::array<platform::IdleTimeout, 4> timeoutKinds = {
        platform::IdleTimeout::BatteryIdle, platform::IdleTimeout::ExternalPowerIdle,
        platform::IdleTimeout::WakeupIdle, platform::IdleTimeout::ScreenSaver};

    bool overridden = false; // the time-outs are at zero
    bool saved = false;      // savedValues and savedTimeouts hold what was in force before
    const char* keyPath = platform::kPowerTimeoutsKey; // under the local-machine root
    platform::SettingsKey key;                          // open while an operation runs
    std::array<uint32_t, 3> savedValues = {120, 180, 240};        // s, in valueNames order
    std::array<uint32_t, 4> savedTimeouts = {120, 180, 240, 120}; // s, in timeoutKinds order
};

// The power lock a movie or an export holds for its whole run. Begin and End pair up; the
// destructor ends a lock that is still held, so failure returns release it too.
class PowerLock {
public:
    PowerLock() = default;
    ~PowerLock() { End(); }
    PowerLock(const PowerLock&) = delete;
    PowerLock& operator=(const PowerLock&) = delete;

    void Begin();
    void End();

    // While a long run gets no user input: reset the idle timer and send the silent key, so
    // the device and its backlight stay on. Nothing when the lock flag is off.
    void KeepAwake() const;

    bool IsLocked() const { return lockFlag; }
    // Handles taken, null ones included.
    const std::vector<platform::PowerRequirement>& Requirements() const { return requirements; }

private:
    std::unique_ptr<SuspendKiller> suspendKiller; // from Begin to End
    bool lockFlag = false;                        // "USR/Application/Backlight.lock" at Begin
    std::vector<platform::PowerRequirement> requirements;
};
