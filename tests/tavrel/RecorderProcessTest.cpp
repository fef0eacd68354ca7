// The real recorder as a process: the commands beside a running recorder, and a recorder killed
// at random moments again and again into the same folder.
#include "platform/Files.h"
#include "playback/FileInfo.h"
#include "recording/CaptureFormat.h"
#include "recording/TimeSpanName.h"
#include "support/CaptureFixture.h"
#include "support/PowerServiceScope.h"
#include "support/TempDir.h"
#include "tavrel/Tavrel.h"
#include "CommandRun.h"
#include "RecorderProcess.h"
#include "tavrel/commands/Commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <random>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using testing_support::Recorder;
using testing_support::WaitFor;

constexpr char kPattern[] = "Video\\capture %04d.%02d.%02d %02d-%02d-%02d - %04d.%02d.%02d %02d-%02d-%02d.cpt";

using testing_support::RunCommand;
using Result = testing_support::CommandResult;

uint32_t AviFrames(const std::string& path)
{
    platform::File avi(path, platform::File::Mode::Read);
    uint32_t frames = 0;
    return avi.ReadAt(&frames, 4, 48) == 4 ? frames : 0;
}

// One capture file as a reader finds it, with its name.
struct CaptureFile : testing_support::CaptureFileState {
    std::string name;
};

CaptureFile Inspect(const std::string& folder, const std::string& name)
{
    CaptureFile capture;
    static_cast<testing_support::CaptureFileState&>(capture) = testing_support::InspectCaptureFile(folder + name);
    capture.name = name;
    return capture;
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& part)
{
    std::vector<std::string> found;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        if (line.find(part) != std::string::npos) {
            found.push_back(line);
        }
        at = end + 1;
    }
    return found;
}

class RecorderProcessTest : public testing_support::RecorderHomeTest {
protected:
    testing_support::TempDir out;
};

