// Protected clips: which capture files a span takes into "Protected/", that cleaning leaves them
// and the files about to go there, and the cap on the protected files.
#include "foundation/Config.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "recording/ClipProtection.h"
#include "recording/StorageCleaner.h"
#include "recording/TimeSpanName.h"
#include "support/CaptureFixture.h"
#include "support/FakeVolume.h"
#include "support/LogCapture.h"
#include "support/PowerCut.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace {

constexpr uint64_t KB = 1024;
constexpr uint64_t kSecond = platform::kFileTimeUnitsPerSecond;
// 2026-12-13 00:00:00 UTC as a file time.
constexpr uint64_t T = 134101728000000000ull;
constexpr char kPattern[] = "Video\\capture %04d.%02d.%02d %02d-%02d-%02d - %04d.%02d.%02d %02d-%02d-%02d.cpt";

class ClipProtectionTest : public ::testing::Test {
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

    // A closed capture file of from..to seconds after base, with one frame of payload bytes; its path.
    std::string Closed(uint64_t from, uint64_t to, uint32_t payload = 1000)
    {
        std::string path;
        TimeSpanName::FormatUtc(pattern, base + from * kSecond, base + to * kSecond, path);
        testing_support::CaptureSpec spec;
        spec.startTime = base + from * kSecond;
        spec.endTime = base + to * kSecond;
        EXPECT_TRUE(testing_support::WriteCaptureFile(path, spec, {testing_support::PatternFrame(payload, 0)}));
        return path;
    }
    // A capture file being written since second from, under its placeholder name; its path.
    std::string Open(uint64_t from)
    {
        std::string path;
        TimeSpanName::FormatOpen(pattern, base + from * kSecond, path);
        testing_support::CaptureSpec spec;
        spec.startTime = base + from * kSecond;
        EXPECT_TRUE(testing_support::WriteOpenCaptureFile(path, spec, {testing_support::PatternFrame(100, 0)}));
        return path;
    }
    static std::string NameOf(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }
    bool InVideo(const std::string& path) const { return std::filesystem::exists(dir.File("Video/" + NameOf(path))); }
    bool Protected(const std::string& path) const
    {
        return std::filesystem::exists(dir.File("Video/Protected/" + NameOf(path)));
    }

    testing_support::TempDir dir;
    testing_support::LogCapture log;
    Config config{"", "USR"};
    std::string pattern = dir.Path() + kPattern;
    uint64_t base = T; // file time of second 0 of Closed
};

TEST_F(ClipProtectionTest, MovesTheFilesCoveringTheSpanAndCleaningLeavesThem)
{
    std::vector<std::string> files;
    for (uint64_t s = 0; s < 60; s += 10) {
        files.push_back(Closed(s, s + 10));
    }
    const std::string open = Open(60);

    ClipProtection::Outcome outcome;
    ASSERT_TRUE(ClipProtection::Protect(T + 15 * kSecond, T + 25 * kSecond, outcome));
    EXPECT_EQ(outcome.moved, 2u);
    for (size_t i = 0; i < files.size(); ++i) {
        const bool covered = i == 1 || i == 2; // 10..20 and 20..30
        EXPECT_EQ(Protected(files[i]), covered) << files[i];
        EXPECT_EQ(InVideo(files[i]), !covered) << files[i];
    }

    // A span into the future: the file being written is left until it closes.
    ASSERT_TRUE(ClipProtection::Protect(T + 55 * kSecond, T + 75 * kSecond, outcome));
    EXPECT_EQ(outcome.moved, 1u);
    EXPECT_TRUE(Protected(files[5]));
    EXPECT_TRUE(platform::FileExists(open));
    // It closes under its real name; before it is handed over, a cleaning with a budget of
    // nothing deletes every other file but leaves it.
    platform::DeleteFile(open);
    const std::string closed60 = Closed(60, 70);
    const std::string closed70 = Closed(70, 80);
    StorageLimits::Limits budget;
    budget.maxFileSize = 1 * KB;
    budget.maxTotalSize = 1 * KB;
    StorageCleaner::CleanFileStorage(pattern, budget, {closed70});
    EXPECT_TRUE(InVideo(closed60)) << "cleaning deleted a file about to be protected";
    EXPECT_FALSE(InVideo(files[0]));
    EXPECT_FALSE(InVideo(files[3]));
    for (size_t i : {1, 2, 5}) {
        EXPECT_TRUE(Protected(files[i])) << "cleaning reached into Protected/";
    }

    ClipProtection::FileClosed(pattern, closed60, T + 60 * kSecond, T + 70 * kSecond);
    EXPECT_TRUE(Protected(closed60));
    // The next file still overlaps the span and completes it; the one after is left alone.
    ClipProtection::FileClosed(pattern, closed70, T + 70 * kSecond, T + 80 * kSecond);
    EXPECT_TRUE(Protected(closed70));
    const std::string closed80 = Closed(80, 90);
    ClipProtection::FileClosed(pattern, closed80, T + 80 * kSecond, T + 90 * kSecond);
    EXPECT_TRUE(InVideo(closed80));
    EXPECT_EQ(log.Count("Protected capture file: '"), 5u);

    // Nothing records: nothing is protected.
    ClipProtection::SetRecordingPattern({});
    EXPECT_FALSE(ClipProtection::Protect(T, T + 100 * kSecond, outcome));
    EXPECT_TRUE(InVideo(closed80));
}

