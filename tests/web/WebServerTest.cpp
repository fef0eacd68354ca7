// The web server against the requests a phone sends and those a hostile peer on the same network
// would: a program folder with two recordings, the server on a free loopback port, requests as
// raw bytes (tests/web/HttpClient.h).
#include "platform/Files.h"
#include "foundation/Config.h"
#include "recording/DriveSensors.h"
#include "recording/LiveFrames.h"
#include "sensors/Nmea.h"
#include "support/CaptureFixture.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/PowerServiceScope.h"
#include "support/TempDir.h"
#include "web/Server.h"
#include "HttpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testing_support::ManualClock;
using web_test::Answer;
using web_test::Ask;
using web_test::Connection;

// Capture times count 10,000,000 units a second, so t + 2 * kSecond lies two seconds after t.
constexpr uint64_t kSecond = 10000000;
constexpr char kPassword[] = "correct horse";
// Written into files outside the Video folder; any answer body containing TOPSECRET shows that a
// path got out of that folder.
constexpr char kSecret[] = "TOPSECRET-outside-the-video-folder";

class WebServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // secret.txt and config.xml lie in the program folder beside Video, as the targets the
        // hostile paths try to reach.
        platform::CreateDirectory(home.File("Video"));
        home.Write("secret.txt", kSecret);
        home.Write("config.xml", std::string("<root>") + kSecret + "</root>");
        // Recording 1: 2 s of 25 fps; recording 2: 1 s, a minute later.
        const uint64_t t = ManualClock::Local(2026, 3, 1, 9, 0, 0);
        // At 25 frames a second: 50 frames over 2 s, and 25 frames over the 1 s that starts 60 s
        // after the first.
        Write("capture a.cpt", t, t + 2 * kSecond, 50);
        Write("capture b.cpt", t + 60 * kSecond, t + 61 * kSecond, 25);
        StartServer(web::Settings{});
    }
    // The server on a free loopback port with the test's password, over the test's folder.
    void StartServer(web::Settings settings)
    {
        settings.enabled = true;
        // Port 0 lets the system pick a free port, which Port() then reports for the requests.
        settings.port = 0;
        settings.address = "127.0.0.1";
        settings.password = kPassword;
        // The previous server is destroyed before the next is built, so a restart within a test
        // never has two running at once.
        server.reset();
        server = std::make_unique<web::Server>(settings, home.Path(), home.Path() + "Video\\capture %04d.%02d.%02d "
                                                                       "%02d-%02d-%02d - %04d.%02d.%02d %02d-%02d-%02d.cpt");
        ASSERT_TRUE(server->IsRunning());
        port = server->Port();
    }
    void Write(const std::string& name, uint64_t start, uint64_t end, int frames)
    {
        ASSERT_TRUE(testing_support::WriteJpegCaptureFile(home.File("Video/" + name), start, end, frames));
    }
    std::string LogIn(const char* from = "127.0.0.1")
    {
        // The password goes as a text/plain POST body; from sets the loopback address the login
        // limiter sees.
        const Answer answer = Ask(port, "POST", "/login", "", kPassword, from);
        EXPECT_EQ(answer.status, 200) << answer.head;
        return web_test::SessionCookie(answer);
    }
    // The ids of the recordings, newest first.
    std::vector<std::string> Ids(const std::string& cookie)
    {
        const Answer answer = Ask(port, "GET", "/api/recordings", cookie);
        std::vector<std::string> ids;
        // Each match of the 7-character "id": " prefix yields the text up to the next quote, such
        // as an id starting 2- for the newest; the search resumes one past the match.
        for (size_t at = answer.body.find("\"id\": \""); at != std::string::npos; at = answer.body.find("\"id\": \"", at + 1)) {
            ids.push_back(answer.body.substr(at + 7, answer.body.find('"', at + 7) - at - 7));
        }
        return ids;
    }

    // Collects the server's log lines so tests can look for, or rule out, texts in them.
    testing_support::LogCapture log;
    testing_support::PowerServiceScope power;
    testing_support::TempDir home;
    std::unique_ptr<web::Server> server;
    int port = 0;
};

