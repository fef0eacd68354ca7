// The power service: the power time-out values of the settings database, the four idle
// time-outs, the named event that makes the power manager reload them, power requirements on
// named devices, and the keep-awake nudges (idle-timer reset, silent key). While any time-out
// in force is zero ("never"), the power manager holds a systemd-logind inhibitor lock on sleep
// and idle, so the machine neither suspends nor blanks while we record, play or export.
//
// Threads: every function may be called from any thread; one mutex inside the power manager
// guards the settings database, the time-outs, the event table, the device table and the
// inhibitor. Nothing calls out of the service while that mutex is held except the inhibitor
// backend (which must not call back into the service).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// ---------------------------------------------------------------------------------------------
// Settings database: keys by path under a root, each with named 32-bit values.

enum class SettingsRoot { LocalMachine, CurrentUser };

// Where the power manager keeps its time-out values, and their names.
constexpr const char* kPowerTimeoutsKey = "\\System\\CurrentControlSet\\Control\\Power\\Timeouts";
constexpr const char* kBattUserIdle = "BattUserIdle";
constexpr const char* kBattSystemIdle = "BattSystemIdle";
constexpr const char* kBattSuspend = "BattSuspend";

// An open key of the settings database; closes itself.
class SettingsKey {
public:
    SettingsKey() = default;
    ~SettingsKey() { Close(); }
    SettingsKey(SettingsKey&& other) noexcept;
    SettingsKey& operator=(SettingsKey&& other) noexcept;
    SettingsKey(const SettingsKey&) = delete;
    SettingsKey& operator=(const SettingsKey&) = delete;

    // False with last error 2 when the key does not exist.
    bool Open(SettingsRoot root, const std::string& path);
    void Close();
    bool IsOpen() const { return open; }

    // False with last error 2 for a missing value, 6 when the key is not open (or was removed).
    bool QueryValue(const std::string& name, uint32_t& value) const;
    bool SetValue(const std::string& name, uint32_t value);

private:
    bool open = false;
    SettingsRoot root = SettingsRoot::LocalMachine;
    std::string path; // normalised key path
};

// Creates a key (and leaves existing values alone); removes a key with its values.
bool CreateSettingsKey(SettingsRoot root, const std::string& path);
bool DeleteSettingsKey(SettingsRoot root, const std::string& path);

// ---------------------------------------------------------------------------------------------
// Idle time-outs, seconds; 0 means "never".

enum class IdleTimeout { BatteryIdle, ExternalPowerIdle, WakeupIdle, ScreenSaver };

uint32_t GetIdleTimeout(IdleTimeout which);
void SetIdleTimeout(IdleTimeout which, uint32_t seconds);

// ---------------------------------------------------------------------------------------------
// Named events. The power manager owns "PowerManager/ReloadActivityTimeouts": signalling it
// makes the manager read the time-out values of the settings database again.

constexpr const char* kReloadActivityTimeoutsEvent = "PowerManager/ReloadActivityTimeouts";

// The owner's side: an event exists from its creation until it is destroyed.
void CreateNamedEvent(const std::string& name);
void DestroyNamedEvent(const std::string& name);

// An opened named event; closes itself.
class NamedEvent {
public:
    NamedEvent() = default;
    ~NamedEvent() = default;
    NamedEvent(NamedEvent&&) noexcept = default;
    NamedEvent& operator=(NamedEvent&&) noexcept = default;

    // False with last error 2 when nobody created an event of that name.
    bool Open(const std::string& name);
    void Close() { name.clear(); }
    bool IsOpen() const { return !name.empty(); }
    // Runs the owner's reaction; false when the event is not open or no longer exists.
    bool Set();

private:
    std::string name;
};

// ---------------------------------------------------------------------------------------------
// Device power requirements. Device names have the form "BKL1:" (a prefix, an index, a colon).

enum class DevicePowerState { D0 = 0, D1, D2, D3, D4 }; // D0 is full power
constexpr uint32_t kPowerNameFlag = 0x00000001;  // the device is identified by its name
constexpr uint32_t kPowerForceFlag = 0x00001000; // the state is forced whatever the system state

// One granted requirement, released when the object goes away. A name the power manager does
// not know gives an empty (null) requirement, which releases nothing.
class PowerRequirement {
public:
    PowerRequirement() = default;
    ~PowerRequirement() { Release(); }
    PowerRequirement(PowerRequirement&& other) noexcept : id(other.id) { other.id = 0; }
    PowerRequirement& operator=(PowerRequirement&& other) noexcept;
    PowerRequirement(const PowerRequirement&) = delete;
    PowerRequirement& operator=(const PowerRequirement&) = delete;

    bool IsNull() const { return id == 0; }
    void Release();

private:
    friend PowerRequirement SetPowerRequirement(const std::string&, DevicePowerState, uint32_t);
    explicit PowerRequirement(uint64_t id_) : id(id_) {}
    uint64_t id = 0; // 0 = null handle
};

PowerRequirement SetPowerRequirement(const std::string& deviceName, DevicePowerState state, uint32_t flags);

// Devices the power manager knows: the backlight "BKL1:" and the camera "CAM1:" from the start;
// others can be added (a port with more hardware, tests).
void RegisterPowerDevice(const std::string& deviceName);
// Requirements granted and not yet released, as "NAME: D0" texts, in the order they were given.
std::vector<std::string> ActivePowerRequirements();

// ---------------------------------------------------------------------------------------------
// Keep-awake nudges while a long operation runs without user input.

constexpr uint8_t kSilentKey = 0x87;
void SystemIdleTimerReset();
void SendSilentKeyUp(uint8_t virtualKey);
// How many nudges arrived since the start (for diagnostics and tests).
uint64_t IdleTimerResetCount();
uint64_t SilentKeyCount();

// ---------------------------------------------------------------------------------------------
// The inhibitor lock that stands for "time-outs at zero".

class SleepInhibitor {
public:
    virtual ~SleepInhibitor() = default;
    // Takes the lock; false (with a warning line of its own) when it could not.
    virtual bool Acquire(const std::string& what, const std::string& who, const std::string& why) = 0;
    virtual void Release() = 0;
};

// The systemd-logind backend over the system bus (sd-bus).
std::unique_ptr<SleepInhibitor> CreateLogindInhibitor();

// Installs the backend the power manager uses; nullptr puts the logind one back. Releases a
// lock held through the previous backend first.
void SetSleepInhibitor(std::unique_ptr<SleepInhibitor> inhibitor);
// True while some time-out in force is zero, so the power manager wants the inhibition (whether
// or not the backend could take it).
bool SleepInhibitionWanted();

// Puts the power service back into its start state: the time-out key with its initial values,
// the initial idle time-outs, the reload event, the known devices, no requirements, no
// inhibition. For tests, and for a port that restarts the service.
void ResetPowerService();

} // namespace platform
