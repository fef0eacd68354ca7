// The recording chain over the test-pattern camera, as the recorder builds it: the filters
// registered, the built-in settings mounted, files of up to 100 MB within 400 MB at 15 fps, in
// the camera format the test names.
#pragma once

#include "foundation/Config.h"
#include "graph/RecordingGraph.h"
#include "media/filters/PlatformFilters.h"
#include "recording/FileCapturer.h"
#include "recording/SampleGrabber.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

class TestCameraChainTest : public ::testing::Test {
protected:
    explicit TestCameraChainTest(std::string cameraFormat) : format(std::move(cameraFormat)) {}

    void SetUp() override
    {
        setenv("TAVREL_CAMERA", "test", 1);
        RegisterPlatformFilters();
        RegisterFileCapturer();
        RegisterSampleGrabber();
        ASSERT_TRUE(config.MountXml("SYS", Config::BuiltInDocument()));
        config.SetAttribute("USR/Application/Output", "maxFileSize", 100000);  // kB
        config.SetAttribute("USR/Application/Output", "maxTotalSize", 400000); // kB
        config.SetAttribute("USR/Encoder/Mpeg", "maxFps", 15);
        config.SetAttribute("USR/Application/Camera", "format", format);
    }
    void TearDown() override { unsetenv("TAVREL_CAMERA"); }

    // Builds the chain as the recorder does, runs it for runMs and takes it down; the capture
    // files land in folder (ending in a slash).
    static void Record(const std::string& folder, int runMs)
    {
        RecordingGraph graph;
        ASSERT_EQ(graph.Build("CAM", folder + "capture %04d.%02d.%02d %02d-%02d-%02d - %04d.%02d.%02d %02d-%02d-%02d.cpt"),
                  S_OK);
        ASSERT_EQ(graph.Run(), S_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(runMs));
        graph.Stop();
    }

    const std::string format;
    testing_support::LogCapture log;
    Config config{"", "USR"};
};