// Beyond the cap the oldest protected files go; the one just protected always stays.
TEST_F(ClipProtectionTest, OldestProtectedFilesGoBeyondTheCap)
{
    struct Case {
        const char* setting;  // maxProtectedSize, kB; null: not set
        uint64_t budgetKb;    // maxTotalSize; 0: unlimited (the cap is then a quarter of the volume)
        size_t keptOldFiles;  // of three older protected files of 10 kB each, the newest ones kept
    };
    const Case cases[] = {
        {"25", 0, 1},    // the new file (10 kB) and one more fit
        {nullptr, 100, 1}, // a quarter of the budget: 25 kB
        {nullptr, 0, 1},   // a quarter of a 100 kB volume
        {"0", 0, 3},       // no cap
        {"5", 0, 0},       // smaller than the new file alone: only it stays
        {"100", 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("setting ") + (c.setting ? c.setting : "unset") + ", budget " +
                     std::to_string(c.budgetKb) + " kB");
        std::filesystem::remove_all(dir.File("Video"));
        std::filesystem::create_directories(dir.File("Video/Protected"));
        testing_support::FakeVolume volume(dir.File("Video"), 100 * KB);
        config.SetAttribute("USR/Application/Output", "maxTotalSize", std::to_string(c.budgetKb));
        config.SetAttribute("USR/Application/Output", "maxFileSize", c.budgetKb ? "10" : "0");
        config.SetAttribute("USR/Application/Output", "maxProtectedSize", c.setting ? c.setting : "");
        std::vector<std::string> old;
        for (uint64_t s = 0; s < 30; s += 10) {
            std::string name;
            TimeSpanName::FormatUtc(kPattern, T + s * kSecond, T + (s + 10) * kSecond, name);
            old.push_back(dir.File("Video/Protected/" + NameOf(name)));
            dir.Write("Video/Protected/" + NameOf(name), "");
            std::filesystem::resize_file(old.back(), 10 * KB);
        }
        const std::string incident = Closed(100, 110, 9 * KB);
        const size_t linesBefore = log.Count("Protected recordings are above their cap");
        ClipProtection::Forget();
        ClipProtection::Outcome outcome;
        ASSERT_TRUE(ClipProtection::Protect(T + 105 * kSecond, T + 105 * kSecond, outcome));
        EXPECT_EQ(outcome.moved, 1u);
        EXPECT_TRUE(Protected(incident));
        for (size_t i = 0; i < old.size(); ++i) {
            EXPECT_EQ(std::filesystem::exists(old[i]), i >= old.size() - c.keptOldFiles) << old[i];
        }
        EXPECT_EQ(log.Count("Protected recordings are above their cap") - linesBefore, old.size() - c.keptOldFiles);
    }
}

