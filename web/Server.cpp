// The web server: start and stop, the connection limits, login and sessions, and the routing.
#include "web/Server.h"

#include "foundation/Log.h"
#include "foundation/Util.h"
#include "platform/Files.h"
#include "web/Pages.h"

#include <arpa/inet.h>
#include <cstdarg>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace web {

namespace {

// One request's state between the library's calls.
struct RequestState {
    // Upload chunks collect here across OnRequest calls. The string lives until OnCompleted
    // deletes the state, after Answer has moved the body out.
    std::string body;
    // Set from Content-Length on the first call, or when the collected chunks would pass kMaxBody.
    // Once it is set, the next call answers 413 instead of reading on.
    bool tooLarge = false;
};

// Formats the library's message into 512 bytes, which truncates longer ones, and strips its
// trailing CR and LF before writing it as a warning.
void LogFromLibrary(void*, const char* format, va_list arguments)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    Log::Writef(Log::Warning, "Web page: %s", line.c_str());
}

// Gives the peer's numeric address as text, without a port, since only the address part is
// converted. It is empty when the library gives no address or the family is neither IPv4 nor IPv6.
std::string AddressOf(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    char text[INET6_ADDRSTRLEN] = {};
    if (info && info->client_addr) {
        if (info->client_addr->sa_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(info->client_addr)->sin_addr, text, sizeof text);
        } else if (info->client_addr->sa_family == AF_INET6) {
            inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(info->client_addr)->sin6_addr, text, sizeof text);
        }
    }
    return text;
}

// Fails for a file that cannot be opened, is empty or is over 1 MiB. It is true only when every
// byte was read from offset 0.
bool ReadWhole(const std::string& path, std::string& text)
{
    platform::File file(path, platform::File::Mode::Read);
    const int64_t size = file.IsOpen() ? file.Size() : -1;
    if (size <= 0 || size > 1024 * 1024) {
        return false;
    }
    text.assign(static_cast<size_t>(size), '\0');
    return file.ReadAt(text.data(), text.size(), 0) == size;
}

} // namespace

// ReadSettings is asked to generate, so a missing password is made and stored before the server
// starts with it.
Server::Server(const std::string& programFolder, const std::string& capturePattern)
    : Server(ReadSettings(programFolder, true), programFolder, capturePattern)
{
}

// When settings.enabled is false nothing starts and daemon stays null, so IsRunning is false and
// the destructor does nothing.
Server::Server(const Settings& settings, const std::string& folder, const std::string& pattern)
    : programFolder(folder), capturePattern(pattern), videoFolder(platform::NativePath(Util::GetFolder(pattern))),
      exportFolder(videoFolder + "Exports/"), password(settings.password), https(settings.Https()),
      metric(settings.metric)
{
    if (settings.enabled) {
        Start(settings);
    }
}

