// AVI export: header bytes, frame selection by span across files with gaps, timing, progress,
// files that end the export, damaged input, and a check that ffprobe reads the result.
#include "platform/Files.h"
#include "platform/Power.h"
#include "foundation/Config.h"
#include "playback/VideoConverter.h"
#include "recording/CaptureRecovery.h"
#include "support/CaptureFixture.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/PowerServiceScope.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using testing_support::CaptureSpec;
using testing_support::ManualClock;
using testing_support::PatternFrames;
using testing_support::WriteCaptureFile;

// One tick is 100 ns, so ten million ticks make a second; t0 + 15 * kSecond lies fifteen seconds
// after t0.
constexpr uint64_t kSecond = 10000000; // file time units

// Reads the whole file into memory as bytes. A file that cannot be opened yields an empty vector,
// so the later U32 and Tag checks fail instead of the read.
std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    // Assembles a little-endian 32-bit value. at() throws on a short file, so a truncated AVI
    // fails the test rather than reading past the buffer. The top byte is cast before shifting so
    // a byte of 128 or more does not shift into the sign bit of an int.
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}
// Little-endian 16-bit value, used for the planes and bit-count fields of the stream format.
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8); }
// The four bytes at the offset as a string, for comparing chunk and list tags such as "RIFF" or
// "00db".
std::string Tag(const std::vector<uint8_t>& b, size_t at) { return std::string(b.begin() + at, b.begin() + at + 4); }

// Collects what the progress callback sees, one entry per call, in call order.
struct ProgressLog {
    std::vector<float> fractions;
    std::vector<bool> awake; // the time-outs were at zero during the call
};

// Matches the callback ConvertVideos takes; the context pointer must be the fixture's ProgressLog.
void RecordProgress(void* context, float fraction)
{
    auto* log = static_cast<ProgressLog*>(context);
    log->fractions.push_back(fraction);
    // A battery idle timeout of zero during the call means the export is holding the device awake
    // while it reports.
    log->awake.push_back(platform::GetIdleTimeout(platform::IdleTimeout::BatteryIdle) == 0);
}

class VideoConverterTest : public ::testing::Test {
protected:
    void SetUp() override { Configure(""); }
    // Rebuilds the settings with the given text inside the Application element, so a case can set
    // Preview period and then export. The old Config is destroyed before the new one is built.
    void Configure(const std::string& application)
    {
        config.reset();
        config = std::make_unique<Config>("", "USR");
        config->MountXml("USR", "<Settings><Application>" + application + "</Application></Settings>");
        config->MountXml("SYS", Config::BuiltInDocument());
    }
    // Writes a capture file into the video folder. EXPECT rather than ASSERT lets the caller still
    // receive the path.
    std::string Capture(const std::string& name, const CaptureSpec& spec, const std::vector<std::vector<uint8_t>>& frames)
    {
        const std::string path = video.File(name);
        EXPECT_TRUE(WriteCaptureFile(path, spec, frames));
        return path;
    }
    // Start and end are seconds from the first file's start. 0 and 0 export the whole recording.
    // Output always goes to the out folder, and every report lands in progress.
    ConvertOutcome Export(const std::string& source, double start = 0, double end = 0)
    {
        return ConvertVideos(source, out.Path(), RecordProgress, &progress, start, end);
    }

    testing_support::PowerServiceScope power;
    testing_support::LogCapture log;
    testing_support::TempDir video;
    testing_support::TempDir out;
    std::unique_ptr<Config> config;
    ProgressLog progress;
    // The local start time that output names show as the recording's first second.
    const uint64_t t0 = ManualClock::Local(2026, 1, 31, 10, 0, 0);
};

