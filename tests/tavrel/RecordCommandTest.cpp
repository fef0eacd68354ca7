// tavrel record on the test-pattern camera: closed, named capture files with decodable frames.
#include "platform/Files.h"
#include "recording/CaptureFormat.h"
#include "support/PowerServiceScope.h"
#include "support/TempDir.h"
#include "support/media/FakeVideoDevices.h"
#include "tavrel/RecorderLock.h"
#include "CommandRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

class RecordCommandTest : public ::testing::Test {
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
    int Run(const std::vector<std::string>& args)
    {
        const testing_support::CommandResult result = testing_support::RunCommand("record", args);
        out = result.out;
        err = result.err;
        return result.code;
    }

    testing_support::PowerServiceScope power;
    testing_support::TempDir home;
    std::string out, err;
};

TEST_F(RecordCommandTest, RecordsTheCameraIntoClosedCaptureFiles)
{
    ASSERT_EQ(Run({"--seconds", "2"}), 0) << err;
    std::vector<std::string> names;
    ASSERT_TRUE(platform::FindFiles(home.File("Video/*.cpt"), names)) << "no capture file";
    uint32_t frames = 0;
    for (const std::string& name : names) {
        EXPECT_EQ(name.find("7777"), std::string::npos) << "left with its placeholder name: " << name;
        platform::File file(home.File("Video/" + name), platform::File::Mode::Read);
        CaptureFormat::Header header;
        ASSERT_EQ(CaptureFormat::ReadHeader(file, header), CaptureFormat::HeaderStatus::Ok);
        EXPECT_GT(header.endTime, header.startTime);
        EXPECT_GT(header.imageWidth, 0);
        CaptureFormat::RecordWalker walker(file, CaptureFormat::MaxPayload(header));
        CaptureFormat::Record record;
        uint64_t offset = CaptureFormat::kFirstRecordOffset;
        while (walker.Next(offset, record) == CaptureFormat::RecordStatus::Ok) {
            std::vector<uint8_t> payload;
            ASSERT_TRUE(walker.ReadPayload(record, payload));
            ASSERT_GE(payload.size(), 4u);
            EXPECT_EQ(payload[0], 0xFF); // a JPEG image starts with its SOI marker
            EXPECT_EQ(payload[1], 0xD8);
            ++frames;
            offset = record.next();
        }
        EXPECT_EQ(offset, walker.FileSize()) << "every record whole";
    }
    // Two seconds of a 15 fps camera paced to 10 fps, with room for start-up on a busy machine.
    EXPECT_GE(frames, 5u);
    const std::string log = home.Read("log.txt");
    EXPECT_NE(log.find("+++ Connecting source to output through grabber"), std::string::npos);
    // No step of building, running or stopping failed (a missing config.xml and camera are expected).
    EXPECT_EQ(log.find("SUCCEEDED( __hares"), std::string::npos) << log;
}

// The settings page writes a budget and no per-file limit: the recorder still keeps the Video
// folder within that budget, deleting the oldest files as it goes.
TEST_F(RecordCommandTest, ABudgetWithoutAFileSizeIsKept)
{
    constexpr uint64_t kBudget = 3 * 1024 * 1024;
    home.Write("config.xml", "<Config><Application><Output maxTotalSize=\"3072\"/><Camera format=\"640 x 480 @ 30\"/>"
                             "</Application><Encoder><Mpeg bitrate=\"16384\" maxFps=\"30\"/></Encoder></Config>");
    ASSERT_EQ(Run({"--seconds", "8"}), 0) << err;
    std::vector<std::string> names;
    ASSERT_TRUE(platform::FindFiles(home.File("Video/*.cpt"), names));
    uint64_t total = 0;
    for (const std::string& name : names) {
        total += std::filesystem::file_size(home.File("Video/" + name));
    }
    const std::string log = home.Read("log.txt");
    EXPECT_NE(log.find("Storage maximum size: 3072kb (1024kb per file, from the budget)"), std::string::npos) << log;
    EXPECT_NE(log.find("   Removing file: '"), std::string::npos) << "more than the budget was recorded: " << total;
    EXPECT_LE(total, kBudget);
    EXPECT_GE(names.size(), 2u);
}

// A driver who sends the log for help must find the real failure in it: a normal recording and
// its playback, with and without config.xml, write no ERROR or ASSERT line.
TEST_F(RecordCommandTest, ANormalRecordingAndPlaybackLogNoFailure)
{
    for (const char* config : {"", "<Config><Application><Camera format=\"320 x 240 @ 30\"/></Application></Config>"}) {
        SCOPED_TRACE(*config ? "with config.xml" : "without config.xml");
        testing_support::TempDir program;
        setenv("TAVREL_HOME", program.Path().c_str(), 1);
        if (*config) {
            program.Write("config.xml", config);
        }
        ASSERT_EQ(Run({"--seconds", "2"}), 0) << err;
        const testing_support::CommandResult played = testing_support::RunCommand("play", {"1", "--seconds", "1"});
        EXPECT_EQ(played.code, 0) << played.err;
        std::istringstream log(program.Read("log.txt"));
        std::string line;
        int lines = 0;
        while (std::getline(log, line)) {
            ++lines;
            // "hh:mm:ss ERROR ..." and "hh:mm:ss ASSERT ..."
            EXPECT_FALSE(line.size() > 9 && (line.compare(9, 6, "ERROR ") == 0 || line.compare(9, 7, "ASSERT ") == 0))
                << line;
        }
        EXPECT_GT(lines, 20) << "the recording and the playback both logged";
        EXPECT_NE(program.Read("log.txt").find("+++ Playback closed"), std::string::npos);
    }
    setenv("TAVREL_HOME", home.Path().c_str(), 1);
}