void Server::Start(const Settings& settings)
{
    // ConstantTimeEquals never matches an empty expected value, so with no password no login could
    // ever succeed.
    if (password.empty()) {
        Log::Write(Log::Error, "Web page: no password to ask for; the web page stays off");
        return;
    }
    sockaddr_storage bind{};
    socklen_t bindSize = sizeof(sockaddr_in);
    unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_USE_ERROR_LOG;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&bind);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&bind);
    if (settings.address.empty() || inet_pton(AF_INET, settings.address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(settings.port));
    } else if (inet_pton(AF_INET6, settings.address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(settings.port));
        bindSize = sizeof(sockaddr_in6);
        flags |= MHD_USE_IPv6;
    } else {
        Log::Writef(Log::Error, "Web page: '%s' is not an address of this device; the web page stays off",
                    settings.address.c_str());
        return;
    }
    (void)bindSize;
    std::string certificate, key;
    // The certificate and key are handed to the library from memory, so both must read completely
    // before TLS is turned on.
    if (https) {
        if (!ReadWhole(settings.certificate, certificate) || !ReadWhole(settings.key, key)) {
            Log::Writef(Log::Error, "Web page: the certificate '%s' or its key could not be read; the web page stays off",
                        settings.certificate.c_str());
            return;
        }
        flags |= MHD_USE_TLS;
    }
    // ClearExports runs here before the daemon exists, so no request thread can be exporting at
    // the same time.
    platform::CreateDirectory(exportFolder);
    ClearExports();
    stopping = false;
    if (https) {
        daemon = MHD_start_daemon(
            flags, 0, nullptr, nullptr, &Server::OnRequest, this, MHD_OPTION_SOCK_ADDR, &bind,
            MHD_OPTION_CONNECTION_LIMIT, kMaxConnections, MHD_OPTION_PER_IP_CONNECTION_LIMIT, kMaxPerAddress,
            MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
            MHD_OPTION_NOTIFY_COMPLETED, &Server::OnCompleted, this, MHD_OPTION_NOTIFY_CONNECTION,
            &Server::OnConnection, this, MHD_OPTION_EXTERNAL_LOGGER, &LogFromLibrary, nullptr,
            MHD_OPTION_HTTPS_MEM_CERT, certificate.c_str(), MHD_OPTION_HTTPS_MEM_KEY, key.c_str(), MHD_OPTION_END);
    } else {
        daemon = MHD_start_daemon(
            flags, 0, nullptr, nullptr, &Server::OnRequest, this, MHD_OPTION_SOCK_ADDR, &bind,
            MHD_OPTION_CONNECTION_LIMIT, kMaxConnections, MHD_OPTION_PER_IP_CONNECTION_LIMIT, kMaxPerAddress,
            MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
            MHD_OPTION_NOTIFY_COMPLETED, &Server::OnCompleted, this, MHD_OPTION_NOTIFY_CONNECTION,
            &Server::OnConnection, this, MHD_OPTION_EXTERNAL_LOGGER, &LogFromLibrary, nullptr, MHD_OPTION_END);
    }
    // The key's text in this string is overwritten once the start call has returned, whether or
    // not it succeeded. The certificate is left as it is.
    std::fill(key.begin(), key.end(), '\0');
    if (!daemon) {
        Log::Writef(Log::Error, "Web page: could not listen on port %d (%s)", settings.port,
                    settings.address.empty() ? "every address" : settings.address.c_str());
        return;
    }
    // The port is read back from the library, with settings.port used when the library cannot
    // tell. The log line below shows this port.
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
    port = info ? info->port : settings.port;
    Settings shown = settings;
    shown.port = port;
    Log::Writef(Log::Info, "Web page on %s", AddressText(shown).c_str());
    // The sweeper starts only after the daemon did, which matches the destructor joining it only
    // when daemon is set.
    sweeper = std::thread([this] { Sweep(); });
}

Server::~Server()
{
    // Not running means there is no sweeper thread and no daemon, so there is nothing to stop.
    if (!daemon) {
        return;
    }
    {
        // Setting stopping under connectionsMutex means the sweeper, which tests it with that
        // mutex held, cannot miss the notify between its test and its wait.
        std::lock_guard guard(connectionsMutex);
        stopping = true;
    }
    sweeperWake.notify_all();
    // The sweeper is joined before the daemon stops, so from here on no thread of this class shuts
    // down connection sockets.
    sweeper.join();
    MHD_stop_daemon(daemon); // waits for every connection thread; the streams see `stopping`
    daemon = nullptr;
    // ClearExports runs after every connection thread has ended, so no request can be exporting at
    // the same time.
    ClearExports();
    Log::Write(Log::Info, "Web page stopped");
}

// Runs until stopping, waking each second or on notify, with connectionsMutex held except while
// waiting. Example: a connection opened at 0 s that has sent only part of its headers by 10.5 s is
// shut down at the next wake, so within about 11 s. A connection being answered is never touched.
void Server::Sweep()
{
    std::unique_lock guard(connectionsMutex);
    while (!stopping) {
        sweeperWake.wait_for(guard, std::chrono::seconds(1));
        const Clock::time_point now = Clock::now();
        for (auto& [connection, state] : connections) {
            if (!state.answering && state.fd >= 0 && now - state.waitingSince > std::chrono::seconds(kHeaderSeconds)) {
                // Too slow to say what it wants (or idle between requests): the library sees the
                // socket end and closes the connection. The fd stays valid until its CLOSED notice,
                // which needs this lock.
                ::shutdown(state.fd, SHUT_RDWR);
                // -1 keeps a later pass from shutting the same socket down again. The entry stays
                // until the library's CLOSED notice erases it.
                state.fd = -1;
            }
        }
    }
}