TEST_F(VideoConverterTest, HeaderLayoutAndChunksOfTwoFrames)
{
    CaptureSpec spec{CaptureFormat::Codec::MJpeg, 320, 240, 500000, t0, t0 + kSecond};
    std::vector<std::vector<uint8_t>> frames = {testing_support::PatternFrame(1000, 0),
                                                testing_support::PatternFrame(2000, 1)};
    const ConvertOutcome outcome = Export(Capture("a.cpt", spec, frames));
    ASSERT_TRUE(outcome.complete) << outcome.error;
    EXPECT_EQ(out.File("capture 2026.01.31 10-00-00 - 2026.01.31 10-00-01.avi"), outcome.outputPath);

    const std::vector<uint8_t> avi = ReadAll(outcome.outputPath);
    // 240 bytes come before the first chunk; then (8 + 1000) + (8 + 2000) bytes of chunks give
    // 3256.
    ASSERT_EQ(3256u, avi.size());
    EXPECT_EQ("RIFF", Tag(avi, 0));
    EXPECT_EQ(3248u, U32(avi, 4)); // 3020 + 228
    EXPECT_EQ("AVI ", Tag(avi, 8));
    EXPECT_EQ("LIST", Tag(avi, 12));
    // The hdrl list runs from offset 20 up to the movi list at 228: 228 - 20 = 208.
    EXPECT_EQ(208u, U32(avi, 16));
    EXPECT_EQ("hdrl", Tag(avi, 20));
    EXPECT_EQ("avih", Tag(avi, 24));
    EXPECT_EQ(56u, U32(avi, 28));
    EXPECT_EQ(500000u, U32(avi, 32)); // 1 s over 2 frames
    EXPECT_EQ(1500u, U32(avi, 36));   // average frame size
    EXPECT_EQ(0x00010000u, U32(avi, 44));
    // Total frames sits at 48; the stream count follows at 56.
    EXPECT_EQ(2u, U32(avi, 48));
    EXPECT_EQ(1u, U32(avi, 56));
    EXPECT_EQ(320u, U32(avi, 64));
    EXPECT_EQ(240u, U32(avi, 68));
    EXPECT_EQ("LIST", Tag(avi, 88));
    EXPECT_EQ(132u, U32(avi, 92));
    EXPECT_EQ("strh", Tag(avi, 100));
    EXPECT_EQ(48u, U32(avi, 104));
    EXPECT_EQ("vids", Tag(avi, 108));
    EXPECT_EQ("MJPG", Tag(avi, 112));
    // Scale 500000 over rate 1000000 gives the stream two frames per second, matching the 500000
    // microseconds per frame in the main header.
    EXPECT_EQ(500000u, U32(avi, 128));
    EXPECT_EQ(1000000u, U32(avi, 132));
    EXPECT_EQ(2u, U32(avi, 140));
    EXPECT_EQ("strf", Tag(avi, 156));
    EXPECT_EQ(40u, U32(avi, 164));
    EXPECT_EQ(320u, U32(avi, 168));
    EXPECT_EQ(240u, U32(avi, 172));
    EXPECT_EQ(1u, U16(avi, 176));
    EXPECT_EQ(24u, U16(avi, 178));
    EXPECT_EQ("MJPG", Tag(avi, 180));
    // The image size field holds width x height x 3 bytes: 230400 for 320 x 240.
    EXPECT_EQ(320u * 240 * 3, U32(avi, 184));
    EXPECT_EQ("odml", Tag(avi, 212));
    EXPECT_EQ("dmlh", Tag(avi, 216));
    // The odml header repeats the total frame count.
    EXPECT_EQ(2u, U32(avi, 224));
    EXPECT_EQ("LIST", Tag(avi, 228));
    EXPECT_EQ(3020u, U32(avi, 232)); // 4 + 1008 + 2008
    EXPECT_EQ("movi", Tag(avi, 236));
    EXPECT_EQ("00db", Tag(avi, 240));
    EXPECT_EQ(1000u, U32(avi, 244));
    // Frame data starts right after the 8-byte chunk header at 240: 248 for the first frame, 1256
    // for the second.
    EXPECT_TRUE(std::equal(frames[0].begin(), frames[0].end(), avi.begin() + 248));
    EXPECT_EQ("00db", Tag(avi, 1248));
    EXPECT_EQ(2000u, U32(avi, 1252));
    EXPECT_TRUE(std::equal(frames[1].begin(), frames[1].end(), avi.begin() + 1256));
}

TEST_F(VideoConverterTest, WholeRecordingTimingAndCodec)
{
    struct Case {
        CaptureFormat::Codec codec;
        const char* fourCC;
    };
    for (const Case& c : {Case{CaptureFormat::Codec::MJpeg, "MJPG"}, Case{CaptureFormat::Codec::H263, "H263"}}) {
        testing_support::TempDir folder;
        const std::string path = folder.File("x.cpt");
        // The nominal 33333 microseconds per frame is not what the AVI gets. 100 frames over the 4
        // s between start and end gives 40000, that is 25 fps.
        ASSERT_TRUE(WriteCaptureFile(path, {c.codec, 64, 48, 33333, t0, t0 + 4 * kSecond}, PatternFrames(100, 16)));
        const ConvertOutcome outcome = Export(path);
        ASSERT_TRUE(outcome.complete);
        const std::vector<uint8_t> avi = ReadAll(outcome.outputPath);
        // The codec is only streamed into the message so a failure shows which case it was.
        EXPECT_EQ(40000u, U32(avi, 32)) << c.fourCC;
        EXPECT_EQ(40000u, U32(avi, 128));
        EXPECT_EQ(1000000u, U32(avi, 132));
        EXPECT_EQ(100u, U32(avi, 140));
        EXPECT_EQ(c.fourCC, Tag(avi, 112));
        EXPECT_EQ(c.fourCC, Tag(avi, 180));
        // Both cases produce the same output name because their times match, so the first file is
        // removed before the second export.
        platform::DeleteFile(outcome.outputPath);
    }
    // One log line per case: 100 frames of 16 bytes are 1600 bytes.
    EXPECT_EQ(2u, log.Count("    Video has 1600 bytes in 100 frames, 25.0fps"));
    EXPECT_EQ(2u, log.Count("+++ Converting 1 files..."));
}

