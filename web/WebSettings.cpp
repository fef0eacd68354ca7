// Reading the web page settings, the generated password and the address to type.
#include "web/WebSettings.h"

#include "foundation/Config.h"
#include "foundation/Log.h"
#include "platform/Files.h"
#include "playback/DriveTrack.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/random.h>
#include <unistd.h>

namespace web {

namespace {

constexpr char kKey[] = "USR/Application/Web";

// Returns false when no config is loaded, as well as when the attribute is absent.
bool Has(const char* attribute)
{
    const Config* config = Config::Find();
    return config && config->FindNode(std::string(kKey) + "." + attribute);
}

std::string Text(const char* attribute)
{
    return Has(attribute) ? Config::Value(std::string(kKey) + "." + attribute, "") : std::string();
}

// getrandom may fill fewer bytes than asked or be interrupted, so it is called until count bytes
// are in. An interruption retries; any other failure ends the program.
void FillRandom(uint8_t* bytes, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t n = getrandom(bytes + done, count - done, 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (errno != EINTR) {
            // Without the kernel's source there is nothing safe to fall back on.
            Log::Write(Log::Failure, "No random numbers from the kernel; the web page cannot make secrets");
            std::abort();
        }
    }
}

// The password made before, or empty.
std::string ReadPasswordFile(const std::string& path)
{
    // A missing, empty, too-long (over kMaxPasswordBytes) or short-read file gives an empty
    // result, which the caller takes as no password.
    platform::File file(path, platform::File::Mode::Read);
    const int64_t size = file.IsOpen() ? file.Size() : -1;
    if (size <= 0 || size > static_cast<int64_t>(kMaxPasswordBytes)) {
        return {};
    }
    std::string text(static_cast<size_t>(size), '\0');
    if (file.ReadAt(text.data(), text.size(), 0) != size) {
        return {};
    }
    // Trailing line ends are dropped so that the "password\n" that WritePasswordFile stores reads
    // back as the password.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

bool WritePasswordFile(const std::string& path, const std::string& password)
{
    const std::string temporary = path + ".new";
    // Written to a ".new" file readable by its owner only, synced, then renamed over the path, so
    // the path holds either the old file or the whole new one. On any failure the temporary file
    // is removed.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const std::string line = password + "\n";
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

Settings ReadSettings(const std::string& programFolder, bool generate)
{
    Settings settings;
    settings.metric = DriveTrack::MetricUnits();
    // The web page is on exactly when a port is configured. For example, port 70000 is logged and
    // leaves it off.
    settings.enabled = Has("port");
    if (!settings.enabled) {
        return settings;
    }
    settings.port = Config::Value(std::string(kKey) + ".port", 0);
    if (settings.port <= 0 || settings.port > 65535) {
        Log::Writef(Log::Warning, "Web page: port %d is not a port (1..65535); the web page stays off", settings.port);
        settings.enabled = false;
        return settings;
    }
    settings.address = Text("address");
    settings.password = Text("password");
    settings.certificate = Text("certificate");
    settings.key = Text("key");
    // A password in the config wins and no file is read. Otherwise generatedPassword is set even
    // when no file exists and generate is false, which leaves the password empty.
    if (!settings.password.empty()) {
        return settings;
    }
    const std::string path = platform::NativePath(programFolder + kPasswordFileName);
    settings.password = ReadPasswordFile(path);
    settings.generatedPassword = true;
    if (settings.password.empty() && generate) {
        settings.password = GeneratePassword();
        if (WritePasswordFile(path, settings.password)) {
            Log::Writef(Log::Info, "Web page: a password was made (About and tavrel status show it)");
        } else {
            Log::Writef(Log::Warning, "Web page: the password could not be kept in '%s'; a new one is made at each start",
                        path.c_str());
        }
    }
    return settings;
}

std::string AddressText(const Settings& settings)
{
    if (!settings.enabled) {
        return {};
    }
    const std::string scheme = settings.Https() ? "https://" : "http://";
    const std::string port = ":" + std::to_string(settings.port) + "/";
    if (!settings.address.empty() && settings.address != "0.0.0.0") {
        return scheme + settings.address + port;
    }
    std::string text;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
            if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_LOOPBACK) ||
                !(entry->ifa_flags & IFF_UP)) {
                continue;
            }
            char name[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, name, sizeof name);
            text += (text.empty() ? "" : " or ") + scheme + name + port;
        }
        freeifaddrs(list);
    }
    return text.empty() ? scheme + "127.0.0.1" + port : text;
}

std::string GeneratePassword()
{
    // No 0/O, 1/l/I: read off a small screen and typed on a phone.
    static constexpr char kAlphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    // 56 letters: 256 / 56 * 56 = 224, so bytes 224 to 255 are drawn again and each letter is hit
    // by exactly four byte values. Ten letters are kept.
    constexpr size_t kLetters = sizeof kAlphabet - 1;
    std::string password;
    while (password.size() < 10) {
        uint8_t byte = 0;
        FillRandom(&byte, 1);
        if (byte < 256 / kLetters * kLetters) { // no bias towards the first letters
            password += kAlphabet[byte % kLetters];
        }
    }
    return password;
}

// The loop always runs kMaxPasswordBytes times and compares bytes past either end as 0, so the
// time does not depend on where the texts differ. A length difference or an over-long text still
// sets difference, and an empty expected never matches.
bool ConstantTimeEquals(const std::string& given, const std::string& expected)
{
    unsigned difference = given.size() != expected.size() ? 1u : 0u;
    difference |= given.size() > kMaxPasswordBytes || expected.size() > kMaxPasswordBytes ? 1u : 0u;
    for (size_t i = 0; i < kMaxPasswordBytes; ++i) {
        const unsigned a = i < given.size() ? static_cast<uint8_t>(given[i]) : 0u;
        const unsigned b = i < expected.size() ? static_cast<uint8_t>(expected[i]) : 0u;
        difference |= a ^ b;
    }
    return difference == 0 && !expected.empty();
}

// Each random byte becomes two digits, high half first, so 32 bytes give the 64 digits that
// Sessions::Check requires.
std::string RandomHex(size_t count)
{
    std::string bytes(count, '\0');
    FillRandom(reinterpret_cast<uint8_t*>(bytes.data()), count);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += kDigits[c >> 4];
        text += kDigits[c & 15];
    }
    return text;
}

} // namespace web