// STARTED enters the connection with its socket and the current time, marked as waiting; every
// other notice erases it. A socket the library cannot give is stored as -1, which the sweeper
// skips.
void Server::OnConnection(void* context, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code)
{
    auto* self = static_cast<Server*>(context);
    std::lock_guard guard(self->connectionsMutex);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        self->connections[connection] = {info ? info->connect_fd : -1, Clock::now(), false};
    } else {
        self->connections.erase(connection);
    }
}

// Connections not in the map are ignored. OnRequest calls this with true once the whole request is
// in, and OnCompleted with false, so the sweeper's clock covers only delivering a request or
// idling.
void Server::MarkAnswering(MHD_Connection* connection, bool answering)
{
    std::lock_guard guard(connectionsMutex);
    const auto it = connections.find(connection);
    if (it != connections.end()) {
        it->second.answering = answering;
        it->second.waitingSince = Clock::now(); // the next request's time starts at the end of this one
    }
}

// Runs for each ended request whatever the termination code, so the RequestState made in OnRequest
// is freed here and the connection goes back to waiting.
void Server::OnCompleted(void* context, MHD_Connection* connection, void** requestContext, MHD_RequestTerminationCode)
{
    delete static_cast<RequestState*>(*requestContext);
    *requestContext = nullptr;
    static_cast<Server*>(context)->MarkAnswering(connection, false);
}

// The library calls this several times per request: first with no state after the headers, then
// once per body chunk, then once with no data left, when the answer is given.
MHD_Result Server::OnRequest(void* context, MHD_Connection* connection, const char* url, const char* method,
                             const char*, const char* uploadData, size_t* uploadSize, void** requestContext)
{
    auto* self = static_cast<Server*>(context);
    auto* state = static_cast<RequestState*>(*requestContext);
    if (!state) {
        // The request line and headers are in; the body (if any) must follow within the same time.
        *requestContext = state = new RequestState;
        // A declared length over kMaxBody (1024) is refused before any body is read: the function
        // falls through and answers 413 on this first call. A value that is not a number reads as
        // 0 and is checked chunk by chunk instead.
        const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length");
        state->tooLarge = length && std::strtoull(length, nullptr, 10) > kMaxBody;
        if (!state->tooLarge) {
            return MHD_YES;
        }
    }
    Request request{connection, method ? method : "", url ? url : "", AddressOf(connection), {}, self->https};
    // Example: with 1000 bytes held, a 100-byte chunk makes 1100 > 1024. The chunk is dropped,
    // tooLarge is set and the next call answers 413.
    if (!state->tooLarge && *uploadSize) {
        if (state->body.size() + *uploadSize > kMaxBody) {
            state->tooLarge = true;
        } else {
            state->body.append(uploadData, *uploadSize);
        }
        *uploadSize = 0;
        return MHD_YES;
    }
    *uploadSize = 0;
    // From here the sweeper leaves the connection alone, so a long stream is not cut after
    // kHeaderSeconds.
    self->MarkAnswering(connection, true);
    if (state->tooLarge) {
        return SendError(request, MHD_HTTP_CONTENT_TOO_LARGE, "Request too large", {{"Connection", "close"}});
    }
    // The body is moved out; its emptied string is freed with the state in OnCompleted.
    request.body = std::move(state->body);
    return self->Answer(request);
}

// Check also counts the session as used now, so each logged-in request keeps it alive.
bool Server::LoggedIn(const Request& request) { return sessions.Check(request.Cookie(kCookieName)); }

