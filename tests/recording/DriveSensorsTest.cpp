// The drive beside the picture in recording: an impact on the accelerometer protects the moment
// as F3 does while a rough road protects nothing, and a capture file's track is named, counted,
// moved, repaired and cleaned with it.
#include "foundation/Config.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "recording/CaptureCompanions.h"
#include "recording/CaptureFileWriter.h"
#include "recording/CaptureRecovery.h"
#include "recording/ClipProtection.h"
#include "recording/DriveSensors.h"
#include "recording/StorageCleaner.h"
#include "recording/TimeSpanName.h"
#include "sensors/Nmea.h"
#include "support/CaptureFixture.h"
#include "support/IioTree.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

constexpr uint64_t kSecond = platform::kFileTimeUnitsPerSecond;
constexpr char kPattern[] = "Video/capture %04d.%02d.%02d %02d-%02d-%02d - %04d.%02d.%02d %02d-%02d-%02d.cpt";

class DriveSensorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directory(dir.File("Video"));
        ClipProtection::Forget();
        ClipProtection::SetRecordingPattern(pattern);
    }
    void TearDown() override
    {
        ClipProtection::SetRecordingPattern({});
        ClipProtection::Forget();
    }
    // Settings with only the accelerometer, on the test's IIO tree.
    DriveSensors::Settings AccelerometerOnly() const
    {
        DriveSensors::Settings settings;
        settings.gps = false;
        settings.accelerometer.sysRoot = iio.Root();
        settings.accelerometer.devRoot = iio.Root() + "no-dev";
        return settings;
    }
    // A closed capture file of from..to (file times) with a track of trackBytes; its path.
    std::string Closed(uint64_t from, uint64_t to, size_t trackBytes, uint32_t payload = 1000)
    {
        std::string path;
        TimeSpanName::FormatUtc(pattern, from, to, path);
        testing_support::CaptureSpec spec;
        spec.startTime = from;
        spec.endTime = to;
        EXPECT_TRUE(testing_support::WriteCaptureFile(path, spec, {testing_support::PatternFrame(payload, 0)}));
        WriteTrack(path, trackBytes);
        return path;
    }
    static void WriteTrack(const std::string& capture, size_t bytes)
    {
        if (FILE* file = std::fopen(CaptureCompanions::TrackOf(capture).c_str(), "w")) {
            std::fputs(std::string(bytes, 'x').c_str(), file);
            std::fclose(file);
        }
    }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
    std::string InProtected(const std::string& path) const
    {
        return dir.File("Video/Protected/" + path.substr(path.find_last_of('/') + 1));
    }
    // The spans waiting in the protected folder's pending file.
    std::string Pending() const { return dir.Read("Video/Protected/pending"); }

    testing_support::TempDir dir;
    testing_support::IioTree iio;
    testing_support::LogCapture log;
    Config config{"", "USR"};
    std::string pattern = dir.Path() + kPattern;
};