// File a covers 0..15 s, file b 75..90 s: a one-minute gap between them.
TEST_F(VideoConverterTest, SpansSelectFramesAcrossFilesWithAGap)
{
    // 375 frames over 15 s: each frame lasts 0.04 s.
    const std::string a = Capture("a.cpt", {CaptureFormat::Codec::MJpeg, 64, 48, 40000, t0, t0 + 15 * kSecond},
                                  PatternFrames(375, 8));
    const std::string b =
        Capture("b.cpt", {CaptureFormat::Codec::MJpeg, 64, 48, 40000, t0 + 75 * kSecond, t0 + 90 * kSecond},
                PatternFrames(375, 12));
    struct Case {
        double start, end;
        uint32_t frames;   // a's frames end at (k + 1) x 0.04 s
        uint32_t bytes;
        const char* name;
    };
    // From 10 to 20 s: a's frames ending at 10.00 through 15.00 are numbers 250 to 375, which is
    // 126 frames; b has none before 20. From 10 to 80 s add b's frames ending at 75.04 through
    // 80.00, which is 125 frames. From 80 to 85 s: b's frames ending at 80.00 through 85.00 are
    // 126. A frame that ends exactly at the span's start is included.
    const Case cases[] = {
        {10, 20, 126, 126 * 8, "capture 2026.01.31 10-00-10 - 2026.01.31 10-00-20.avi"},
        {10, 80, 126 + 125, 126 * 8 + 125 * 12, "capture 2026.01.31 10-00-10 - 2026.01.31 10-01-20.avi"},
        {80, 85, 126, 126 * 12, "capture 2026.01.31 10-01-20 - 2026.01.31 10-01-25.avi"},
    };
    for (const Case& c : cases) {
        // Several source files are passed as one string separated by tabs.
        const ConvertOutcome outcome = Export(a + "\t" + b, c.start, c.end);
        ASSERT_TRUE(outcome.complete) << c.start;
        EXPECT_EQ(out.File(c.name), outcome.outputPath);
        const std::vector<uint8_t> avi = ReadAll(outcome.outputPath);
        EXPECT_EQ(c.frames, U32(avi, 48)) << c.start << ".." << c.end;
        // The pace is the span's length over its frames, gap included. 70 s over 251 frames gives
        // 278884 microseconds.
        EXPECT_EQ(static_cast<uint32_t>((c.end - c.start) / c.frames * 1000000), U32(avi, 32));
        // The field at 36 is the average chunk payload: total bytes over frames.
        EXPECT_EQ(c.bytes / c.frames, U32(avi, 36));
        EXPECT_EQ(avi.size() - 8, U32(avi, 4));
        // 240 header bytes, then an 8-byte chunk header per frame, then the payloads.
        EXPECT_EQ(240 + c.frames * 8 + c.bytes, avi.size());
    }
}

TEST_F(VideoConverterTest, ProgressComesEveryIntervalFramesThenOnceAtTheEnd)
{
    const std::string path =
        Capture("a.cpt", {CaptureFormat::Codec::MJpeg, 64, 48, 40000, t0, t0 + kSecond * 2}, PatternFrames(45, 8));
    struct Case {
        const char* period;
        std::vector<float> expected;
    };
    std::vector<float> everyFrame;
    for (int i = 1; i <= 45; ++i) {
        // With period 0 every one of the 45 frames reports: 1/45, 2/45, up to 45/45.
        everyFrame.push_back(i / 45.0f);
    }
    // The closing report of 1.0 comes even after 45/45, so this list has 46 entries.
    everyFrame.push_back(1.0f);
    // 45 frames with period 20: reports after frames 1, 21 and 41, then 1.0. A period of 50 is
    // held to 20. Period 7 reports after frames 1, 8, and so on to 43.
    const Case cases[] = {
        {"", {1 / 45.0f, 21 / 45.0f, 41 / 45.0f, 1.0f}},       // default 20
        {"<Preview period=\"50\"/>", {1 / 45.0f, 21 / 45.0f, 41 / 45.0f, 1.0f}}, // never above 20
        {"<Preview period=\"7\"/>", {1 / 45.0f, 8 / 45.0f, 15 / 45.0f, 22 / 45.0f, 29 / 45.0f, 36 / 45.0f, 43 / 45.0f, 1.0f}},
        {"<Preview period=\"0\"/>", everyFrame}, // at least every frame
    };
    for (const Case& c : cases) {
        Configure(c.period);
        // Cleared per case so each comparison sees only this export's reports.
        progress = {};
        // The reset count before the export, so the check measures only the resets this export
        // caused.
        const uint64_t nudges = platform::IdleTimerResetCount();
        ASSERT_TRUE(Export(path).complete);
        EXPECT_EQ(c.expected, progress.fractions) << c.period;
        // Every report but the final one also keeps the device awake.
        EXPECT_EQ(nudges + c.expected.size() - 1, platform::IdleTimerResetCount());
        // The keep-awake state holds for every call and is gone afterwards.
        EXPECT_EQ(std::vector<bool>(c.expected.size(), true), progress.awake);
        // The idle timeout is back at 120 once the export returns.
        EXPECT_EQ(120u, platform::GetIdleTimeout(platform::IdleTimeout::BatteryIdle));
    }
}

