// The session bus's screen saver inhibition.
#include "platform/ScreenSaver.h"

#include <systemd/sd-bus.h>

#include <cstring>

namespace platform {

namespace {
constexpr uint64_t kCallTimeoutUs = 2000000; // a desktop that does not answer in 2 s has none
constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
} // namespace

bool ScreenSaverInhibitor::Acquire(const std::string& application, const std::string& why, std::string& reason)
{
    // Any inhibition this object holds is dropped first, so the new cookie does not replace one
    // that was never undone.
    Release();
    sd_bus* opened = nullptr;
    int r = sd_bus_open_user(&opened);
    if (r < 0) {
        reason = std::string("no session bus (") + std::strerror(-r) + ")";
        return false;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_call(opened, &call, kService, kPath, kService, "Inhibit");
    if (r >= 0) {
        // Inhibit takes the application name and a reason and answers with a uint32 cookie, which
        // UnInhibit needs later.
        r = sd_bus_message_append(call, "ss", application.c_str(), why.c_str());
    }
    if (r >= 0) {
        r = sd_bus_call(opened, call, kCallTimeoutUs, &error, &reply);
    }
    // The call message is no longer needed once sd_bus_call has returned, whether or not it
    // succeeded.
    sd_bus_message_unref(call);
    uint32_t received = 0;
    if (r >= 0) {
        r = sd_bus_message_read(reply, "u", &received);
    }
    // On any failure the error, the reply and the connection are freed, and bus stays null, so
    // IsHeld is false.
    if (r < 0) {
        const char* text = sd_bus_error_is_set(&error) ? error.message : std::strerror(-r);
        reason = std::string("no screen saver service (") + (text ? text : "unknown") + ")";
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_flush_close_unref(opened);
        return false;
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    // The connection is kept instead of closed, and bus doubles as the held flag that IsHeld
    // reads.
    bus = opened;
    cookie = received;
    return true;
}

void ScreenSaverInhibitor::Release()
{
    if (!bus) {
        return;
    }
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(bus, &call, kService, kPath, kService, "UnInhibit") >= 0 &&
        sd_bus_message_append(call, "u", cookie) >= 0) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // Its outcome is ignored: the connection is closed below regardless, and the object goes
        // back to not held.
        sd_bus_call(bus, call, kCallTimeoutUs, &error, nullptr);
        sd_bus_error_free(&error);
    }
    sd_bus_message_unref(call);
    sd_bus_flush_close_unref(bus);
    bus = nullptr;
    cookie = 0;
}

} // namespace platform
