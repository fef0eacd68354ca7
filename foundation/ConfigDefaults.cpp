// The built-in settings document, mounted as "SYS" at start-up. The user's config.xml carries
// the same structure with the values the user chose.
#include "foundation/Config.h"
#include "foundation/Util.h"

#include <limits>
#include <string_view>

// The built-in name pattern of the capture files, relative to the program folder: twelve fields,
// the start and the end date and time of each file.
#define TAVREL_CAPTURE_PATTERN "Video\\capture %04d.%02d.%02d %02d-%02d-%02d - %04d.%02d.%02d %02d-%02d-%02d.cpt"

std::string Config::CapturePattern(const std::string& programFolder)
{
    return programFolder + Value("SYS/Application/Output", TAVREL_CAPTURE_PATTERN);
}

const char* Config::BuiltInDocument()
{
    return R"XML(<?xml version="1.0" encoding="utf-8"?>
<Config>
  <Application>
    <!-- Output: name pattern of the capture files, relative to the program folder. The twelve
         fields are the start date and time, then the end date and time, of each file.
         maxFileSize: size in kB at which a capture file is closed and the next one begun.
         maxTotalSize: storage budget in kB for all capture files; the oldest are deleted to stay
         inside it. 0 means no limit for either. A file may end a little above the limit, so keep
         the budget below the capacity of the drive.
         reserveMB: space in MB kept free on the drive (at least twice maxFileSize); when less is
         free before a file is begun, the oldest capture files are deleted, whatever the budget.
         syncSeconds: recorded video reaches the card at least this often, so a power cut loses
         no more than that; 0 leaves it to the buffer. -->
    <Output maxFileSize="16384" maxTotalSize="51200" reserveMB="256" syncSeconds="2">)XML" TAVREL_CAPTURE_PATTERN R"XML(</Output>
    <!-- OutputAVI: name pattern of exported AVI files, with the same twelve fields. -->
    <OutputAVI>capture %04d.%02d.%02d %02d-%02d-%02d - %04d.%02d.%02d %02d-%02d-%02d.avi</OutputAVI>
    <!-- Preview: show turns the live picture on while recording; period is the number of camera
         frames between two preview pictures. -->
    <Preview show="true" period="20"/>
    <!-- FastPlay: how many times faster than real time fast play runs (a whole number). -->
    <FastPlay speed="3"/>
    <!-- Backlight: lock keeps the device awake and the screen lit while recording or playing;
         devices lists the devices kept at full power meanwhile. -->
    <Backlight lock="true" devices="CAM1,BKL1"/>
    <!-- Camera: the picture format asked of the camera, "width x height @ frames per second".
         While config.xml names none, the recorder takes the camera's largest format up to
         firstLargest that gives at least firstMinFps frames per second, and a bit rate and
         frame-rate limit to suit it. -->
    <Camera format="320 x 240 @ 15" firstLargest="1920 x 1080" firstMinFps="15"/>
  </Application>
  <Encoder>
    <!-- Mpeg: the compressor. dct: AUTO (best), INT or FASTINT. idct: AUTO, SIMPLE, ARM (best)
         or SIMPLEARM. codec: MJPEG or H263. useHelperThread: compress and write on a thread of
         their own instead of the camera's. bitrate in kbit/s. maxFps: highest recorded rate. -->
    <Mpeg dct="AUTO" idct="ARM" codec="MJPEG" useHelperThread="true" bitrate="1024" maxFps="50"/>
    <!-- AllowedFormats: camera picture formats the recorder accepts. YV12 is quicker to compress
         than the packed 4:2:2 formats; UYVY is what most cameras give; RGB565 connects to nearly
         every camera. -->
    <AllowedFormats>
      <YV12>True</YV12>
      <UYVY>False</UYVY>
      <YVYU>False</YVYU>
      <YUY2>False</YUY2>
      <RGB565>True</RGB565>
      <RGB555>True</RGB555>
    </AllowedFormats>
  </Encoder>
</Config>
)XML";
}

const Config::Range* Config::RangeOf(const std::string& key)
{
    struct Entry {
        std::string_view key;
        Range range;
    };
    // A bit rate in kbit/s becomes bit/s in a signed int. The storage sizes are not held here:
    // they are read as 64-bit byte counts (recording/StorageLimits), where cards of 32 GB and
    // more fit.
    static constexpr Entry kRanges[] = {
        {"Application/Output.bufferSize", {std::numeric_limits<int>::min(), 65536}},
        {"Application/FastPlay.speed", {std::numeric_limits<int>::min(), 100}},
        {"Encoder/Mpeg.bitrate", {1, 65536}},
        {"Encoder/Mpeg.maxFps", {1, 1000}},
    };
    // The key without its mount point, with "/" between its parts: "USR\\Encoder//Mpeg.bitrate"
    // -> "Encoder/Mpeg.bitrate".
    std::string path;
    bool mountPassed = false;
    for (const std::string& part : Util::SplitString(key, "/\\", Util::kSkipEmpty)) {
        if (mountPassed) {
            path += (path.empty() ? "" : "/") + part;
        }
        mountPassed = true;
    }
    for (const Entry& entry : kRanges) {
        if (entry.key == path) {
            return &entry.range;
        }
    }
    return nullptr;
}