TEST_F(VideoConverterTest, SecondFileOfAnotherSizeOrCodecEndsTheExportWithoutAFile)
{
    const CaptureSpec first{CaptureFormat::Codec::MJpeg, 64, 48, 40000, t0, t0 + kSecond};
    const std::string a = Capture("a.cpt", first, PatternFrames(25, 8));
    CaptureSpec wider = first, taller = first, h263 = first;
    wider.width = 80;
    taller.height = 64;
    h263.codec = CaptureFormat::Codec::H263;
    for (const CaptureSpec& other : {wider, taller, h263}) {
        CaptureSpec spec = other;
        // b directly follows a, so only its size or codec differs from a continuous recording.
        spec.startTime = t0 + kSecond;
        spec.endTime = t0 + 2 * kSecond;
        // Each case rewrites the same b.cpt, so the log path below is the same in all three.
        const std::string b = Capture("b.cpt", spec, PatternFrames(25, 8));
        progress = {};
        const ConvertOutcome outcome = Export(a + "\t" + b);
        EXPECT_FALSE(outcome.complete);
        EXPECT_TRUE(outcome.outputPath.empty());
        // No partial AVI is left behind, and not a single progress report was made.
        EXPECT_TRUE(out.List().empty());
        EXPECT_TRUE(progress.fractions.empty());
    }
    // One report per case, three in all.
    EXPECT_EQ(3u, log.Count("ASSERT Video files images sizes dosn't match: '" + a + "' vs '" + video.File("b.cpt") +
                            "'. Condition: fileIdx == 0 || ( cptHeader.imageWidth == imageWidth && "
                            "cptHeader.imageHeight == imageHeight && useH263 == _useH263 )"));
    EXPECT_EQ(120u, platform::GetIdleTimeout(platform::IdleTimeout::BatteryIdle)) << "keep-awake released";
}

