// A drive recorded beside the picture, end to end: `tavrel record` on the test-pattern camera
// while a real gpsd (gpsfake) replays the test drive; then the tracks beside the capture files,
// the distance and top speed in `tavrel list --json`, the .gpx and .srt beside an exported AVI,
// and `tavrel delete` taking the tracks with the recording, all checked against the drive's log.
#include "platform/Files.h"
#include "playback/DriveTrack.h"
#include "recording/CaptureCompanions.h"
#include "sensors/Nmea.h"
#include "support/GpsFake.h"
#include "support/IioTree.h"
#include "support/PowerServiceScope.h"
#include "support/TempDir.h"
#include "CommandRun.h"
#include "RecorderProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <vector>

namespace {

using testing_support::ReadLines;

std::vector<GpsFix> LogFixes()
{
    std::vector<GpsFix> fixes;
    for (const std::string& line : ReadLines(testing_support::DriveLog())) {
        const Nmea::Parsed parsed = Nmea::Parse(line);
        if (parsed.kind == Nmea::Parsed::Kind::Rmc && parsed.fix.HasPosition()) {
            fixes.push_back(parsed.fix);
        }
    }
    return fixes;
}

// The log's fix at the same place and speed (a fix gpsd made from a GGA alone has no speed); null
// when the log has none.
const GpsFix* InLog(const std::vector<GpsFix>& log, const GpsFix& fix)
{
    for (const GpsFix& candidate : log) {
        if (std::fabs(candidate.latitude - fix.latitude) < 1e-7 && std::fabs(candidate.longitude - fix.longitude) < 1e-7 &&
            (!std::isfinite(fix.speed) || std::fabs(candidate.speed - fix.speed) < 0.01)) {
            return &candidate;
        }
    }
    return nullptr;
}

double JsonNumber(const std::string& json, const std::string& key)
{
    std::smatch match;
    const std::regex pattern("\"" + key + "\": ([0-9.]+)");
    return std::regex_search(json, match, pattern) ? std::stod(match[1]) : -1;
}

class DriveCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TAVREL_HOME", home.Path().c_str(), 1);
        setenv("TAVREL_CAMERA", "test", 1);
    }
    void TearDown() override
    {
        unsetenv("TAVREL_HOME");
        unsetenv("TAVREL_CAMERA");
    }
    std::vector<std::string> Files(const std::string& folder, const std::string& extension) const
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() == extension) {
                found.push_back(entry.path().string());
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    testing_support::PowerServiceScope power;
    testing_support::TempDir home;
    testing_support::TempDir out;
};

