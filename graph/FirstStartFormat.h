// The camera format, bit rate and frame-rate limit a recorder starts with while config.xml names
// no camera format: the largest picture up to "SYS/Application/Camera.firstLargest" (1920 x 1080)
// that comes at "SYS/Application/Camera.firstMinFps" (15) frames per second or more, one the
// capturer takes without conversion before one it does not, then the faster one; a bit rate that
// gives that picture size and rate a legible picture, and the camera's rate as the limit.
//
// Threads: the user-interface thread, while a movie's graph is built (ApplyFirstStartFormat), or
// any thread for the pure choice.
#pragma once

#include "media/framework/Interfaces.h"

#include <string>
#include <vector>

struct CameraCapability {
    int width = 0;
    int height = 0;
    int fps = 0;
    bool direct = false; // the capturer takes it without a converter
};

struct FirstStartLimits {
    int largestWidth = 1920;
    int largestHeight = 1080;
    int minFps = 15;
};

// The index of the chosen capability, or -1 when none fits inside the largest size.
int ChooseFirstStartFormat(const std::vector<CameraCapability>& capabilities, const FirstStartLimits& limits);

// kbit/s for a picture of width x height at fps: 3/4 bit a pixel, held to the bit rate's range.
int FirstStartBitrate(int width, int height, int fps);

// The limits from the built-in settings.
FirstStartLimits ReadFirstStartLimits();

// With no "USR/Application/Camera.format": chooses the camera's format, sets it on the capture
// pin and puts format, bit rate and frame-rate limit under kChosenMount (config.xml and the
// user's settings stay untouched; a bit rate or limit the user set still wins), with one log
// line when log is set. Nothing when a format is stored or the camera's formats cannot be read.
void ApplyFirstStartFormat(ICaptureGraphBuilder2* capture, IBaseFilter* camera, bool log);
