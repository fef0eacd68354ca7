// The recording settings the user may leave out of config.xml, and where a first start keeps
// what it chose for them instead.
//
// Threads: reads from any thread (the settings tree is only read while a movie runs).
#pragma once

#include <string>

// What the capturer uses while neither config.xml nor a first start names a bit rate or
// frame-rate limit.
constexpr int kDefaultBitrateKbps = 128;
constexpr int kDefaultMaxFps = 10;

// Where a first start puts the camera format, bit rate and frame-rate limit it chose for what
// config.xml leaves out: a mount of its own, so the user's settings and config.xml stay as the
// user left them.
constexpr const char* kChosenMount = "CHOSEN";

// A recording setting by its key without mount point ("Encoder/Mpeg.bitrate"): the user's, else
// the first start's choice, else fallback.
int RecordingSetting(const std::string& key, int fallback);
std::string RecordingSetting(const std::string& key, const std::string& fallback);