TEST_F(WebServerTest, HostilePathsReachNothingOutsideTheVideoFolder)
{
    const std::string cookie = LogIn();
    const std::string id = Ids(cookie).at(0);
    struct Case {
        const char* target;
        int status;
    };
    // Dot segments, encoded slashes and absolute paths give 404; a malformed r or at gives 400; a
    // recording number too large for any recording, or an unknown export, gives 404 rather than
    // 400.
    const Case cases[] = {
        {"/../secret.txt", 404},
        {"/%2e%2e/%2e%2e/secret.txt", 404},
        {"/..%2fsecret.txt", 404},
        {"//etc/passwd", 404},
        {"/etc/passwd", 404},
        {"/app.js/../../secret.txt", 404},
        {"/watch.mjpg?r=../../secret.txt", 400},
        {"/picture.jpg?r=1-..%2F..%2Fsecret.txt", 400},
        {"/picture.jpg?r=%2Fetc%2Fpasswd", 400},
        {"/picture.jpg?r=1-99999999999999999999", 404},
        {"/picture.jpg?r=-1-5", 400},
        {"/download?e=../../secret.txt", 404},
        {"/download?e=1&kind=../../../secret.txt", 404},
        {"/download?e=%2Fetc%2Fpasswd", 404},
        {"/picture.jpg?r=1-2&at=nan", 400},
    };
    for (const Case& c : cases) {
        const Answer answer = Ask(port, "GET", c.target, cookie);
        EXPECT_EQ(answer.status, c.status) << c.target;
        // Besides the status, no body may carry the planted secret or a line starting root: as
        // /etc/passwd has.
        EXPECT_EQ(answer.body.find("TOPSECRET"), std::string::npos) << c.target;
        EXPECT_EQ(answer.body.find("root:"), std::string::npos) << c.target;
    }
    // The same recording answers by its own name.
    const Answer picture = Ask(port, "GET", "/picture.jpg?r=" + id + "&at=0.5", cookie);
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.body.substr(0, 2), "\xFF\xD8");
}

TEST_F(WebServerTest, StateChangesNeedPostTheSessionAndThisSite)
{
    const std::string cookie = LogIn();
    const std::string id = Ids(cookie).at(1);
    // The folder listing is taken first so that any file a refused request moved or made shows up
    // in the comparison below.
    const std::vector<std::string> before = home.List();
    // Each state change is tried with no cookie, a forged cookie of a real token's 64 characters,
    // a GET, and a foreign Origin, expecting 401, 401, 405 and 403 in turn.
    for (const std::string action : {"/api/protect?r=", "/api/keep-now?r=", "/api/export?r=", "/api/delete?r="}) {
        const std::string target = action + id;
        EXPECT_EQ(Ask(port, "POST", target).status, 401) << target;                         // no session
        EXPECT_EQ(Ask(port, "POST", target, "tavrel_session=" + std::string(64, 'a')).status, 401) << target;
        EXPECT_EQ(Ask(port, "GET", target, cookie).status, 405) << target;                 // not a POST
        EXPECT_EQ(Ask(port, "POST", target, cookie, "", "127.0.0.1", "Origin: http://evil.example\r\n").status, 403)
            << target;
    }
    EXPECT_EQ(Ask(port, "GET", "/api/recordings").status, 401);
    EXPECT_EQ(Ask(port, "GET", "/live.mjpg").status, 401);
    EXPECT_EQ(home.List(), before);
    EXPECT_EQ(Ids(cookie).size(), 2u);
    EXPECT_FALSE(platform::DirectoryExists(home.File("Video/Protected")));
    // A logged-out session is refused like none.
    EXPECT_EQ(Ask(port, "POST", "/logout", cookie).status, 200);
    EXPECT_EQ(Ask(port, "GET", "/api/status", cookie).status, 401);
}