TEST_F(DriveCommandsTest, ARecordedDriveIsTrackedListedExportedAndDeletedWithItsVideo)
{
    const std::vector<GpsFix> log = LogFixes();
    {
        testing_support::GpsFake gpsd(testing_support::DriveLog(), 0.1);
        ASSERT_TRUE(gpsd.Started()) << "gpsfake did not start (packages gpsd, gpsd-clients)";
        // Small files, so the drive spans several capture files of a few frames each (a format of
        // its own: the first start's 1080p would give one frame a file).
        home.Write("config.xml", "<?xml version=\"1.0\"?><root><Application><Gps port=\"" + gpsd.Port() +
                                     "\"/><Output maxFileSize=\"40\" maxTotalSize=\"0\"/>"
                                     "<Camera format=\"320 x 240 @ 15\"/></Application></root>");
        const testing_support::CommandResult record = testing_support::RunCommand("record", {"--seconds", "6"});
        ASSERT_EQ(record.code, 0) << record.err;
    }

    // A track beside capture files, every line a whole sentence, every fix one of the drive's.
    const std::vector<std::string> captures = Files(home.File("Video"), ".cpt");
    const std::vector<std::string> tracks = Files(home.File("Video"), ".nmea");
    ASSERT_GE(tracks.size(), 2u) << "the drive spans several capture files";
    std::vector<GpsFix> recorded;
    bool lossRecorded = false;
    for (const std::string& track : tracks) {
        const std::string capture = track.substr(0, track.size() - 5) + ".cpt";
        EXPECT_TRUE(std::count(captures.begin(), captures.end(), capture)) << "a track without its capture file: " << track;
        for (const std::string& line : ReadLines(track)) {
            const Nmea::Parsed parsed = Nmea::Parse(line);
            ASSERT_NE(parsed.kind, Nmea::Parsed::Kind::None) << line;
            if (parsed.kind == Nmea::Parsed::Kind::Rmc && parsed.fix.HasPosition()) {
                ASSERT_NE(InLog(log, parsed.fix), nullptr) << line;
                recorded.push_back(parsed.fix);
            }
            lossRecorded = lossRecorded || (parsed.kind == Nmea::Parsed::Kind::Rmc && !parsed.fix.HasPosition());
        }
    }
    ASSERT_GE(recorded.size(), 10u);
    EXPECT_TRUE(lossRecorded) << "the fix loss is in the track";

    // list: distance and top speed of the fixes recorded, measured along the parallel the drive
    // follows (it goes due east).
    const GpsFix& first = *InLog(log, recorded.front());
    const GpsFix& last = *InLog(log, recorded.back());
    const double metresPerDegree = 111194.93 * std::cos(first.latitude * M_PI / 180);
    const double distance = (last.longitude - first.longitude) * metresPerDegree;
    double top = 0;
    for (const GpsFix& fix : log) {
        if (fix.time >= first.time && fix.time <= last.time) {
            top = std::max(top, fix.speed);
        }
    }
    const testing_support::CommandResult list = testing_support::RunCommand("list", {"--json"});
    ASSERT_EQ(list.code, 0) << list.err;
    EXPECT_NEAR(JsonNumber(list.out, "distanceMetres"), distance, 1.0 + distance * 0.001) << list.out;
    EXPECT_NEAR(JsonNumber(list.out, "topSpeedMs"), top, 0.01) << list.out;

    // export: the AVI with its .gpx and .srt.
    const testing_support::CommandResult exported = testing_support::RunCommand("export", {"1", "--out", out.Path()});
    ASSERT_EQ(exported.code, 0) << exported.err;
    const std::vector<std::string> gpx = Files(out.Path(), ".gpx");
    const std::vector<std::string> srt = Files(out.Path(), ".srt");
    ASSERT_EQ(gpx.size(), 1u);
    ASSERT_EQ(srt.size(), 1u);
    const std::string gpxText = out.Read(gpx[0].substr(out.Path().size()));
    std::vector<std::pair<double, double>> points;
    const std::regex trkpt("<trkpt lat=\"([-0-9.]+)\" lon=\"([-0-9.]+)\">");
    for (auto it = std::sregex_iterator(gpxText.begin(), gpxText.end(), trkpt); it != std::sregex_iterator(); ++it) {
        points.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    }
    ASSERT_EQ(points.size(), recorded.size());
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(points[i].first, recorded[i].latitude, 1e-6);
        EXPECT_NEAR(points[i].second, recorded[i].longitude, 1e-6);
    }
    EXPECT_NE(gpxText.find("</trkseg>\n  <trkseg>"), std::string::npos) << "the fix loss splits the track";

    // One subtitle a second, each with the time and a speed the drive had (or none).
    std::set<std::string> speeds{"---"};
    for (const GpsFix& fix : log) {
        speeds.insert(std::to_string(static_cast<int>(std::lround(fix.speed * 3.6))));
    }
    const std::vector<std::string> subtitles = ReadLines(srt[0]);
    ASSERT_GE(subtitles.size(), 4u * 5);
    EXPECT_EQ(subtitles[0], "1");
    EXPECT_EQ(subtitles[1], "00:00:00,000 --> 00:00:01,000");
    const std::regex text(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d  (---|\d+) km/h(  N 52\.52010 E 13\.4\d{4})?)");
    size_t withPosition = 0;
    for (size_t i = 2; i < subtitles.size(); i += 4) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(subtitles[i], match, text)) << subtitles[i];
        EXPECT_TRUE(speeds.count(match[1])) << subtitles[i];
        withPosition += match[2].matched;
    }
    EXPECT_GE(withPosition, 3u);

    // delete: the tracks go with the recording.
    const testing_support::CommandResult deleted = testing_support::RunCommand("delete", {"1", "--yes"});
    ASSERT_EQ(deleted.code, 0) << deleted.err;
    EXPECT_TRUE(Files(home.File("Video"), ".nmea").empty());
}

// A crash while the recorder runs as a process of its own: the accelerometer's pulse protects the
// moment without anyone pressing a key, and `tavrel status` tells of it.
using DriveRecorderTest = testing_support::RecorderHomeTest;

TEST_F(DriveRecorderTest, ACrashProtectsTheRecordingAndStatusTellsOfIt)
{
    using namespace std::chrono_literals;
    testing_support::IioTree iio;
    home.Write("config.xml", "<root><Application><Gps enable=\"0\"/><Impact sysRoot=\"" + iio.Root() +
                                 "\" devRoot=\"" + iio.Root() + "none\"/><Output maxFileSize=\"16\"/></Application></root>");
    testing_support::Recorder recorder(home.Path(), io.File("recorder.txt"));
    ASSERT_GT(recorder.pid, 0);
    testing_support::CommandResult status;
    ASSERT_TRUE(testing_support::WaitFor([&] { return (status = testing_support::RunCommand("status", {})).code == 0; }, 20s))
        << status.out << io.Read("recorder.txt");
    EXPECT_NE(status.out.find("Last impact: none"), std::string::npos) << status.out;
    std::this_thread::sleep_for(1500ms); // a few closed files before the hit

    iio.Set(-5, 0, 1);
    std::this_thread::sleep_for(200ms);
    iio.Set(0, 0, 1);
    ASSERT_TRUE(testing_support::WaitFor(
        [&] { return (status = testing_support::RunCommand("status", {})).out.find("g (accelerometer)") != std::string::npos; },
        15s))
        << status.out;
    EXPECT_NE(status.out.find("Last impact: "), std::string::npos);
    ASSERT_EQ(recorder.Stop(SIGTERM), 0) << io.Read("recorder.txt");

    // The files of the last minute went to the protected folder, and the log says why.
    std::vector<std::string> kept;
    ASSERT_TRUE(platform::FindFiles(home.File("Video/Protected/*.cpt"), kept));
    EXPECT_GE(kept.size(), 2u);
    const std::string log = home.Read("log.txt");
    EXPECT_NE(log.find("(accelerometer): protecting the moment"), std::string::npos) << log;
}

} // namespace