TEST_F(VideoConverterTest, NothingToExportCreatesNoFile)
{
    // The log text for spans rejected as not being times.
    const std::string kNoTime =
        "ASSERT Assert failed. Condition: isfinite( start ) && isfinite( end ) && ( start >= end || start >= 0 )";
    const std::string path =
        Capture("a.cpt", {CaptureFormat::Codec::MJpeg, 64, 48, 40000, t0, t0 + 4 * kSecond}, PatternFrames(100, 8));
    // Long enough for a header, but it does not carry the capture tag.
    video.Write("foreign.cpt", "RIFFxxxxAVI LISTxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
    // Holds only the tag, too short to read a header from.
    video.Write("short.cpt", "VEMJ");
    struct Case {
        std::string source;
        double start, end;
        std::string report;
    };
    const Case cases[] = {
        {path, 100, 200, "ASSERT Assert failed. Condition: !filesList.empty() && totalFramesSize && totalFramesCount"},
        {path, 5, 1e300, "ASSERT Assert failed. Condition: !filesList.empty() && totalFramesSize && totalFramesCount"},
        // Seconds that are no time: refused before anything is read.
        {path, std::nan(""), 2, kNoTime},
        {path, 0, HUGE_VAL, kNoTime},
        {path, -1, 2, kNoTime},
        {"", 0, 0, "ASSERT Assert failed. Condition: !source.empty() && !outputFolder.empty() && callback"},
        {video.File("missing.cpt"), 0, 0, "ASSERT Error opening file for reading: '" + video.File("missing.cpt") + "'. Condition: infile"},
        {video.File("short.cpt"), 0, 0, "ASSERT Error reading file '" + video.File("short.cpt") +
                                             "' header. Condition: fread( &cptHeader, sizeof cptHeader, 1, infile ) == 1"},
        {video.File("foreign.cpt"), 0, 0, "ASSERT Incorrect file header: '" + video.File("foreign.cpt") +
                                              "'. Condition: _useH263 || memcmp( cptHeader.header, \"VEMJ\", 4 ) == 0"},
    };
    for (const Case& c : cases) {
        progress = {};
        const ConvertOutcome outcome = Export(c.source, c.start, c.end);
        EXPECT_FALSE(outcome.complete);
        EXPECT_FALSE(outcome.error.empty());
        EXPECT_TRUE(log.Contains(c.report)) << c.report;
        EXPECT_TRUE(out.List().empty()) << c.report;
        EXPECT_TRUE(progress.fractions.empty());
    }
    EXPECT_EQ(120u, platform::GetIdleTimeout(platform::IdleTimeout::BatteryIdle));
}

TEST_F(VideoConverterTest, OutputFolderWithOrWithoutSeparatorAndAFolderThatCannotBeWritten)
{
    const std::string path =
        Capture("a.cpt", {CaptureFormat::Codec::MJpeg, 64, 48, 40000, t0, t0 + kSecond}, PatternFrames(25, 8));
    std::string folder = out.Path();
    // Drops the last character so the first call passes the folder without its trailing separator.
    folder.pop_back();
    const ConvertOutcome plain = ConvertVideos(path, folder, RecordProgress, &progress, 0, 0);
    const ConvertOutcome slash = ConvertVideos(path, folder + "/", RecordProgress, &progress, 0, 0);
    const ConvertOutcome backslash = ConvertVideos(path, folder + "\\", RecordProgress, &progress, 0, 0);
    EXPECT_EQ(plain.outputPath, slash.outputPath);
    EXPECT_EQ(platform::NativePath(plain.outputPath), platform::NativePath(backslash.outputPath));
    // All three calls name the same file, so the folder holds just one.
    EXPECT_EQ(1u, out.List().size());

    const std::string missing = out.File("no/such/folder");
    const ConvertOutcome refused = ConvertVideos(path, missing, RecordProgress, &progress, 0, 0);
    EXPECT_FALSE(refused.complete);
    EXPECT_TRUE(refused.outputPath.empty());
    // The log shows the output name under the missing folder, so the name is built before the open
    // fails.
    EXPECT_TRUE(log.Contains("ASSERT Error opening file for writing: '" + missing + "/capture"));
}

// A file left open by a power loss ends in half a record; a damaged size field ends a file early.
// The header always describes exactly the chunks that follow it.
TEST_F(VideoConverterTest, DamagedFilesExportTheirWholeRecordsWithAMatchingHeader)
{
    const std::string cut =
        Capture("cut.cpt", {CaptureFormat::Codec::MJpeg, 64, 48, 40000, t0, t0 + kSecond}, PatternFrames(25, 16));
    {
        platform::File file(cut, platform::File::Mode::ReadWrite);
        // Cuts 10 bytes off the end, leaving 24 whole records and one partial. The scope closes
        // the file before the export reads it.
        ASSERT_TRUE(::ftruncate(file.Descriptor(), file.Size() - 10) == 0);
    }
    const std::string bad =
        Capture("bad.cpt", {CaptureFormat::Codec::MJpeg, 64, 48, 40000, t0 + kSecond, t0 + 2 * kSecond}, PatternFrames(25, 16));
    {
        // Record 10's size field claims more than a picture can hold.
        platform::File file(bad, platform::File::Mode::ReadWrite);
        // 64 x 48 x 4 + 4 = 12292, just over the largest frame allowed.
        const uint32_t huge = 64 * 48 * 4 + 4;
        // Each record is a 4-byte size, 16 bytes of data and a trailing 4-byte size: 24 bytes
        // after a 32-byte header. Record 10 starts at 32 + 240 = 272 = 0x110.
        ASSERT_TRUE(file.WriteAt(&huge, 4, 32 + 10 * 24));
    }
    const ConvertOutcome outcome = Export(cut + "\t" + bad);
    ASSERT_TRUE(outcome.complete) << outcome.error;
    const std::vector<uint8_t> avi = ReadAll(outcome.outputPath);
    // 24 whole records from the cut file plus the 10 records before the damaged one.
    EXPECT_EQ(24u + 10u, U32(avi, 48));
    EXPECT_EQ(24u + 10u, outcome.frames);
    EXPECT_EQ(avi.size() - 8, U32(avi, 4));
    // The movi list size counts everything after its own size field at 232, hence size - 236.
    EXPECT_EQ(avi.size() - 236, U32(avi, 232));
    EXPECT_TRUE(log.Contains("ASSERT Wrong frame size: 12292 bytes at 0x00000110. Condition: frameSize <= imageWidth * "
                             "imageHeight * 4"));
    // Only the cut file's partial record fails this read, and the check shows it fails once.
    EXPECT_EQ(1u, log.Count("ASSERT Assert failed. Condition: fread(&frameData[0], frameSize, 1, infile) == 1 && "
                            "fseek(infile, sizeof size_t, SEEK_CUR) == 0"));
}

// A recorder may still be writing the last file of a recording while it is exported, or a file
// may be cut meanwhile: the output holds the frames counted at most, and its header always
// describes the chunks that are really there.
TEST_F(VideoConverterTest, FilesThatChangeBetweenThePassesKeepTheHeaderTrue)
{
    const CaptureSpec first{CaptureFormat::Codec::MJpeg, 64, 48, 40000, t0, t0 + kSecond};
    CaptureSpec second = first;
    second.startTime = t0 + kSecond;
    second.endTime = t0 + 2 * kSecond;
    struct Change {
        // Changes b once, at the first report, so the first pass counts 25 frames in b and the
        // writing pass finds a different file.
        std::function<void()> during; // run at the first progress report
        bool done = false;
    };
    // A lambda without captures converts to the plain function pointer ConvertVideos takes; state
    // travels through the context.
    auto onProgress = [](void* context, float) {
        auto* change = static_cast<Change*>(context);
        if (!change->done) {
            change->done = true;
            change->during();
        }
    };
    struct Case {
        uint32_t framesLater; // frames of the second file once the writing pass reaches it
        uint32_t expected;
        bool complete;
    };
    // When b grows to 40 frames, only the 50 frames counted are written and the export completes.
    // When b shrinks to 5, 25 + 5 = 30 frames are written, the header is rewritten to say 30, and
    // the export reports incomplete.
    for (const Case& c : {Case{40, 50, true}, Case{5, 30, false}}) {
        const std::string a = Capture("a.cpt", first, PatternFrames(25, 8));
        const std::string b = Capture("b.cpt", second, PatternFrames(25, 8));
        Change change;
        // Captures the loop's Case by reference; the lambda only runs inside this iteration's
        // export.
        change.during = [&] { WriteCaptureFile(b, second, PatternFrames(c.framesLater, 8)); };
        const ConvertOutcome outcome = ConvertVideos(a + "\t" + b, out.Path(), onProgress, &change, 0, 0);
        EXPECT_EQ(c.complete, outcome.complete) << c.framesLater;
        EXPECT_EQ(c.expected, outcome.frames);
        const std::vector<uint8_t> avi = ReadAll(outcome.outputPath);
        EXPECT_EQ(c.expected, U32(avi, 48));
        EXPECT_EQ(c.expected, U32(avi, 140));
        EXPECT_EQ(c.expected, U32(avi, 224));
        EXPECT_EQ(avi.size() - 8, U32(avi, 4));
        EXPECT_EQ(avi.size() - 236, U32(avi, 232));
        // Each chunk is an 8-byte header plus 8 bytes of data.
        EXPECT_EQ(240u + c.expected * 16, avi.size());
    }
    // Logged by the shrinking case.
    EXPECT_TRUE(log.Contains("!!! Wrote 30 of 50 frames, header corrected"));
}

// A disk that fills up during the export, made here with a file size limit.
TEST_F(VideoConverterTest, AnOutputThatCannotBeWrittenEndsTheExportWithAReport)
{
    const std::string path =
        Capture("a.cpt", {CaptureFormat::Codec::MJpeg, 64, 48, 40000, t0, t0 + kSecond}, PatternFrames(25, 400));
    struct rlimit saved;
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &saved));
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
    // process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Each chunk here is 8 + 400 bytes. 240 + 9 x 408 = 3912 fits, while a tenth chunk would reach
    // 4320.
    small.rlim_cur = 4000; // bytes: the header and a few chunks
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
    const ConvertOutcome outcome = Export(path);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(outcome.complete);
    EXPECT_NE(std::string::npos, outcome.error.find("writing")) << outcome.error;
    EXPECT_EQ(1u, log.Count("ASSERT Failed to write file: '" + outcome.outputPath + "'"));
    EXPECT_FALSE(log.Contains("Conversion complete"));
    // The closing 1.0 report never comes when writing fails.
    EXPECT_TRUE(progress.fractions.empty() || progress.fractions.back() < 1.0f);
    EXPECT_EQ(120u, platform::GetIdleTimeout(platform::IdleTimeout::BatteryIdle)) << "keep-awake released";
    // What is on the disk is whole chunks under a header that counts them.
    const std::vector<uint8_t> avi = ReadAll(outcome.outputPath);
    ASSERT_GE(avi.size(), 240u);
    EXPECT_EQ(avi.size() - 8, U32(avi, 4));
    // The header is rewritten to count the 9 whole chunks that were written.
    EXPECT_EQ(9u, U32(avi, 48)) << "the frames that fitted under the limit stay";
    EXPECT_EQ(240u + 9 * 408, avi.size());
}