TEST_F(WebServerTest, WrongPasswordsLockOutTheirAddressOnly)
{
    int refused = 0, heldBack = 0;
    for (int i = 0; i < 100; ++i) {
        const Answer answer = Ask(port, "POST", "/login", "", "guess " + std::to_string(i), "127.0.0.2");
        refused += answer.status == 401;
        heldBack += answer.status == 429 && answer.Has("Retry-After: ");
        EXPECT_TRUE(web_test::SessionCookie(answer).empty());
    }
    // Exactly kFreeFailures guesses are refused outright before every later one is held back.
    EXPECT_EQ(refused, web::LoginLimiter::kFreeFailures);
    EXPECT_EQ(heldBack, 100 - web::LoginLimiter::kFreeFailures);
    // The right password waits too from that address, but not from another one.
    EXPECT_EQ(Ask(port, "POST", "/login", "", kPassword, "127.0.0.2").status, 429);
    const Answer answer = Ask(port, "POST", "/login", "", kPassword, "127.0.0.3");
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.Has("HttpOnly"));
    EXPECT_TRUE(answer.Has("SameSite=Strict"));
    // The cookie value is the 64-character token after tavrel_session=.
    EXPECT_EQ(web_test::SessionCookie(answer).size(), std::string("tavrel_session=").size() + 64);
    // A password longer than kMaxPasswordBytes is refused even from the address that just logged
    // in.
    EXPECT_EQ(Ask(port, "POST", "/login", "", std::string(web::kMaxPasswordBytes + 1, 'x'), "127.0.0.3").status, 401);
    EXPECT_EQ(Ask(port, "GET", "/login").status, 405);
    EXPECT_TRUE(log.Contains("wrong password from 127.0.0.2"));
    // The log names the address of the failures but never the password itself.
    EXPECT_FALSE(log.Contains(kPassword));
}

TEST_F(WebServerTest, OversizedRequestsAreRefusedAndTheServerGoesOn)
{
    {
        // 200 KiB in one header line; either a 431 or a closed connection, read as status 0, is
        // accepted.
        Connection huge(port);
        huge.Send("GET / HTTP/1.1\r\nHost: x\r\nX-Fill: " + std::string(200 * 1024, 'a') + "\r\n\r\n");
        const Answer answer = huge.Read();
        EXPECT_TRUE(answer.status == 431 || answer.status == 0) << answer.head; // answered, or cut off
    }
    {
        Connection many(port);
        std::string request = "GET / HTTP/1.1\r\nHost: x\r\n";
        // 5000 short headers, small one by one but too many together.
        for (int i = 0; i < 5000; ++i) {
            request += "X-" + std::to_string(i) + ": y\r\n";
        }
        many.Send(request + "\r\n");
        const Answer answer = many.Read();
        EXPECT_TRUE(answer.status == 431 || answer.status == 0) << answer.head;
    }
    const std::string cookie = LogIn();
    // A 1 MiB body, declared by Content-Length, on an authorised POST gives 413.
    EXPECT_EQ(Ask(port, "POST", "/api/protect?r=1-1", cookie, std::string(1024 * 1024, 'b')).status, 413);
    // The server still serves a page after all three.
    EXPECT_EQ(Ask(port, "GET", "/", "").status, 200);
}