// list, export, delete, a second recorder and the application while a recorder runs: the
// recorder's log stays whole, its live file is read up to its last whole record and kept.
TEST_F(RecorderProcessTest, CommandsBesideARunningRecorder)
{
    // Small buffers, so that whole records reach the disk while the file is still open.
    home.Write("config.xml", "<root><Application><Output bufferSize=\"16\"/></Application></root>");
    Recorder recorder(home.Path(), io.File("recorder.txt"));
    ASSERT_GT(recorder.pid, 0);
    std::vector<FileInfo> entries;
    ASSERT_TRUE(WaitFor(
        [&] {
            Recordings::Fill(home.File("Video"), entries);
            return entries.size() == 1 && entries[0].live && entries[0].endTime > entries[0].startTime;
        },
        20s))
        << io.Read("recorder.txt");
    const std::string before = home.Read("log.txt");
    ASSERT_NE(before.find("Opening capture file"), std::string::npos) << before;

    Result r = RunCommand("list", {});
    EXPECT_EQ(r.code, 0) << r.err;
    // After the line with the free space and the reserve.
    EXPECT_EQ(r.out.find("\n  1  "), r.out.find('\n')) << r.out;
    EXPECT_NE(r.out.find("  1 file  "), std::string::npos) << r.out;

    r = RunCommand("delete", {"1", "--yes"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "tavrel delete: recording 1 is still being recorded; stop the recorder to delete it\n");

    r = RunCommand("export", {"1", "--out", out.Path()});
    ASSERT_EQ(r.code, 0) << r.err;
    const uint32_t exported = AviFrames(r.out.substr(0, r.out.size() - 1));
    EXPECT_GT(exported, 0u);

    r = RunCommand("record", {"--seconds", "1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("another recorder is running in " + home.Path() + " (process " +
                         std::to_string(recorder.pid) + ", tavrel record)"),
              std::string::npos)
        << r.err;
    std::string refusal;
    CTavrelApp app([](StartupScope&) { ADD_FAILURE() << "the application started beside the recorder"; },
                   home.Path());
    app.SetRefusalStep([&](const std::string& reason) { refusal = reason; });
    app.InitInstance();
    EXPECT_TRUE(app.Refused());
    EXPECT_NE(refusal.find("(process " + std::to_string(recorder.pid) + ", tavrel record)"), std::string::npos);

    EXPECT_EQ(recorder.Stop(SIGTERM), 0) << io.Read("recorder.txt");
    const std::string log = home.Read("log.txt");
    EXPECT_EQ(log.rfind(before, 0), 0u) << "the recorder's lines are still at the top";
    EXPECT_EQ(LinesWith(log, "+++ Opening config").size(), 4u) << "recorder, list, export and delete";
    const std::string after = log.substr(std::min(before.size(), log.size()));
    EXPECT_FALSE(LinesWith(after, "Capture filter stopped").empty()) << log;
    EXPECT_TRUE(LinesWith(after, "ASSERT").empty()) << log;
    // The file was closed and named; it holds at least what was exported from it.
    std::vector<std::string> names;
    ASSERT_TRUE(platform::FindFiles(home.File("Video/*.cpt"), names));
    ASSERT_EQ(names.size(), 1u);
    const CaptureFile closed = Inspect(home.File("Video/"), names[0]);
    EXPECT_TRUE(closed.allWhole);
    EXPECT_FALSE(CaptureFormat::IsOpenHeader(closed.header));
    EXPECT_GE(closed.wholeRecords, exported);
}

// SIGKILL at random moments, 20 times into the same folder, restarting each time: every file is
// whole, named after its span and chained to the one before it, and list and export read all.
TEST_F(RecorderProcessTest, RecordingSurvivesBeingKilledAtRandomMoments)
{
    // Files of 8 kB (a few frames) switch several times a second; a 4 kB buffer puts records on the
    // disk between the switches.
    home.Write("config.xml",
               "<root><Application><Output maxFileSize=\"8\" maxTotalSize=\"0\" bufferSize=\"4\"/>"
               "<Camera format=\"320 x 240 @ 15\"/></Application></root>");
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> lifetimeMs(300, 2000);
    constexpr int kKills = 20;
    size_t recovered = 0;
    for (int run = 0; run < kKills; ++run) {
        platform::DeleteFile(home.File("log.txt")); // each start's own lines only
        Recorder recorder(home.Path(), io.File("recorder.txt"));
        ASSERT_GT(recorder.pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(lifetimeMs(random)));
        EXPECT_EQ(recorder.Stop(SIGKILL), 128 + SIGKILL);
        const std::string output = io.Read("recorder.txt");
        ASSERT_EQ(output.find("another recorder"), std::string::npos) << "run " << run << ": " << output;
        recovered += LinesWith(home.Read("log.txt"), "Recovered capture file").size();
    }
    // The last start repairs what the last kill left, and this run ends cleanly.
    {
        platform::DeleteFile(home.File("log.txt"));
        Recorder recorder(home.Path(), io.File("recorder.txt"));
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(recorder.Stop(SIGTERM), 0) << io.Read("recorder.txt");
        recovered += LinesWith(home.Read("log.txt"), "Recovered capture file").size();
    }
    EXPECT_GT(recovered, 0u) << "no kill left a file with records behind";

    const std::string folder = home.File("Video/");
    std::vector<std::string> names;
    ASSERT_TRUE(platform::FindFiles(folder + "*.cpt", names)); // the folder also holds the recording order
    std::vector<CaptureFile> files;
    for (const std::string& name : names) {
        files.push_back(Inspect(folder, name));
    }
    std::sort(files.begin(), files.end(),
              [](const CaptureFile& a, const CaptureFile& b) { return a.header.startTime < b.header.startTime; });
    ASSERT_GE(files.size(), 10u);
    const std::string pattern = home.Path() + kPattern;
    size_t breaks = 0;
    uint32_t totalRecords = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const CaptureFile& f = files[i];
        SCOPED_TRACE(f.name);
        EXPECT_TRUE(f.allWhole);
        EXPECT_GT(f.wholeRecords, 0u);
        EXPECT_FALSE(CaptureFormat::IsOpenHeader(f.header));
        EXPECT_EQ(f.header.frameTime, CaptureFormat::MeasuredFrameTime(f.header.startTime, f.header.endTime, f.wholeRecords));
        EXPECT_EQ(f.name.find("7777"), std::string::npos);
        std::string named;
        TimeSpanName::FormatUtc(pattern, f.header.startTime, f.header.endTime, named);
        const std::string startPart = named.substr(named.rfind('\\') + 1, std::string("capture 2026.01.01 00-00-00").size());
        EXPECT_EQ(f.name.rfind(startPart, 0), 0u) << "named after its start " << startPart;
        if (i > 0) {
            EXPECT_GE(f.header.startTime, files[i - 1].header.endTime) << "overlaps " << files[i - 1].name;
            breaks += f.header.startTime != files[i - 1].header.endTime;
        }
        totalRecords += f.wholeRecords;
    }
    EXPECT_LE(breaks, static_cast<size_t>(kKills)) << "a recorder's files follow each other without a gap";
    RecordProperty("files", static_cast<int>(files.size()));
    RecordProperty("recovered", static_cast<int>(recovered));
    RecordProperty("breaks", static_cast<int>(breaks));

    // list and export read every file and every record.
    const std::string logBefore = home.Read("log.txt");
    Result r = RunCommand("list", {});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<FileInfo> entries;
    Recordings::Fill(folder, entries);
    // The free space and the reserve, then one line per entry.
    ASSERT_EQ(static_cast<size_t>(std::count(r.out.begin(), r.out.end(), '\n')), entries.size() + 1) << r.out;
    size_t listed = 0;
    uint32_t exported = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        listed += entries[i].Files().size();
        r = RunCommand("export", {std::to_string(i + 1), "--out", out.Path()});
        ASSERT_EQ(r.code, 0) << r.err;
        exported += AviFrames(r.out.substr(0, r.out.size() - 1));
    }
    EXPECT_EQ(listed, files.size());
    EXPECT_EQ(exported, totalRecords);
    const std::string commandsLog = home.Read("log.txt").substr(logBefore.size());
    EXPECT_TRUE(LinesWith(commandsLog, "ASSERT").empty()) << commandsLog;
}

} // namespace