// A span reaching past the recording covers the recording: the AVI keeps the recorded pace
// and its name the recording's end, whatever the span's end was.
TEST_F(VideoConverterTest, ASpanPastTheEndIsClampedToTheRecording)
{
    // 20 frames over 2 s: frames end at 0.1, 0.2 .. 2.0 s.
    const std::string path =
        Capture("a.cpt", {CaptureFormat::Codec::MJpeg, 64, 48, 100000, t0, t0 + 2 * kSecond}, PatternFrames(20, 8));
    struct Case {
        double start, end;
        uint32_t frames;
        uint32_t microSecPerFrame;
        const char* name;
    };
    // From 0.95 s the frames ending at 1.0 through 2.0 are 11. The span's end is held at 2 s, so
    // the pace is (2 - 0.95) / 11 s, which is 95454 microseconds. The name shows the recording's
    // whole seconds, 00 and 02.
    const Case cases[] = {
        {0, 60, 20, 100000, "capture 2026.01.31 10-00-00 - 2026.01.31 10-00-02.avi"},
        {0, 1e300, 20, 100000, "capture 2026.01.31 10-00-00 - 2026.01.31 10-00-02.avi"},
        {0.95, 1e18, 11, static_cast<uint32_t>((2 - 0.95) / 11 * 1000000),
         "capture 2026.01.31 10-00-00 - 2026.01.31 10-00-02.avi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        const ConvertOutcome outcome = Export(path, c.start, c.end);
        ASSERT_TRUE(outcome.complete) << outcome.error;
        EXPECT_EQ(out.File(c.name), outcome.outputPath);
        const std::vector<uint8_t> avi = ReadAll(outcome.outputPath);
        EXPECT_EQ(c.frames, U32(avi, 48));
        EXPECT_EQ(c.microSecPerFrame, U32(avi, 32));
        platform::DeleteFile(outcome.outputPath);
    }
}

// The last file of a recording was left open by a power cut (or is being recorded): its header
// still says it ends where it starts. The export takes its end from its whole records, so the
// AVI plays at the recorded pace and is named after the real end.
TEST_F(VideoConverterTest, AFileLeftOpenExportsAtItsRecordedPaceWithItsRealEnd)
{
    const std::string a =
        Capture("a.cpt", {CaptureFormat::Codec::MJpeg, 64, 48, 100000, t0, t0 + kSecond}, PatternFrames(10, 8));
    // The camera's nominal 15 fps, paced to 10 fps: 10 records reached the disk 1 s after the start.
    const std::string b = video.File("b.cpt");
    // The trailing bytes form a record whose size field says 8 but which holds only two data
    // bytes, a record cut short. The header's end time is 0.
    ASSERT_TRUE(testing_support::WriteOpenCaptureFile(b, {CaptureFormat::Codec::MJpeg, 64, 48, 66666, t0 + kSecond, 0},
                                                      PatternFrames(10, 8), {8, 0, 0, 0, 1, 2}));
    // Puts b's last write two seconds after t0, one second after its start.
    ASSERT_TRUE(testing_support::SetWriteTime(b, t0 + 2 * kSecond));
    const ConvertOutcome outcome = Export(a + "\t" + b);
    ASSERT_TRUE(outcome.complete) << outcome.error;
    EXPECT_EQ(out.File("capture 2026.01.31 10-00-00 - 2026.01.31 10-00-02.avi"), outcome.outputPath);
    const std::vector<uint8_t> avi = ReadAll(outcome.outputPath);
    EXPECT_EQ(20u, U32(avi, 48));
    // Ten frames in a's second and ten whole records in b's second: 2 s over 20 frames.
    EXPECT_EQ(100000u, U32(avi, 32)) << "2 s over 20 frames";
    EXPECT_FALSE(log.Contains("ASSERT")) << "the record cut short is not part of the recording";

    // A span over the open file: its frames lie at the measured 100 ms apart.
    const ConvertOutcome span = Export(a + "\t" + b, 1.45, 60);
    ASSERT_TRUE(span.complete) << span.error;
    EXPECT_EQ(out.File("capture 2026.01.31 10-00-01 - 2026.01.31 10-00-02.avi"), span.outputPath);
    // From 1.45 s, b's frames ending at 1.5 through 2.0 are six; the end is held at 2 s.
    EXPECT_EQ(6u, U32(ReadAll(span.outputPath), 48)); // frames ending at 1.5 .. 2.0 s
}

// The recorder closes its live file while the export runs: the header is patched, the file is
// renamed to its end and the recorder goes on in a new one. The export reads the file it counted.
TEST_F(VideoConverterTest, TheLiveFileRenamedBetweenThePassesIsExportedWhole)
{
    const std::string live = video.File("capture live.cpt");
    const CaptureSpec spec{CaptureFormat::Codec::MJpeg, 64, 48, 100000, t0, 0};
    // An open file of 30 records with no end in its header; its write time, three seconds after
    // t0, gives the end the output name shows.
    ASSERT_TRUE(testing_support::WriteOpenCaptureFile(live, spec, PatternFrames(30, 8)));
    ASSERT_TRUE(testing_support::SetWriteTime(live, t0 + 3 * kSecond));
    platform::File recorder(live, platform::File::Mode::ReadWrite);
    ASSERT_TRUE(CaptureRecovery::HoldAsLive(recorder));
    struct Close {
        platform::File* recorder;
        std::string from, to;
        bool done = false;
    } close{&recorder, live, video.File("capture closed.cpt")};
    auto onProgress = [](void* context, float) {
        auto* c = static_cast<Close*>(context);
        if (!c->done) {
            c->done = true;
            // One more whole record: size 8, eight data bytes, size 8.
            const uint8_t record[16] = {8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 0, 0, 0};
            // Appends the record, patches the header, then renames the file, all during the first
            // report and only once.
            c->recorder->WriteAt(record, sizeof record, c->recorder->Size());
            CaptureFormat::PatchHeader(*c->recorder, 100000, 0x01DC9000000000ull);
            EXPECT_TRUE(platform::MoveFile(c->from, c->to));
        }
    };
    const ConvertOutcome outcome = ConvertVideos(live, out.Path(), onProgress, &close, 0, 0);
    EXPECT_TRUE(close.done);
    ASSERT_TRUE(outcome.complete) << outcome.error;
    // Only the 30 records counted before the change are exported, even though the file now has 31
    // and a new name.
    EXPECT_EQ(30u, outcome.frames);
    const std::vector<uint8_t> avi = ReadAll(outcome.outputPath);
    EXPECT_EQ(30u, U32(avi, 48));
    EXPECT_EQ(100000u, U32(avi, 32));
    // 30 chunks of 8 + 8 bytes after the 240-byte header.
    EXPECT_EQ(240u + 30 * 16, avi.size());
    EXPECT_EQ(out.File("capture 2026.01.31 10-00-00 - 2026.01.31 10-00-03.avi"), outcome.outputPath);
}

TEST_F(VideoConverterTest, WriteQuartetIsLittleEndianAndRefusesAClosedFile)
{
    const std::string path = out.File("q.bin");
    {
        // The inner scope destroys the BufferedFile before the read below, so its bytes are in the
        // file by then.
        BufferedFile file(Util::AnsiToUnicode(path), 64, false);
        WriteQuartet(file, 0x11223344u);
    }
    EXPECT_EQ((std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}), ReadAll(path));
    // A file under a missing folder never opens, so the write is refused and logged.
    BufferedFile closed(Util::AnsiToUnicode(out.File("no/such/q.bin")), 64, false);
    WriteQuartet(closed, 1);
    EXPECT_TRUE(log.Contains("ASSERT Assert failed. Condition: file.isOpened()"));
}

std::string RunCommand(const std::string& command)
{
    std::string output;
    // Collects the command's standard output in 256-byte pieces. If popen fails, the result is
    // empty.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            output += buffer;
        }
        ::pclose(pipe);
    }
    return output;
}

TEST_F(VideoConverterTest, FfprobeReadsTheExportedFile)
{
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 30; ++i) {
        frames.push_back(testing_support::JpegFrame(96, 64, i * 4));
    }
    const std::string path =
        Capture("a.cpt", {CaptureFormat::Codec::MJpeg, 96, 64, 40000, t0, t0 + 6 * kSecond / 5}, frames);
    const ConvertOutcome outcome = Export(path);
    ASSERT_TRUE(outcome.complete);
    const std::string probe = RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                         "stream=codec_name,width,height,nb_read_frames,r_frame_rate "
                                         "-of default=noprint_wrappers=1 '" +
                                         outcome.outputPath + "' 2>&1");
    EXPECT_EQ("codec_name=mjpeg\nwidth=96\nheight=64\nr_frame_rate=25/1\nnb_read_frames=30\n", probe);
}

} // namespace