// Closing the terminal (SIGHUP) ends the recording like Ctrl+C: the last file is closed and named.
TEST_F(RecordCommandTest, HangUpClosesAndNamesTheLastFile)
{
    int code = -1;
    std::thread recorder([&] { code = Run({"--seconds", "60"}); });
    // The signal handlers are in place once the first capture file is open.
    bool open = false;
    for (int i = 0; i < 600 && !open; ++i) {
        std::vector<std::string> names;
        open = platform::FindFiles(home.File("Video/*7777*.cpt"), names);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(open) << "recording never started";
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ::kill(::getpid(), SIGHUP);
    recorder.join();
    EXPECT_EQ(code, 0) << err;
    std::vector<std::string> names;
    ASSERT_TRUE(platform::FindFiles(home.File("Video/*.cpt"), names));
    for (const std::string& name : names) {
        EXPECT_EQ(name.find("7777"), std::string::npos) << "left with its placeholder name: " << name;
    }
    // The first line says how much room the card has and what is kept free.
    EXPECT_NE(out.find(" free of "), std::string::npos) << out;
    EXPECT_NE(out.find(", reserve 256.0 MB"), std::string::npos) << out;
    EXPECT_LT(out.find("reserve"), out.find('\n'));
}

// One recorder per program folder: a second one says which process holds it, exits 1 and
// leaves the first one's log and files alone.
TEST_F(RecordCommandTest, ASecondRecorderIsRefused)
{
    home.Write("log.txt", "the first recorder's log\n");
    RecorderLock first(home.Path(), "application");
    ASSERT_TRUE(first.IsHeld());
    EXPECT_EQ(Run({"--seconds", "1"}), 1);
    EXPECT_EQ(err, "tavrel record: another recorder is running in " + home.Path() + " (process " +
                       std::to_string(getpid()) + ", tavrel application); only one may record into a program folder\n");
    EXPECT_EQ(home.Read("log.txt"), "the first recorder's log\n");
    EXPECT_EQ(home.List(), (std::vector<std::string>{"log.txt", "recorder.lock"}));
}

TEST_F(RecordCommandTest, BadArgumentsAreRefused)
{
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {{"--seconds", "0"}, 2, "--seconds"},
        {{"--seconds", "x"}, 2, "--seconds"},
        {{"--source", "clip.mp4"}, 2, "--source"},
        {{"--source", "/nonexistent/clip.avi"}, 1, "no such file"},
        {{"--loud"}, 2, "unknown argument"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.args), c.code) << c.message;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

// A camera unplugged while recording is waited for: its last file is closed and named, and once it
// is back recording goes on in a new file. A camera that is not there is never replaced by the
// test pattern.
TEST_F(RecordCommandTest, AMissingOrLostCameraIsWaitedForAndNeverReplacedByTheTestPattern)
{
    unsetenv("TAVREL_CAMERA");
    testing_support::FakeVideoDevices devices;
    ASSERT_EQ(Run({"--seconds", "2"}), 1) << err;
    EXPECT_NE(err.find("no camera can be used now; trying again every 3 s"), std::string::npos) << err;
    std::vector<std::string> names;
    EXPECT_FALSE(platform::FindFiles(home.File("Video/*.cpt"), names)) << "something was recorded without a camera";

    testing_support::FakeCamera webcam;
    webcam.card = "YUYV webcam";
    webcam.formats = {{V4L2_PIX_FMT_YUYV, {{176, 144, {{1, 30}}}}}};
    webcam.unplugAfterFrames = 40;
    devices.Add("/dev/video0", webcam);
    std::thread plug([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        devices.Replug("/dev/video0");
    });
    const int code = Run({"--seconds", "7"});
    plug.join();
    EXPECT_EQ(code, 0) << err;
    EXPECT_NE(err.find("the camera was lost; waiting for it to come back"), std::string::npos) << err;
    EXPECT_NE(err.find("recording the camera again"), std::string::npos) << err;
    ASSERT_TRUE(platform::FindFiles(home.File("Video/*.cpt"), names)) << "nothing recorded after the camera came back";
    for (const std::string& name : names) {
        EXPECT_EQ(name.find("7777"), std::string::npos) << name;
    }
    const std::vector<uint8_t> log = testing_support::ReadBytes(home.File("log.txt"));
    EXPECT_EQ(std::string(log.begin(), log.end()).find("test-pattern camera"), std::string::npos);
}

} // namespace
