// The power service on Linux: an in-process settings database and time-out table standing for
// the device's power manager, and a systemd-logind inhibitor lock taken while any time-out in
// force is zero.
#include "platform/Power.h"

#include "platform/LastError.h"
#include "platform/Trace.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <unistd.h>

namespace platform {

namespace {

// The values the power manager starts with and returns to on reset, in the order user idle, system
// idle, suspend; ReloadLocked reads the three named values in this same order into valuesInForce.
constexpr std::array<uint32_t, 3> kInitialSettingsValues = {120, 180, 240}; // s: user idle, system idle, suspend
// Indexed by the IdleTimeout enumeration cast to size_t, so BatteryIdle, ExternalPowerIdle,
// WakeupIdle and ScreenSaver start at 120, 180, 240 and 120 seconds.
constexpr std::array<uint32_t, 4> kInitialIdleTimeouts = {120, 180, 240, 120}; // s, IdleTimeout order
constexpr const char* kInhibitWhat = "sleep:idle";
constexpr const char* kInhibitWho = "tavrel";
constexpr const char* kInhibitWhy = "recording or exporting";
// sd_bus_call takes its time-out in microseconds, so this is 5 seconds.
constexpr uint64_t kBusCallTimeoutUs = 5000000;

std::string Lower(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative char values
    // other than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Key paths compare without case, with either separator, without leading or trailing ones.
std::string NormaliseKeyPath(const std::string& path)
{
    // Example: "/System\\Foo/" becomes "system\\foo/", then "system\\foo\\" after the separator
    // swap, and "system\\foo" once the outer separators are cut. A path made only of separators
    // gives an empty string.
    std::string out = Lower(path);
    std::replace(out.begin(), out.end(), '/', '\\');
    const size_t first = out.find_first_not_of('\\');
    if (first == std::string::npos) {
        return {};
    }
    const size_t last = out.find_last_not_of('\\');
    return out.substr(first, last - first + 1);
}

using KeyId = std::pair<SettingsRoot, std::string>;

// The single state behind every function of the service, reached through Manager(); every member
// is read and written only with mutex held, which is what the Locked suffix of its methods expects
// of the caller.
struct PowerManager {
    std::mutex mutex;
    // The map is keyed on the normalised path, so an Open, Create or Delete with a different case
    // or separator reaches the same key.
    std::map<KeyId, std::map<std::string, uint32_t>> keys; // value names in lower case
    std::array<uint32_t, 4> idleTimeouts = kInitialIdleTimeouts;    // s
    // These values apply only after a reload, so values written to the settings database do not
    // change them until the reload event is set.
    std::array<uint32_t, 3> valuesInForce = kInitialSettingsValues; // s, as last reloaded
    std::set<std::string> events;
    std::set<std::string> devices;                            // upper case
    // A vector keeps the requirements in the order they were granted; each is looked up by handle
    // id on release.
    std::vector<std::pair<uint64_t, std::string>> requirements; // handle id, "NAME: D0"
    uint64_t nextRequirement = 1;
    std::unique_ptr<SleepInhibitor> inhibitor;
    // wanted stays true after a refused Acquire, so a refused lock is not asked for again until
    // the time-outs turn non-zero and back to zero, or SetSleepInhibitor installs a backend.
    bool wanted = false;        // some time-out in force is zero
    bool backendHolds = false;  // the backend granted the lock

    PowerManager() { ResetLocked(); }
    // Runs at static destruction, closing a held inhibitor lock before the inhibitor itself is
    // destroyed.
    ~PowerManager() { ReleaseInhibitionLocked(); }

    // The values of an open key; null (last error 6) when it is not open or was removed.
    std::map<std::string, uint32_t>* OpenKeyLocked(bool open, SettingsRoot root, const std::string& path)
    {
        // A closed key never looks anything up, and an open key whose path was deleted is not
        // found either; both cases fail with the same invalid-handle error.
        const auto key = open ? keys.find({root, path}) : keys.end();
        if (key == keys.end()) {
            SetLastError(ERROR_INVALID_HANDLE_CODE);
            return nullptr;
        }
        return &key->second;
    }

    void ResetLocked()
    {
        // The lock is released before wanted is cleared and the tables are rebuilt, so a reset
        // never leaves a held lock without a flag that records it.
        ReleaseInhibitionLocked();
        wanted = false;
        keys.clear();
        // operator[] creates the time-out key under its normalised path, and the value names are
        // stored in lower case to match the lookups in QueryValue and ReloadLocked.
        auto& values = keys[{SettingsRoot::LocalMachine, NormaliseKeyPath(kPowerTimeoutsKey)}];
        values[Lower(kBattUserIdle)] = kInitialSettingsValues[0];
        values[Lower(kBattSystemIdle)] = kInitialSettingsValues[1];
        values[Lower(kBattSuspend)] = kInitialSettingsValues[2];
        idleTimeouts = kInitialIdleTimeouts;
        valuesInForce = kInitialSettingsValues;
        events = {kReloadActivityTimeoutsEvent};
        devices = {"BKL1:", "CAM1:"};
        requirements.clear();
    }

    // The power manager reads its values again (the reload event).
    void ReloadLocked()
    {
        const auto key = keys.find({SettingsRoot::LocalMachine, NormaliseKeyPath(kPowerTimeoutsKey)});
        // If the time-out key was deleted, or one of its values is missing, valuesInForce keeps
        // whatever it held before, and the inhibition is still re-evaluated.
        if (key != keys.end()) {
            const char* names[3] = {kBattUserIdle, kBattSystemIdle, kBattSuspend};
            for (size_t i = 0; i < 3; ++i) {
                const auto value = key->second.find(Lower(names[i]));
                if (value != key->second.end()) {
                    valuesInForce[i] = value->second;
                }
            }
        }
        UpdateInhibitionLocked();
    }

    void UpdateInhibitionLocked()
    {
        // Example: setting the ScreenSaver time-out to 0 makes zero true while wanted is false, so
        // the lock is taken once; setting it back to 120, with every other time-out non-zero,
        // releases it.
        const bool zero = std::find(idleTimeouts.begin(), idleTimeouts.end(), 0u) != idleTimeouts.end() ||
                          std::find(valuesInForce.begin(), valuesInForce.end(), 0u) != valuesInForce.end();
        if (zero && !wanted) {
            wanted = true;
            if (!inhibitor) {
                // This also covers SetSleepInhibitor(nullptr): with no backend installed, the
                // logind one is created on first need.
                inhibitor = CreateLogindInhibitor();
            }
            backendHolds = inhibitor->Acquire(kInhibitWhat, kInhibitWho, kInhibitWhy);
            Trace(0, backendHolds ? "Sleep and idle inhibited" : "Sleep and idle not inhibited");
        } else if (!zero && wanted) {
            ReleaseInhibitionLocked();
            wanted = false;
        }
    }

    void ReleaseInhibitionLocked()
    {
        // backendHolds is checked so that Release reaches the backend only for a lock it actually
        // granted.
        if (backendHolds && inhibitor) {
            inhibitor->Release();
            Trace(0, "Sleep and idle inhibition released");
        }
        backendHolds = false;
    }
};

PowerManager& Manager()
{
    // Function-local static: built on first use, and its initialisation is thread-safe under
    // C++11.
    static PowerManager manager;
    return manager;
}

// Relaxed atomics are enough because these are bare counters that order no other memory.
std::atomic<uint64_t> idleResets{0};
std::atomic<uint64_t> silentKeys{0};

// systemd-logind's inhibitor: a file descriptor that holds the lock while it is open.
class LogindInhibitor : public SleepInhibitor {
public:
    ~LogindInhibitor() override { Release(); }

    bool Acquire(const std::string& what, const std::string& who, const std::string& why) override
    {
        // Any lock already held is closed first, so a second Acquire does not leak the earlier
        // descriptor.
        Release();
        sd_bus* bus = nullptr;
        int r = sd_bus_open_system(&bus);
        if (r < 0) {
            Trace(2, std::string("No system bus, sleep and idle are not inhibited: ") + std::strerror(-r));
            return false;
        }
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        r = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.login1", "/org/freedesktop/login1",
                                           "org.freedesktop.login1.Manager", "Inhibit");
        if (r >= 0) {
            // The fourth argument is the inhibitor mode; in block mode logind holds off sleep and
            // idle for as long as the descriptor stays open.
            r = sd_bus_message_append(call, "ssss", what.c_str(), who.c_str(), why.c_str(), "block");
        }
        if (r >= 0) {
            r = sd_bus_call(bus, call, kBusCallTimeoutUs, &error, &reply);
        }
        int received = -1;
        if (r >= 0) {
            r = sd_bus_message_read(reply, "h", &received);
        }
        if (r >= 0) {
            // The reply owns the descriptor it carries; keep a copy of our own.
            fd = fcntl(received, F_DUPFD_CLOEXEC, 3);
            if (fd < 0) {
                r = -errno;
            }
        }
        // Any failing step, from the call to the read to the dup, lands here. fd stays -1 because
        // Release ran first, so the return below is false.
        if (r < 0) {
            const char* reason = sd_bus_error_is_set(&error) ? error.message : std::strerror(-r);
            Trace(2, std::string("Sleep inhibitor lock refused: ") + (reason ? reason : "unknown reason"));
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(call);
        // Closing the bus does not end the lock, since logind holds it only through the duplicated
        // descriptor.
        sd_bus_flush_close_unref(bus);
        return fd >= 0;
    }

    void Release() override
    {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }

private:
    int fd = -1; // the inhibitor lock, -1 when none is held
};

} // namespace

// ---------------------------------------------------------------------------------------------

SettingsKey::SettingsKey(SettingsKey&& other) noexcept
    : open(other.open), root(other.root), path(std::move(other.path))
{
    // The source is left closed, so a later query through it fails with the invalid-handle error.
    other.open = false;
}

SettingsKey& SettingsKey::operator=(SettingsKey&& other) noexcept
{
    if (this != &other) {
        open = other.open;
        root = other.root;
        path = std::move(other.path);
        other.open = false;
    }
    return *this;
}

bool SettingsKey::Open(SettingsRoot root_, const std::string& path_)
{
    // Closing first means a failed Open leaves the key closed rather than still pointing at its
    // old path.
    Close();
    PowerManager& manager = Manager();
    std::lock_guard lock(manager.mutex);
    const std::string normalised = NormaliseKeyPath(path_);
    if (manager.keys.find({root_, normalised}) == manager.keys.end()) {
        SetLastError(ERROR_FILE_NOT_FOUND_CODE);
        return false;
    }
    root = root_;
    // The normalised path is stored so that later lookups in OpenKeyLocked hit the same map entry.
    path = normalised;
    open = true;
    return true;
}

void SettingsKey::Close()
{
    open = false;
    path.clear();
}

bool SettingsKey::QueryValue(const std::string& name, uint32_t& value) const
{
    PowerManager& manager = Manager();
    std::lock_guard lock(manager.mutex);
    const auto* values = manager.OpenKeyLocked(open, root, path);
    if (!values) {
        return false;
    }
    // Value names are lowercased before the lookup, so "battuseridle" and "BattUserIdle" read the
    // same value.
    const auto found = values->find(Lower(name));
    if (found == values->end()) {
        SetLastError(ERROR_FILE_NOT_FOUND_CODE);
        return false;
    }
    value = found->second;
    return true;
}

bool SettingsKey::SetValue(const std::string& name, uint32_t value)
{
    PowerManager& manager = Manager();
    std::lock_guard lock(manager.mutex);
    auto* values = manager.OpenKeyLocked(open, root, path);
    if (!values) {
        return false;
    }
    (*values)[Lower(name)] = value;
    return true;
}

bool CreateSettingsKey(SettingsRoot root, const std::string& path)
{
    PowerManager& manager = Manager();
    std::lock_guard lock(manager.mutex);
    // operator[] creates an empty value map only when the key is missing, so this always succeeds
    // and an existing key keeps its values.
    manager.keys[{root, NormaliseKeyPath(path)}];
    return true;
}

bool DeleteSettingsKey(SettingsRoot root, const std::string& path)
{
    PowerManager& manager = Manager();
    std::lock_guard lock(manager.mutex);
    // erase returns the count of keys removed, and 0 means no such key. Keys opened on that path
    // turn invalid.
    if (manager.keys.erase({root, NormaliseKeyPath(path)}) == 0) {
        SetLastError(ERROR_FILE_NOT_FOUND_CODE);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

uint32_t GetIdleTimeout(IdleTimeout which)
{
    PowerManager& manager = Manager();
    std::lock_guard lock(manager.mutex);
    // The index comes from casting the enumeration, so it relies on IdleTimeout having exactly the
    // four enumerators of the array.
    return manager.idleTimeouts[static_cast<size_t>(which)];
}

void SetIdleTimeout(IdleTimeout which, uint32_t seconds)
{
    PowerManager& manager = Manager();
    std::lock_guard lock(manager.mutex);
    manager.idleTimeouts[static_cast<size_t>(which)] = seconds;
    // Every write re-evaluates the inhibition, with no reload event needed, unlike the settings
    // values.
    manager.UpdateInhibitionLocked();
}

// ---------------------------------------------------------------------------------------------

void CreateNamedEvent(const std::string& name)
{
    PowerManager& manager = Manager();
    std::lock_guard lock(manager.mutex);
    manager.events.insert(name);
}

void DestroyNamedEvent(const std::string& name)
{
    PowerManager& manager = Manager();
    std::lock_guard lock(manager.mutex);
    // A NamedEvent already opened on this name keeps its name, but its Set fails from now on.
    manager.events.erase(name);
}

bool NamedEvent::Open(const std::string& name_)
{
    PowerManager& manager = Manager();
    std::lock_guard lock(manager.mutex);
    if (manager.events.count(name_) == 0) {
        name.clear();
        SetLastError(ERROR_FILE_NOT_FOUND_CODE);
        return false;
    }
    name = name_;
    return true;
}

bool NamedEvent::Set()
{
    PowerManager& manager = Manager();
    std::lock_guard lock(manager.mutex);
    // Existence is checked again at Set time, so an event destroyed after Open is reported as an
    // invalid handle.
    if (name.empty() || manager.events.count(name) == 0) {
        SetLastError(ERROR_INVALID_HANDLE_CODE);
        return false;
    }
    // Only the reload event has a reaction. Setting any other existing event just returns true.
    if (name == kReloadActivityTimeoutsEvent) {
        manager.ReloadLocked();
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

PowerRequirement& PowerRequirement::operator=(PowerRequirement&& other) noexcept
{
    if (this != &other) {
        // The requirement this object held is released first, so assigning over it does not leave
        // it active.
        Release();
        id = other.id;
        other.id = 0;
    }
    return *this;
}

void PowerRequirement::Release()
{
    // A null or moved-from handle has id 0 and touches nothing. Clearing id afterwards makes a
    // second Release a no-op.
    if (id == 0) {
        return;
    }
    PowerManager& manager = Manager();
    std::lock_guard lock(manager.mutex);
    auto& list = manager.requirements;
    const auto found = std::find_if(list.begin(), list.end(), [this](const auto& entry) { return entry.first == id; });
    if (found != list.end()) {
        Trace(0, "Power requirement released: " + found->second);
        list.erase(found);
    }
    id = 0;
}

PowerRequirement SetPowerRequirement(const std::string& deviceName, DevicePowerState state, uint32_t flags)
{
    PowerManager& manager = Manager();
    std::lock_guard lock(manager.mutex);
    std::string upper = deviceName;
    // Device names compare in upper case, matching the device set built by RegisterPowerDevice and
    // ResetLocked.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    // A requirement is granted only if the name flag is set and the device is known; otherwise a
    // null handle comes back with the file-not-found error.
    if (!(flags & kPowerNameFlag) || manager.devices.count(upper) == 0) {
        Trace(2, "Power requirement for an unknown device: '" + deviceName + "'");
        SetLastError(ERROR_FILE_NOT_FOUND_CODE);
        return {};
    }
    // Example: "bkl1:", D0, with the name and force flags, gives "BKL1: D0 forced".
    const std::string text = upper + " D" + std::to_string(static_cast<int>(state)) +
                             ((flags & kPowerForceFlag) ? " forced" : "");
    // nextRequirement starts at 1 and only grows, so a granted handle never carries the null id 0.
    const uint64_t id = manager.nextRequirement++;
    manager.requirements.emplace_back(id, text);
    Trace(0, "Power requirement set: " + text);
    return PowerRequirement(id);
}

void RegisterPowerDevice(const std::string& deviceName)
{
    PowerManager& manager = Manager();
    std::lock_guard lock(manager.mutex);
    std::string upper = deviceName;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    manager.devices.insert(upper);
}

std::vector<std::string> ActivePowerRequirements()
{
    PowerManager& manager = Manager();
    std::lock_guard lock(manager.mutex);
    std::vector<std::string> texts;
    for (const auto& entry : manager.requirements) {
        texts.push_back(entry.second);
    }
    return texts;
}

// ---------------------------------------------------------------------------------------------

// Holding the inhibitor already keeps the machine awake; the nudges are counted so that a long
// run can be seen to keep asking.
void SystemIdleTimerReset() { idleResets.fetch_add(1, std::memory_order_relaxed); }
void SendSilentKeyUp(uint8_t) { silentKeys.fetch_add(1, std::memory_order_relaxed); }
uint64_t IdleTimerResetCount() { return idleResets.load(std::memory_order_relaxed); }
uint64_t SilentKeyCount() { return silentKeys.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------------------------------------

std::unique_ptr<SleepInhibitor> CreateLogindInhibitor() { return std::make_unique<LogindInhibitor>(); }

void SetSleepInhibitor(std::unique_ptr<SleepInhibitor> inhibitor)
{
    PowerManager& manager = Manager();
    std::lock_guard lock(manager.mutex);
    // The lock is closed through the old backend before the assignment destroys that backend.
    manager.ReleaseInhibitionLocked();
    manager.inhibitor = std::move(inhibitor);
    if (manager.wanted) {
        // Clearing wanted makes UpdateInhibitionLocked see zero time-outs as a new state, and it
        // acquires through the new backend, or a fresh logind one for nullptr.
        manager.wanted = false; // take it again through the new backend
        manager.UpdateInhibitionLocked();
    }
}

bool SleepInhibitionWanted()
{
    PowerManager& manager = Manager();
    std::lock_guard lock(manager.mutex);
    // Reports the wish, not backendHolds, so it stays true even when the backend refused.
    return manager.wanted;
}

void ResetPowerService()
{
    PowerManager& manager = Manager();
    std::lock_guard lock(manager.mutex);
    manager.ResetLocked();
}

} // namespace platform