TEST_F(WebServerTest, SlowClientsCannotHoldTheServer)
{
    // Clients that send their headers, or their body, a byte at a time are cut off after the
    // request time.
    std::atomic<int> closed{0};
    // Sends a request start, then one byte at a time, each followed by up to 500 ms of reading; it
    // counts a close when a send fails or the server closes, and gives up after kHeaderSeconds + 5
    // s.
    const auto drip = [this, &closed](std::string start) {
        Connection slow(port, "127.0.0.2");
        slow.Send(start);
        const auto begin = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - begin < std::chrono::seconds(web::Server::kHeaderSeconds + 5)) {
            if (!slow.Send("X") || slow.ClosedWithin(500ms)) {
                ++closed;
                break;
            }
        }
    };
    std::thread slowHeaders(drip, "GET / HTTP/1.1\r\nHost: x\r\n");
    // This one declares 1000 bytes of body and drips them, so complete headers do not shield it
    // from the cut-off.
    std::thread slowBody(drip, "POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n");
    // Idle connections from one address fill only that address's share.
    std::vector<std::unique_ptr<Connection>> idle;
    // kMaxPerAddress + 2 idle connections from one address; after 500 ms, at least the 2 beyond
    // the share must be found closed within 50 ms each.
    for (unsigned i = 0; i < web::Server::kMaxPerAddress + 2; ++i) {
        idle.push_back(std::make_unique<Connection>(port, "127.0.0.3"));
    }
    std::this_thread::sleep_for(500ms);
    size_t cutOff = 0;
    for (auto& connection : idle) {
        cutOff += connection->ClosedWithin(50ms);
    }
    EXPECT_GE(cutOff, 2u);
    EXPECT_EQ(Ask(port, "GET", "/").status, 200);
    slowHeaders.join();
    slowBody.join();
    // Both drips must have been cut off by the server, not merely run out their own time.
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(Ask(port, "GET", "/").status, 200);
}

TEST_F(WebServerTest, ARecordingIsWatchedKeptExportedDownloadedAndDeleted)
{
    const std::string cookie = LogIn();
    const std::vector<std::string> ids = Ids(cookie);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0].substr(0, 2), "2-"); // newest first, numbered as `tavrel list`

    // Watching from 1.5 s: the rest of the recording's frames, one JPEG part each.
    {
        Connection watch(port);
        watch.Send("GET /watch.mjpg?r=" + ids[1] + "&from=1.5 HTTP/1.1\r\nHost: x\r\nConnection: close\r\nCookie: " + cookie +
                   "\r\n\r\n");
        const Answer answer = watch.Read(5s);
        EXPECT_EQ(answer.status, 200);
        EXPECT_TRUE(answer.Has("multipart/x-mixed-replace"));
        // Counted by their Content-Type line: 0.5 s × 25 frames = 12.5, so 12 to 14 parts pass.
        size_t parts = 0;
        for (size_t at = answer.body.find("Content-Type: image/jpeg"); at != std::string::npos;
             at = answer.body.find("Content-Type: image/jpeg", at + 1)) {
            ++parts;
        }
        EXPECT_NEAR(static_cast<double>(parts), 13, 1); // 0.5 s of 25 fps, paced
    }

    // Exporting a span, downloading it; a second download once its file is gone answers "gone".
    const Answer exported = Ask(port, "POST", "/api/export?r=" + ids[1] + "&from=0.5&to=1.5", cookie);
    ASSERT_EQ(exported.status, 200) << exported.body;
    // From 0.5 s to 1.5 s of recording 1 is 1 s at 25 fps, 25 frames.
    EXPECT_NE(exported.body.find("\"frames\": 25"), std::string::npos) << exported.body;
    const Answer avi = Ask(port, "GET", "/download?e=1&kind=avi", cookie);
    EXPECT_EQ(avi.status, 200);
    EXPECT_EQ(avi.body.substr(0, 4), "RIFF");
    EXPECT_TRUE(avi.Has("Content-Disposition: attachment; filename=\"capture "));
    std::vector<std::string> exports;
    ASSERT_TRUE(platform::FindFiles(home.File("Video/Exports/*.avi"), exports));
    // Removing the exported file behind the server turns the same download into 410, while gpx,
    // never exported for a recording without a track, gives 404.
    platform::DeleteFile(home.File("Video/Exports/" + exports.at(0)));
    EXPECT_EQ(Ask(port, "GET", "/download?e=1&kind=avi", cookie).status, 410);
    EXPECT_EQ(Ask(port, "GET", "/download?e=1&kind=gpx", cookie).status, 404);

    // Keeping the older recording moves its file out of cleaning's reach.
    EXPECT_EQ(Ask(port, "POST", "/api/protect?r=" + ids[1], cookie).status, 200);
    // The older recording, capture a, moves into Video/Protected, and the list then marks it
    // protected.
    EXPECT_TRUE(platform::FileExists(home.File("Video/Protected/capture a.cpt")));
    EXPECT_NE(Ask(port, "GET", "/api/recordings", cookie).body.find("\"protected\": true"), std::string::npos);

    // Deleting the newer one; afterwards it is not found, and a stream of it ends at once.
    EXPECT_EQ(Ask(port, "POST", "/api/delete?r=" + ids[0], cookie).status, 200);
    // Deleting removes capture b's file; its id then finds nothing, for a second delete and for a
    // stream alike.
    EXPECT_FALSE(platform::FileExists(home.File("Video/capture b.cpt")));
    EXPECT_EQ(Ask(port, "POST", "/api/delete?r=" + ids[0], cookie).status, 404);
    EXPECT_EQ(Ask(port, "GET", "/watch.mjpg?r=" + ids[0], cookie).status, 404);
    EXPECT_EQ(Ids(cookie).size(), 1u);
}