// A power cut while the file holding the moment is open: start-up repairs it, and the span kept
// on the storage takes it into Protected/ all the same.
TEST_F(ClipProtectionTest, SpansKeptOnTheStorageProtectFilesRepairedAfterAPowerCut)
{
    const uint64_t now = platform::GetSystemTimeAsFileTime();
    base = now - 3600 * kSecond;
    const std::string before = Closed(0, 10);
    const std::string open = Open(10);
    ClipProtection::Outcome outcome;
    ASSERT_TRUE(ClipProtection::Protect(base + 5 * kSecond, base + 15 * kSecond, outcome));
    ASSERT_TRUE(ClipProtection::Protect(now + 100 * kSecond, now + 200 * kSecond, outcome)); // still to come
    EXPECT_TRUE(Protected(before));
    EXPECT_EQ(dir.Read("Video/Protected/pending"), std::to_string(base + 5 * kSecond) + " " +
                                                       std::to_string(base + 15 * kSecond) + "\n" +
                                                       std::to_string(now + 100 * kSecond) + " " +
                                                       std::to_string(now + 200 * kSecond) + "\n");

    // The power goes; the next start repairs the open file (here: it reappears closed).
    ClipProtection::Forget();
    platform::DeleteFile(open);
    const std::string repaired = Closed(10, 20);
    const std::string after = Closed(20, 30);
    ClipProtection::ResumePending(pattern);
    EXPECT_TRUE(Protected(repaired));
    EXPECT_TRUE(InVideo(after));
    EXPECT_EQ(log.Count("Protection left unfinished by the last run: 2 span(s), 1 file(s) moved now"), 1u);
    // The span that has ended is done with; the one to come is kept.
    EXPECT_EQ(dir.Read("Video/Protected/pending"),
              std::to_string(now + 100 * kSecond) + " " + std::to_string(now + 200 * kSecond) + "\n");
    // Damaged or foreign text there protects nothing and harms nothing.
    ClipProtection::Forget();
    dir.Write("Video/Protected/pending", "garbage\n1 x\n\n");
    ClipProtection::ResumePending(pattern);
    EXPECT_TRUE(InVideo(after));
    EXPECT_FALSE(platform::FileExists(dir.File("Video/Protected/pending")));
}

// A request longer than the cap allows takes its newest files that fit in the room left and
// says so; the clips protected earlier stay.
TEST_F(ClipProtectionTest, ARequestLongerThanTheCapIsCutInsteadOfEvictingEarlierClips)
{
    std::filesystem::create_directories(dir.File("Video/Protected"));
    dir.Write("Video/Protected/capture 2026.12.12 10-00-00 - 2026.12.12 10-00-10.cpt", std::string(10 * KB, 'x'));
    config.SetAttribute("USR/Application/Output", "maxProtectedSize", "50");
    std::vector<std::string> files;
    for (uint64_t s = 0; s < 100; s += 10) {
        files.push_back(Closed(s, s + 10, 10 * KB - 100));
    }
    ClipProtection::Outcome outcome;
    ASSERT_TRUE(ClipProtection::Protect(T, T + 100 * kSecond, outcome));
    // 40 kB of room: the four newest files.
    EXPECT_EQ(outcome.moved, 4u);
    EXPECT_TRUE(outcome.cut);
    EXPECT_EQ(outcome.from, T + 60 * kSecond + 1);
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(Protected(files[i]), i >= 6) << files[i];
    }
    EXPECT_TRUE(platform::FileExists(dir.File("Video/Protected/capture 2026.12.12 10-00-00 - 2026.12.12 10-00-10.cpt")));
    EXPECT_EQ(log.Count("Protection cut to "), 1u);
    EXPECT_EQ(log.Count("Protected recordings are above their cap"), 0u);
    // The part cut off is left to cleaning.
    StorageLimits::Limits budget;
    budget.maxFileSize = 1 * KB;
    budget.maxTotalSize = 1 * KB;
    StorageCleaner::CleanFileStorage(pattern, budget);
    EXPECT_FALSE(InVideo(files[5]));

    // A span into the future ends before the file that would no longer fit.
    ClipProtection::Forget();
    config.SetAttribute("USR/Application/Output", "maxProtectedSize", "65");
    ASSERT_TRUE(ClipProtection::Protect(T + 200 * kSecond, T + 300 * kSecond, outcome));
    EXPECT_EQ(outcome.moved, 0u);
    const std::string first = Closed(200, 210, 10 * KB - 100);
    ClipProtection::FileClosed(pattern, first, T + 200 * kSecond, T + 210 * kSecond);
    const std::string second = Closed(210, 220, 10 * KB - 100);
    ClipProtection::FileClosed(pattern, second, T + 210 * kSecond, T + 220 * kSecond);
    const std::string third = Closed(220, 230, 10 * KB - 100);
    ClipProtection::FileClosed(pattern, third, T + 220 * kSecond, T + 230 * kSecond);
    EXPECT_TRUE(Protected(first));
    EXPECT_FALSE(Protected(second));
    EXPECT_FALSE(Protected(third)) << "the span ended when it was cut";
    EXPECT_EQ(log.Count("Protection cut to "), 2u);
    EXPECT_FALSE(platform::FileExists(dir.File("Video/Protected/pending")));
}