MHD_Result Server::Login(const Request& request)
{
    // The wait is checked before the password is compared. An address that is held back gets 429
    // even with the right password, and its tries during the wait are not counted.
    if (const long wait = limiter.WaitSeconds(request.address); wait > 0) {
        return SendError(request, MHD_HTTP_TOO_MANY_REQUESTS,
                         "Too many wrong passwords; try again in " + std::to_string(wait) + " s",
                         {{"Retry-After", std::to_string(wait)}});
    }
    // The body is the password itself. An over-long body counts as a wrong password, and the
    // comparison takes the same time wherever the texts differ.
    if (request.body.size() > kMaxPasswordBytes || !ConstantTimeEquals(request.body, password)) {
        limiter.Failed(request.address);
        Log::Writef(Log::Warning, "Web page: wrong password from %s", request.address.c_str());
        return SendError(request, MHD_HTTP_UNAUTHORIZED, "Wrong password");
    }
    limiter.Succeeded(request.address);
    Log::Writef(Log::Info, "Web page: %s logged in", request.address.c_str());
    // The session token goes only in an HttpOnly, SameSite=Strict cookie, marked Secure when the
    // request came over HTTPS.
    const std::string cookie = std::string(kCookieName) + "=" + sessions.Create() + "; Path=/; HttpOnly; SameSite=Strict" +
                               (request.https ? "; Secure" : "");
    return SendJson(request, MHD_HTTP_OK, "{\"ok\": true}", {{"Set-Cookie", cookie}});
}

// Checks in a fixed order: the page texts (GET only, no login), the origin of a POST, login and
// logout, then the table of routes, which all need a session. Anything else is 404.
MHD_Result Server::Answer(Request& request)
{
    struct Route {
        const char* path;
        bool post;                                            // changes something: POST only
        MHD_Result (Server::*handler)(const Request& request);
    };
    static constexpr Route kRoutes[] = {
        {"/api/status", false, &Server::Status},    {"/api/recordings", false, &Server::List},
        {"/live.mjpg", false, &Server::Live},       {"/watch.mjpg", false, &Server::Watch},
        {"/picture.jpg", false, &Server::Picture},  {"/download", false, &Server::Download},
        {"/api/protect", true, &Server::Protect},   {"/api/keep-now", true, &Server::KeepNow},
        {"/api/export", true, &Server::ExportSpan},
        {"/api/delete", true, &Server::Delete},
    };
    const bool post = request.method == "POST";
    if (const Page* page = FindPage(request.path)) {
        if (request.method != "GET") {
            return SendError(request, MHD_HTTP_METHOD_NOT_ALLOWED, "Use GET", {{"Allow", "GET"}});
        }
        return Send(request, MHD_HTTP_OK, page->contentType, page->text);
    }
    if (post) {
        // A form on another site cannot post here: the cookie stays behind (SameSite) and a
        // browser that names the origin must name this one.
        const std::string origin = request.Header("Origin");
        const std::string host = request.Header("Host");
        if (!origin.empty() && origin != (request.https ? "https://" : "http://") + host) {
            return SendError(request, MHD_HTTP_FORBIDDEN, "Requests from another site are refused");
        }
    }
    if (request.path == "/login" || request.path == "/logout") {
        if (!post) {
            return SendError(request, MHD_HTTP_METHOD_NOT_ALLOWED, "Use POST", {{"Allow", "POST"}});
        }
        if (request.path == "/login") {
            return Login(request);
        }
        // Logout needs no live session: whatever token the cookie holds is ended, and the cookie
        // is cleared with Max-Age=0.
        sessions.End(request.Cookie(kCookieName));
        return SendJson(request, MHD_HTTP_OK, "{\"ok\": true}",
                        {{"Set-Cookie", std::string(kCookieName) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0"}});
    }
    for (const Route& route : kRoutes) {
        // Paths must match exactly, so a trailing slash finds no route and ends in 404.
        if (request.path != route.path) {
            continue;
        }
        // Example: GET /api/delete gives 405 with Allow: POST, and PUT /api/status gives 405 with
        // Allow: GET. The method is checked before the session, so 405 comes even without a login.
        if (post != route.post || (request.method != "GET" && request.method != "POST")) {
            const char* allowed = route.post ? "POST" : "GET";
            return SendError(request, MHD_HTTP_METHOD_NOT_ALLOWED, std::string("Use ") + allowed, {{"Allow", allowed}});
        }
        if (!LoggedIn(request)) {
            return SendError(request, MHD_HTTP_UNAUTHORIZED, "Log in first");
        }
        return (this->*route.handler)(request);
    }
    return SendError(request, MHD_HTTP_NOT_FOUND, "No such page");
}

} // namespace web