// A recording with a track shows its drive in the list, in the driver's units, and the status
// names the recorder's last impact.
TEST_F(WebServerTest, TheListShowsTheDriveAndTheStatusTheLastImpact)
{
    // Three fixes a second apart, 0.0005 degrees of latitude each (55.6 m), at 25 m/s.
    std::string track;
    // Two steps of 0.0005° make 0.001° of latitude, about 111 m, shown as 0.1 km; 25 m/s is 90
    // km/h, and in miles 0.069 mi and 55.9 mph round to 0.1 mi and 56 mph.
    for (int second = 0; second < 3; ++second) {
        GpsFix fix;
        fix.mode = GpsFix::Mode::Fix3D;
        fix.time = ManualClock::Local(2026, 3, 1, 9, 0, second);
        fix.latitude = 52.5 + 0.0005 * second;
        fix.longitude = 13.4;
        fix.speed = 25;
        fix.heading = 0;
        track += Nmea::FixSentences(fix);
    }
    // The track sits beside capture a.cpt under the same name with .nmea, so only the older
    // recording gets a drive.
    home.Write("Video/capture a.nmea", track);
    const std::string cookie = LogIn();
    const std::string list = Ask(port, "GET", "/api/recordings", cookie).body;
    const size_t older = list.find("\"number\": 1,");
    ASSERT_NE(older, std::string::npos) << list;
    EXPECT_NE(list.find("\"drive\": \"0.1 km, top 90 km/h\", \"distanceMetres\": 111,", older), std::string::npos) << list;
    EXPECT_EQ(list.find("\"drive\""), list.find("\"drive\"", older)) << "the newer one has no track: " << list;

    // In miles where the driver set them (read with the server's settings).
    Config config{"", "USR"};
    // Setting units to mph in the Gps section makes ReadSettings report non-metric, and the server
    // restarted with those settings formats miles.
    ASSERT_TRUE(config.SetAttribute("USR/Application/Gps", "units", "mph"));
    const web::Settings settings = web::ReadSettings(home.Path(), false);
    EXPECT_FALSE(settings.metric);
    StartServer(settings);
    // Logs in afresh on the restarted server.
    const std::string again = LogIn();
    EXPECT_NE(Ask(port, "GET", "/api/recordings", again).body.find("\"drive\": \"0.1 mi, top 56 mph\""),
              std::string::npos);

    // An accelerometer impact of 2.5 g reported to the recorder appears in the status as
    // lastImpact with its size and source.
    DriveSensors::ReportImpact(2.5, Nmea::ImpactSource::Accelerometer);
    const std::string status = Ask(port, "GET", "/api/status", again).body;
    EXPECT_NE(status.find(", 2.5 g (accelerometer)\""), std::string::npos) << status;
    EXPECT_NE(status.find("\"lastImpact\": \""), std::string::npos) << status;
}

