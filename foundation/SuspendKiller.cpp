// Zeroing and restoring the power time-outs, and the power lock around movies and exports.
#include "foundation/SuspendKiller.h"

#include "foundation/Config.h"
#include "foundation/Log.h"
#include "foundation/Report.h"
#include "foundation/Util.h"

SuspendKiller::~SuspendKiller()
{
    // Restores only a state this object zeroed and has not yet put back.
    if (overridden) {
        StopSuspend(false);
    }
}

// The key is opened before anything is read or written and is closed before the notification, so
// the power manager rereads finished values; only a failed open returns false, and failed reads or
// writes are not reported.
bool SuspendKiller::StopSuspend(bool kill)
{
    Log::Writef(Log::Detail, "%s suspend", kill ? "Killing" : "Restoring");
    if (!key.Open(platform::SettingsRoot::LocalMachine, keyPath)) {
        return false;
    }
    if (kill) {
        // Saving happens only on the kill path, so a restore later writes back what was in force
        // before the zeroing.
        LoadBatteryTimeOuts();
    }
    SetBatteryTimeOuts(kill);
    key.Close();
    NotifyChange();
    return true;
}

void SuspendKiller::LoadBatteryTimeOuts()
{
    Log::Write(Log::Detail, "Loading current timings");
    // A value that cannot be read keeps what was saved before (the initial values at first).
    for (size_t i = 0; i < valueNames.size(); ++i) {
        key.QueryValue(valueNames[i], savedValues[i]);
    }
    for (size_t i = 0; i < timeoutKinds.size(); ++i) {
        savedTimeouts[i] = platform::GetIdleTimeout(timeoutKinds[i]);
    }
    // Set even when some reads failed, because those entries keep their earlier values.
    saved = true;
}

void SuspendKiller::SetBatteryTimeOuts(bool kill)
{
    Log::Writef(Log::Detail, "Setting %s timings", kill ? "overriden" : "original");
    if (kill) {
        for (const char* name : valueNames) {
            key.SetValue(name, 0);
        }
        overridden = true;
        for (platform::IdleTimeout kind : timeoutKinds) {
            platform::SetIdleTimeout(kind, 0);
        }
        return;
    }
    // A restore with nothing saved and nothing zeroed writes nothing; when the values were zeroed
    // without a load, the initial 120/180/240 s values are written back.
    if (!saved && !overridden) {
        return;
    }
    for (size_t i = 0; i < valueNames.size(); ++i) {
        key.SetValue(valueNames[i], savedValues[i]);
    }
    overridden = false;
    for (size_t i = 0; i < timeoutKinds.size(); ++i) {
        platform::SetIdleTimeout(timeoutKinds[i], savedTimeouts[i]);
    }
}

void SuspendKiller::NotifyChange()
{
    Log::Write(Log::Detail, "Notifying system about suspend timings change");
    platform::NamedEvent reloadEvent;
    const bool hevReloadActivityTimeouts = reloadEvent.Open(platform::kReloadActivityTimeoutsEvent);
    // A missing event gives a level-4 line, and the change then takes effect only when the system
    // rereads the key by itself.
    if (REPORT_CHECK(hevReloadActivityTimeouts, "Timings notify event not found")) {
        reloadEvent.Set();
    }
}

void PowerLock::Begin()
{
    // Ends any lock still held, so calling Begin twice gives back the first lock's handles and
    // time-outs.
    End();
    // Created even when the flag is off, because End does nothing while suspendKiller is null.
    suspendKiller = std::make_unique<SuspendKiller>();
    lockFlag = Config::Value<bool>("USR/Application/Backlight.lock", true);
    if (!lockFlag) {
        return;
    }
    suspendKiller->StopSuspend(true);
    const std::string devices = Config::Value("USR/Application/Backlight.devices", "");
    // Names are split on spaces, commas and semicolons with empty pieces dropped: "CAM1, BKL1"
    // asks full power for "CAM1:" and "BKL1:".
    for (const std::string& name : Util::SplitString(devices, " ,;", Util::kSkipEmpty)) {
        requirements.push_back(platform::SetPowerRequirement(name + ":", platform::DevicePowerState::D0,
                                                             platform::kPowerNameFlag | platform::kPowerForceFlag));
    }
}

// What Begin took is given back whatever the flag says now: the settings page cannot change it
// during a movie, and a handle must never outlive the lock.
void PowerLock::End()
{
    if (!suspendKiller) {
        return;
    }
    if (lockFlag) {
        // The device requests are dropped before the time-outs are restored.
        requirements.clear();
        suspendKiller->StopSuspend(false);
    }
    // If the restore above could not open the key, overridden stays true and the SuspendKiller
    // destructor tries the restore once more.
    suspendKiller.reset();
    lockFlag = false;
}

void PowerLock::KeepAwake() const
{
    // Nothing is sent unless Begin found the lock flag set.
    if (lockFlag) {
        platform::SystemIdleTimerReset();
        platform::SendSilentKeyUp(platform::kSilentKey);
    }
}
