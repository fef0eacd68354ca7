// The phone's web page settings ("Application/Web" in config.xml) and the address to type.
//
//   <Web port="8080" address="" password="" certificate="" key=""/>
//
// Off unless a port is set. Without a password the server makes one and keeps it in
// "web.password" in the program folder (readable by the recorder's user only), so that it stays
// the same from one start to the next; the About page and `tavrel status` show it.
//
// Threads: any thread; nothing is shared.
#pragma once

#include <string>

namespace web {

constexpr char kPasswordFileName[] = "web.password";
// The longest password taken, bytes; a longer one in a request is refused unread.
constexpr size_t kMaxPasswordBytes = 128;

struct Settings {
    bool enabled = false;
    int port = 0;            // 0 while enabled: any free port (tests)
    std::string address;     // the address to listen on; empty: every IPv4 address of the device
    std::string password;
    bool generatedPassword = false; // made by the server, not set in config.xml
    std::string certificate;        // PEM files; both set: HTTPS only
    std::string key;
    // The drive's units (Application/Gps.units), read here once: the server's threads do not read
    // the config, which the settings page may be writing.
    bool metric = true;
    bool Https() const { return !certificate.empty() && !key.empty(); }
};

// Reads the settings of the mounted config. When generate is set and the server is on without a
// password, one is made (or the one made before is read); without generate the one made before
// is only read, and stays empty when there is none or it cannot be read.
Settings ReadSettings(const std::string& programFolder, bool generate);

// What to type on the phone: "http://192.168.4.1:8080/" (one per address of the device when it
// listens on all of them, joined with " or "); empty when the server is off.
std::string AddressText(const Settings& settings);

// Ten letters and digits that cannot be mistaken for each other, from the kernel's random source.
std::string GeneratePassword();

// Compares in a time that depends on neither text's content (only on kMaxPasswordBytes).
bool ConstantTimeEquals(const std::string& given, const std::string& expected);

// count random bytes as hexadecimal text (session tokens).
std::string RandomHex(size_t count);

} // namespace web