TEST_F(WebServerTest, LiveViewStreamsTheRecordersFrames)
{
    const std::string cookie = LogIn();
    std::atomic<bool> done{false};
    // Makes a fresh 32×24 JPEG every 10 ms, far more often than the stream sends pictures.
    std::thread capturer([&done] {
        // As the capturer does: a frame only when one is wanted.
        for (int i = 0; !done; ++i) {
            const std::vector<uint8_t> jpeg = testing_support::JpegFrame(32, 24, i);
            if (LiveFrames::Wanted()) {
                LiveFrames::Offer(jpeg.data(), jpeg.size(), 32, 24);
            }
            std::this_thread::sleep_for(10ms);
        }
    });
    Connection live(port);
    live.Send("GET /live.mjpg HTTP/1.1\r\nHost: x\r\nCookie: " + cookie + "\r\n\r\n");
    // The stream does not end by itself, so the read is cut at 1.5 s and the capturer stopped
    // afterwards.
    const Answer answer = live.Read(1500ms);
    done = true;
    capturer.join();
    EXPECT_EQ(answer.status, 200);
    size_t parts = 0;
    // Each part's headers end in a blank line directly followed by the JPEG bytes FF D8, so each
    // match is one picture.
    for (size_t at = answer.body.find("\r\n\r\n\xFF\xD8"); at != std::string::npos; at = answer.body.find("\r\n\r\n\xFF\xD8", at + 1)) {
        ++parts;
    }
    // A few pictures a second, not every frame the capturer made.
    EXPECT_GE(parts, 3u);
    // Over 1.5 s at one picture per kIntervalMs, at most 1500 / kIntervalMs + 2 parts fit,
    // allowing for timing at both ends.
    EXPECT_LE(parts, 1500 / LiveFrames::kIntervalMs + 2u);
}

TEST_F(WebServerTest, WithACertificateItSpeaksOnlyHttpsAndItsCookieIsSecure)
{
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" +
                             home.File("key.pem") + "' -out '" + home.File("cert.pem") + "' 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    web::Settings settings;
    settings.enabled = true;
    settings.address = "127.0.0.1";
    settings.password = kPassword;
    settings.certificate = home.File("cert.pem");
    settings.key = home.File("key.pem");
    web::Server https(settings, home.Path(), home.Path() + "Video/capture %04d.%02d.%02d %02d-%02d-%02d - "
                                                          "%04d.%02d.%02d %02d-%02d-%02d.cpt");
    ASSERT_TRUE(https.IsRunning());
    // A plain HTTP request to the TLS port gets no HTTP status line back, read as status 0.
    EXPECT_EQ(Ask(https.Port(), "GET", "/").status, 0); // plain HTTP gets no page
    // A login over TLS, as a phone's browser sends it.
    home.Write("request", "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
                              std::to_string(std::string(kPassword).size()) + "\r\n\r\n" + kPassword);
    // openssl s_client carries the saved request over TLS and writes the server's answer to a
    // file; its exit code goes unchecked, and the answer's contents are tested instead.
    const std::string ask = "openssl s_client -quiet -connect 127.0.0.1:" + std::to_string(https.Port()) + " < '" +
                            home.File("request") + "' > '" + home.File("answer") + "' 2>/dev/null";
    std::system(ask.c_str());
    const std::string answer = home.Read("answer");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    // With a certificate, the session cookie gains Secure after HttpOnly and SameSite=Strict.
    EXPECT_NE(answer.find("HttpOnly; SameSite=Strict; Secure"), std::string::npos) << answer;
}

} // namespace