// Plays a trace into the IIO tree at 25 Hz: each entry is x, y, z in g.
template <class Road>
void Replay(testing_support::IioTree& iio, double seconds, Road road)
{
    for (int i = 0; i < seconds * 25; ++i) {
        double x = 0, y = 0, z = 1;
        road(i / 25.0, x, y, z);
        iio.Set(x, y, z);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
}

TEST_F(DriveSensorsTest, ACrashProtectsTheMomentAndARoughRoadDoesNot)
{
    const uint64_t now = platform::GetSystemTimeAsFileTime();
    const std::string earlier = Closed(now - 300 * kSecond, now - 240 * kSecond, 100); // before the span
    const std::string covered = Closed(now - 40 * kSecond, now - 10 * kSecond, 100);   // inside it
    DriveSensors drive(AccelerometerOnly());
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // found and primed

    // Potholes and a shaking body: up to 1.5 g over gravity, below the normal threshold.
    Replay(iio, 2.5, [](double t, double& x, double&, double& z) {
        z = 1 + 0.5 * std::sin(2 * M_PI * 3 * t) + (std::fmod(t, 0.8) < 0.05 ? 1.0 : 0);
        x = t > 1 && t < 2 ? -0.5 : 0; // braking
    });
    EXPECT_EQ(DriveSensors::ImpactCount(), 0u);
    EXPECT_FALSE(log.Contains("Impact"));
    EXPECT_FALSE(Exists(InProtected(covered)));

    // A frontal hit: 5 g backwards for 160 ms, then the car rocks.
    const uint64_t before = DriveSensors::ImpactCount();
    Replay(iio, 1, [](double t, double& x, double&, double& z) {
        x = t < 0.16 ? -5 : 0;
        z = 1 + (t > 0.16 ? 0.8 * std::sin(2 * M_PI * 3 * t) : 0);
    });
    ASSERT_EQ(DriveSensors::ImpactCount(), before + 1) << "one hit, one impact";
    const std::optional<DriveSensors::Impact> impact = DriveSensors::LastImpact();
    ASSERT_TRUE(impact);
    EXPECT_EQ(impact->source, Nmea::ImpactSource::Accelerometer);
    EXPECT_GT(impact->g, 3.5);
    EXPECT_EQ(log.Matching("Impact of").size(), 1u);

    // As F3: the last minute and the next half minute, kept on the card until their files close.
    unsigned long long from = 0, to = 0;
    ASSERT_EQ(std::sscanf(Pending().c_str(), "%llu %llu", &from, &to), 2) << Pending();
    EXPECT_EQ(to - from, static_cast<uint64_t>((ClipProtection::kDefaultBefore + ClipProtection::kDefaultAfter) * kSecond));
    EXPECT_NEAR(static_cast<double>(impact->time - from) / kSecond, ClipProtection::kDefaultBefore, 1.0);
    // The closed file inside the span went to the protected folder with its track.
    EXPECT_TRUE(Exists(InProtected(covered)));
    EXPECT_TRUE(Exists(CaptureCompanions::TrackOf(InProtected(covered))));
    EXPECT_FALSE(Exists(CaptureCompanions::TrackOf(covered)));
    EXPECT_TRUE(Exists(earlier));
}

TEST_F(DriveSensorsTest, ATrackGoesWhereItsCaptureFileGoes)
{
    const uint64_t t0 = platform::GetSystemTimeAsFileTime() - 3600 * kSecond;
    // The writer: the track begins with the file, hears the impact, and takes the file's real name.
    {
        DriveSensors::Settings settings = AccelerometerOnly();
        settings.impacts = false;
        settings.gps = true;
        settings.gpsd.port = "1"; // nobody answers there: a drive without fixes
        DriveSensors drive(settings);
        std::unique_ptr<CaptureFileWriter> writer = CaptureFileWriter::Create(pattern, t0, {});
        ASSERT_NE(writer, nullptr);
        writer->WriteHeader(CaptureFormat::MakeHeader(CaptureFormat::Codec::MJpeg, 64, 48, 40000, t0));
        const std::vector<uint8_t> frame = testing_support::PatternFrame(500, 0);
        writer->WriteRecord(frame.data(), static_cast<uint32_t>(frame.size()), t0);
        DriveSensors::ReportImpact(2.5, Nmea::ImpactSource::Accelerometer);
        uint64_t end = 0;
        ASSERT_TRUE(writer->Finish(t0 + 10 * kSecond, end));
        std::string named;
        TimeSpanName::FormatUtc(pattern, t0, end, named);
        ASSERT_TRUE(Exists(named));
        const std::string track = dir.Read("Video/" + CaptureCompanions::TrackOf(named).substr(dir.File("Video/").size()));
        EXPECT_EQ(Nmea::Parse(track).kind, Nmea::Parsed::Kind::Impact) << track;
        std::string placeholder;
        TimeSpanName::FormatOpen(pattern, t0, placeholder);
        EXPECT_FALSE(Exists(CaptureCompanions::TrackOf(placeholder)));
    }

    // Start-up repair renames a file left open, and its track with it.
    std::string open;
    TimeSpanName::FormatOpen(pattern, t0 + 100 * kSecond, open);
    testing_support::CaptureSpec spec;
    spec.startTime = t0 + 100 * kSecond;
    ASSERT_TRUE(testing_support::WriteOpenCaptureFile(open, spec, {testing_support::PatternFrame(100, 0)}));
    WriteTrack(open, 10);
    ASSERT_TRUE(CaptureRecovery::RecoverFile(open, pattern));
    EXPECT_FALSE(Exists(CaptureCompanions::TrackOf(open)));
    size_t tracks = 0, captures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("Video"))) {
        tracks += entry.path().extension() == ".nmea";
        captures += entry.path().extension() == ".cpt";
    }
    EXPECT_EQ(tracks, captures) << "every track beside its capture file";

    // The budget counts tracks: two files of about 1 kB fit a 12 kB budget, not with 6 kB tracks.
    const std::string older = Closed(t0 + 200 * kSecond, t0 + 210 * kSecond, 6000);
    const std::string newer = Closed(t0 + 210 * kSecond, t0 + 220 * kSecond, 6000);
    StorageLimits::Limits limits;
    limits.maxFileSize = 1024;
    limits.maxTotalSize = 12 * 1024 + 2 * 1024;
    StorageCleaner::CleanFileStorage(pattern, limits, {});
    EXPECT_TRUE(Exists(newer));
    EXPECT_TRUE(Exists(CaptureCompanions::TrackOf(newer)));
    EXPECT_FALSE(Exists(CaptureCompanions::TrackOf(older))) << "a track outlived its capture file";
}

} // namespace
