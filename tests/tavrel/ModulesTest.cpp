// The real executable starts without Qt and FFmpeg, and loads them as modules when a command
// needs them: the screen for play, the video file decoder for record --source.
#include "support/CaptureFixture.h"
#include "support/PowerServiceScope.h"
#include "support/TempDir.h"
#include "platform/Files.h"
#include "RecorderProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::SpawnProgram;
using testing_support::SpawnTavrel;
using testing_support::WaitForExit;

TEST(ProgramModules, TheExecutableNeedsNeitherQtNorFfmpegToStart)
{
    testing_support::TempDir dir;
    // The dynamic loader lists the libraries the program starts with instead of running it.
    std::string trace = "LD_TRACE_LOADED_OBJECTS=1";
    char* envp[] = {trace.data(), nullptr};
    const pid_t pid = SpawnProgram({TAVREL_EXECUTABLE}, envp, dir.File("libraries.txt"));
    ASSERT_GT(pid, 0);
    ASSERT_EQ(WaitForExit(pid), 0);
    const std::string libraries = dir.Read("libraries.txt");
    ASSERT_NE(libraries.find("libstdc++"), std::string::npos) << libraries;
    for (const char* heavy : {"libQt6", "libavcodec", "libavformat", "libswscale"}) {
        EXPECT_EQ(libraries.find(heavy), std::string::npos) << heavy << " is loaded at start:\n" << libraries;
    }
}

TEST(ProgramModules, PlayAndRecordFromAFileLoadTheirModules)
{
    testing_support::PowerServiceScope power;
    testing_support::TempDir home;
    testing_support::TempDir out;
    platform::CreateDirectory(home.File("Video"));
    ASSERT_TRUE(testing_support::WriteOneSecondRecording(home.File("Video")));
    const auto run = [&](const std::vector<std::string>& args) {
        const pid_t pid = SpawnTavrel(home.Path(), args, home.File("output.txt"));
        return pid > 0 ? WaitForExit(pid) : -1;
    };

    // The screen module (the test runs on Qt's offscreen platform).
    ASSERT_EQ(run({"play", "1", "--seconds", "0.5"}), 0) << home.Read("output.txt");
    EXPECT_NE(home.Read("output.txt").find("no selection"), std::string::npos) << home.Read("output.txt");

    // The decoder module, on the recording exported as an AVI file.
    ASSERT_EQ(run({"export", "1", "--out", out.Path()}), 0) << home.Read("output.txt");
    std::vector<std::string> exported;
    ASSERT_TRUE(platform::FindFiles(out.File("*.avi"), exported));
    ASSERT_EQ(exported.size(), 1u);
    ASSERT_EQ(run({"record", "--source", out.File(exported[0])}), 0) << home.Read("output.txt");
    const std::string log = home.Read("log.txt");
    EXPECT_NE(log.find("End of video file '" + out.File(exported[0]) + "' after 10 frames"), std::string::npos)
        << log;
}

} // namespace