// Under the strict power-cut model (only synced data and synced folder entries survive), a cut
// at any moment of a protection leaves each covered file either in Protected/ or in the ring
// with a whole pending list that still names its span.
TEST_F(ClipProtectionTest, ProtectionSurvivesAPowerCutAtAnyMoment)
{
    const std::string early = Closed(0, 10);
    const std::string earlier = Closed(10, 20);
    const std::string open = Open(20);
    const std::string pending = std::filesystem::weakly_canonical(dir.File("Video/Protected")).string() + "/pending";
    const std::string span = std::to_string(T + 5 * kSecond) + " " + std::to_string(T + 25 * kSecond) + "\n";
    testing_support::PowerCut cut({dir.File("Video")});
    ClipProtection::Outcome outcome;
    ASSERT_TRUE(ClipProtection::Protect(T + 5 * kSecond, T + 25 * kSecond, outcome));
    EXPECT_EQ(outcome.moved, 2u);
    platform::DeleteFile(open);
    const std::string last = Closed(20, 30);
    ClipProtection::FileClosed(pattern, last, T + 20 * kSecond, T + 30 * kSecond);
    ASSERT_TRUE(Protected(last));
    EXPECT_FALSE(platform::FileExists(dir.File("Video/Protected/pending")));

    const std::vector<testing_support::PowerCut::Survivors> cuts = cut.Cuts();
    ASSERT_FALSE(cuts.empty());
    const std::string video = std::filesystem::weakly_canonical(dir.File("Video")).string() + "/";
    bool answered = false; // the request is answered once its span is on the storage
    for (size_t k = 0; k < cuts.size(); ++k) {
        const auto& left = cuts[k];
        const auto list = left.find(pending);
        if (list != left.end()) {
            ASSERT_TRUE(list->second.has_value()) << "pending without its bytes after step " << k << "\n" << cut.Trace();
        }
        const bool spanKept = list != left.end() && list->second->find(span) != std::string::npos;
        answered = answered || spanKept;
        if (!answered) {
            continue;
        }
        for (const std::string& file : {early, earlier}) {
            const std::string name = NameOf(file);
            const bool inProtected = left.count(video + "Protected/" + name) > 0;
            const bool inRing = left.count(video + name) > 0;
            EXPECT_TRUE(inProtected || (inRing && spanKept))
                << name << " unprotected after a cut at step " << k << "\n" << cut.Trace();
        }
    }
    EXPECT_TRUE(answered) << "the span never reached the storage\n" << cut.Trace();
    // And once done, every move is on the storage.
    for (const std::string& file : {early, earlier, last}) {
        EXPECT_TRUE(cuts.back().count(video + "Protected/" + NameOf(file))) << cut.Trace();
    }
}

} // namespace
