// The recording reader played through a graph: the file list, playing across files and gaps,
// holding the picture, fast play, stopping, the end of the recording, and damaged files.
#include "ReaderFixtures.h"

#include "platform/Files.h"

#include <unistd.h>

using namespace reader_test;

namespace {

// Two files of 3 frames each with a gap of 5 frame times between them.
struct TwoFiles {
    // File a holds ids 0 to 2 from the default start, and file b holds ids 3 to 5 from a's end
    // plus 5 frame times.
    explicit TwoFiles(Environment& env)
    {
        a.frames = Frames(0, 3);
        b.frames = Frames(3, 3);
        b.start = EndOf(a) + 5 * kFrameUnits;
        pathA = WriteCapture(env.dir, "a.cpt", a);
        pathB = WriteCapture(env.dir, "b.cpt", b);
    }
    FileSpec a, b;
    std::string pathA, pathB;
};

// One file of three frames, playing.
class FileReaderPlayOne : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only file a is loaded.
        ASSERT_EQ(play.Load(List({files.pathA})), S_OK);
        ASSERT_TRUE(play.Start());
    }
    Environment env;
    // Members are initialised in declaration order, so `env` and its directory exist before
    // TwoFiles writes its files there.
    TwoFiles files{env};
    Playback play;
};

} // namespace

TEST(FileReaderLoad, ListSplittingDropsEmptyPathsAndBadFiles)
{
    Environment env;
    TwoFiles files(env);
    FileSpec other;
    // A width of 32 differs from the 16 of the first file loaded, so this file is refused with
    // "Video size changed".
    other.width = 32;
    other.frames = Frames(0, 1, 32, 16);
    other.start = EndOf(files.b);
    const std::string resized = WriteCapture(env.dir, "resized.cpt", other);
    // 40 'x' bytes give a header that is neither accepted tag.
    env.dir.Write("junk.cpt", std::string(40, 'x'));
    const std::string junk = env.dir.File("junk.cpt");

    // Two TABs in a row give an empty path; a trailing TAB gives none.
    Playback play;
    // Of the five entries, only a and b pass; the empty path, the junk file and the resized file
    // are each reported.
    EXPECT_EQ(play.Load(List({files.pathA, "", junk, resized, files.pathB}) + L"\t"), S_OK);
    EXPECT_EQ(env.log.Count("Opening video file '' failed"), 1u);
    EXPECT_TRUE(env.log.Contains("Incorrect file header: '" + junk +
                                 "'. Condition: strcmp( header, \"VEH2\" ) == 0 || strcmp( header, \"VEMJ\" ) == 0"));
    EXPECT_TRUE(env.log.Contains("Video size changed. Condition: m_iImageWidth == 0 || m_iImageWidth == videoWidth"));
    EXPECT_EQ(env.log.Count("Video passed to the reader"), 2u);
    EXPECT_TRUE(env.log.Contains("    Video passed to the reader: '" + files.pathB + "'"));
    EXPECT_TRUE(env.log.Contains("    Opening video file: '" + files.pathA + "'"));
    EXPECT_TRUE(env.log.Contains("    Video info: 16x16, 10.0fps"));
    EXPECT_TRUE(env.log.Contains("    Video decompression mode: AUTO/AUTO MJPEG"));
    EXPECT_TRUE(env.log.Contains("    Video start time: "));
    EXPECT_TRUE(env.log.Contains("    Video end time:   "));

    ASSERT_TRUE(play.Start());
    // a gives 0 to 2 and b gives 3 to 5; the seventh sample repeats 5, because the last picture is
    // held at the end.
    EXPECT_EQ(play.NextIds(7), (std::vector<int>{0, 1, 2, 3, 4, 5, 5}));
}

TEST(FileReaderLoad, NothingPlayableFailsTheLoad)
{
    Environment env;
    // The "XXXX" header fails the header check.
    env.dir.Write("bad.cpt", "XXXX" + std::string(60, '\0'));
    struct Case {
        std::wstring list;
        HRESULT expected;
    };
    // Three lists with nothing playable (a bad file, an empty string and a single TAB) each fail
    // and log the same condition.
    for (const Case& c : {Case{Util::AnsiToUnicode(env.dir.File("bad.cpt")), E_FAIL}, Case{L"", E_FAIL},
                          Case{L"\t", E_FAIL}}) {
        CFileReader* reader = new CFileReader();
        ComPtr<IBaseFilter> hold(reader);
        EXPECT_EQ(reader->Load(c.list.c_str()), c.expected);
        double period = 0;
        EXPECT_EQ(reader->GetFramePeriod(&period), S_OK); // the stream exists, empty
    }
    EXPECT_EQ(env.log.Count("Assert failed. Condition: !files.empty() && OpenFile( 0 )"), 3u);

    CFileReader* reader = new CFileReader();
    ComPtr<IBaseFilter> hold(reader);
    // A null list returns E_POINTER with no stream made, so the calls after it fail or report not
    // playing. SetPlaying still returns S_OK, and the filter offers no IMediaPosition.
    EXPECT_EQ(reader->Load(nullptr), E_POINTER);
    double period = 0;
    EXPECT_EQ(reader->GetFramePeriod(&period), E_FAIL);
    EXPECT_FALSE(reader->IsPlaying());
    EXPECT_EQ(reader->IsFastPlay(), E_FAIL);
    EXPECT_EQ(reader->SetPlaying(true), S_OK);
    ComPtr<IMediaPosition> position;
    EXPECT_EQ(ComPtr<IBaseFilter>(reader).As(IID_IMediaPosition, position), E_NOINTERFACE);
}

TEST(FileReaderPlay, FilesInOrderWithTheGapJumped)
{
    Environment env;
    TwoFiles files(env);
    Playback play;
    ASSERT_EQ(play.Load(List({files.pathA, files.pathB})), S_OK);
    double period = 0;
    EXPECT_EQ(play.reader->GetFramePeriod(&period), S_OK);
    // 10 frames per second gives 0.1 s per frame.
    EXPECT_DOUBLE_EQ(period, 0.1);
    ASSERT_TRUE(play.Start());

    std::vector<Captured> samples;
    for (int i = 0; i < 6; ++i) {
        samples.push_back(play.Next());
        EXPECT_EQ(samples.back().Id(), i);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(samples[i].start, i * kFrameUnits);
        EXPECT_EQ(samples[i].stop, (i + 1) * kFrameUnits);
    }
    // The first sample of the second file starts where the first ended and ends one frame into it.
    const int64_t bStart = static_cast<int64_t>(files.b.start - kT0);
    EXPECT_EQ(samples[3].start, 3 * kFrameUnits);
    // The first sample of b spans the gap: a ends at 3 frame times and bStart is 3 + 5 = 8, so the
    // sample covers 3 to 9 frame times.
    EXPECT_EQ(samples[3].stop, bStart + kFrameUnits);
    EXPECT_EQ(samples[4].start, bStart + kFrameUnits);
    EXPECT_EQ(samples[5].stop, bStart + 3 * kFrameUnits);
    // Dividing by 10000 truncates the 100-ns time to whole milliseconds before scaling to seconds;
    // the end at 8 + 3 = 11 frame times gives 1.1 s.
    EXPECT_EQ(play.CurrentSeconds(), (bStart + 3 * kFrameUnits) / 10000 * 0.001);
}

TEST_F(FileReaderPlayOne, NotPlayingRepeatsThePictureWithItsTimes)
{
    EXPECT_EQ(play.Next().Id(), 0);
    EXPECT_EQ(play.Next().Id(), 1);
    play.reader->SetPlaying(false);
    EXPECT_FALSE(play.reader->IsPlaying());
    // Each repeated sample keeps frame 1's times, from 1 to 2 frame times.
    for (int i = 0; i < 3; ++i) {
        const Captured held = play.Next();
        EXPECT_EQ(held.Id(), 1);
        EXPECT_EQ(held.start, kFrameUnits);
        EXPECT_EQ(held.stop, 2 * kFrameUnits);
    }
    play.reader->SetPlaying(true);
    EXPECT_EQ(play.Next().Id(), 2);
}

TEST(FileReaderPlay, FastPlaySkipsAcrossFiles)
{
    // The argument is the fast-play speed the next test varies.
    Environment env(3);
    TwoFiles files(env);
    Playback play;
    ASSERT_EQ(play.Load(List({files.pathA, files.pathB})), S_OK);
    ASSERT_TRUE(play.Start());
    EXPECT_EQ(play.Next().Id(), 0);
    play.reader->SetFastPlay(true);
    EXPECT_EQ(play.reader->IsFastPlay(), S_OK);
    const Captured third = play.Next();
    EXPECT_EQ(third.Id(), 3); // frames 1 and 2 skipped, 3 is in the second file
    // The sample starts where frame 0 ended and stops one frame past b's start, spanning the
    // skipped frames and the gap.
    EXPECT_EQ(third.start, kFrameUnits);
    EXPECT_EQ(third.stop, static_cast<int64_t>(files.b.start - kT0) + kFrameUnits);
    play.reader->SetFastPlay(false);
    EXPECT_EQ(play.reader->IsFastPlay(), E_FAIL);
    EXPECT_EQ(play.Next().Id(), 4);
}

TEST(FileReaderPlay, FastPlaySpeedsBelowTwoPlayEveryFrame)
{
    // For speeds 1, 0 and -2, fast play still shows every frame.
    for (int speed : {1, 0, -2}) {
        Environment env(speed);
        TwoFiles files(env);
        Playback play;
        ASSERT_EQ(play.Load(List({files.pathA})), S_OK);
        play.reader->SetFastPlay(true);
        ASSERT_TRUE(play.Start());
        EXPECT_EQ(play.NextIds(3), (std::vector<int>{0, 1, 2})) << "speed " << speed;
    }
}

TEST_F(FileReaderPlayOne, EndOfRecordingHoldsTheLastPicture)
{
    EXPECT_EQ(play.NextIds(3), (std::vector<int>{0, 1, 2}));
    // A request after the last frame repeats frame 2 with its times and stops playing.
    const Captured held = play.Next();
    EXPECT_EQ(held.Id(), 2);
    EXPECT_EQ(held.start, 2 * kFrameUnits);
    EXPECT_EQ(held.stop, 3 * kFrameUnits);
    EXPECT_FALSE(play.reader->IsPlaying());
    double period = 0;
    EXPECT_EQ(play.reader->GetFramePeriod(&period), S_OK);
    // Playing again tries the next file, finds none, and holds again.
    play.reader->SetPlaying(true);
    EXPECT_EQ(play.Next().Id(), 2);
    EXPECT_FALSE(play.reader->IsPlaying());
}

TEST_F(FileReaderPlayOne, StopRequestWhilePausedEndsTheStream)
{
    EXPECT_EQ(play.Next().Id(), 0);
    play.reader->SetPlaying(false);
    // A stop request while paused makes the next sample an end-of-stream.
    EXPECT_EQ(play.reader->RequestStop(), S_OK);
    EXPECT_TRUE(play.Next().endOfStream);
}

TEST(FileReaderPlay, CutLastRecordPlaysUpToTheLastWholeOne)
{
    Environment env;
    TwoFiles files(env);
    // A file left by a power loss: its last record lost its tail.
    {
        platform::File file(files.pathA, platform::File::Mode::ReadWrite);
        ASSERT_TRUE(file.IsOpen());
        // Cuts 10 bytes from a's last record, so frame 2 is dropped and reported once, and
        // playback goes from 1 straight to b's 3.
        ASSERT_EQ(::ftruncate(file.Descriptor(), file.Size() - 10), 0);
    }
    Playback play;
    ASSERT_EQ(play.Load(List({files.pathA, files.pathB})), S_OK);
    ASSERT_TRUE(play.Start());
    EXPECT_EQ(play.NextIds(5), (std::vector<int>{0, 1, 3, 4, 5}));
    EXPECT_EQ(env.log.Count("!!! Frame record cut short at"), 1u);
}

TEST(FileReaderPlay, DamagedRecordSizesEndTheStream)
{
    struct Case {
        uint32_t size;
        std::string report;
    };
    for (const Case& c : {Case{0, "Empty frame at 0x00000020. Condition: frameSize"},
                          Case{16 * 16 * 4 + 4, "Wrong frame size: 1028 bytes at 0x00000020. Condition: "
                                                "frameSize <= m_iImageWidth * m_iImageHeight * 4"}}) {
        Environment env;
        FileSpec spec;
        spec.frames = Frames(0, 2);
        const std::string path = WriteCapture(env.dir, "a.cpt", spec);
        {
            platform::File file(path, platform::File::Mode::ReadWrite);
            // Writes the size little-endian into the first record's size field. 16 * 16 * 4 + 4 =
            // 1028 is 4 bytes over the limit of 1024 the report names.
            const uint8_t field[4] = {static_cast<uint8_t>(c.size), static_cast<uint8_t>(c.size >> 8), 0, 0};
            ASSERT_TRUE(file.WriteAt(field, 4, CaptureFormat::kFirstRecordOffset));
        }
        Playback play;
        ASSERT_EQ(play.Load(List({path})), S_OK);
        ASSERT_TRUE(play.Start());
        // Either damaged size ends the stream at the first record.
        EXPECT_TRUE(play.Next().endOfStream);
        EXPECT_TRUE(env.log.Contains(c.report)) << c.report;
    }
}

TEST(FileReaderPlay, FileRemovedBeforeItsTurnHoldsThePicture)
{
    Environment env;
    TwoFiles files(env);
    FileSpec c;
    // File c holds id 6 and starts where b ends.
    c.frames = Frames(6, 1);
    c.start = EndOf(files.b);
    const std::string pathC = WriteCapture(env.dir, "c.cpt", c);
    Playback play;
    ASSERT_EQ(play.Load(List({files.pathA, files.pathB, pathC})), S_OK);
    ASSERT_TRUE(play.Start());
    EXPECT_EQ(play.NextIds(2), (std::vector<int>{0, 1}));
    // b is deleted after two frames; when a runs out, opening b fails, frame 2 is held and playing
    // stops.
    ASSERT_TRUE(platform::DeleteFile(files.pathB));
    EXPECT_EQ(play.NextIds(2), (std::vector<int>{2, 2}));
    EXPECT_TRUE(env.log.Contains("Opening video file '" + files.pathB + "' failed"));
    EXPECT_FALSE(play.reader->IsPlaying());
    // Playing on goes to the file after the missing one.
    play.reader->SetPlaying(true);
    // Resuming skips the missing b and plays c's frame 6.
    EXPECT_EQ(play.Next().Id(), 6);
}

TEST(FileReaderMediaType, OffersRgb565ThenRgb555)
{
    Environment env;
    TwoFiles files(env);
    CFileReader* reader = new CFileReader();
    ComPtr<IBaseFilter> hold(reader);
    ASSERT_EQ(reader->Load(List({files.pathA}).c_str()), S_OK);
    CFileReaderStream* stream = reader->Stream();
    CMediaType type;
    // Position -1 is refused and 2 is past the end, which leaves 0 and 1.
    EXPECT_EQ(stream->GetMediaType(-1, &type), E_INVALIDARG);
    EXPECT_EQ(stream->GetMediaType(2, &type), VFW_S_NO_MORE_ITEMS);
    struct Case {
        int position;
        GUID subtype;
        DWORD red, green;
    };
    // The red and green masks differ between the two formats; blue is 0x1F in both.
    for (const Case& c : {Case{0, MEDIASUBTYPE_RGB565, 0xF800, 0x07E0}, Case{1, MEDIASUBTYPE_RGB555, 0x7C00, 0x03E0}}) {
        ASSERT_EQ(stream->GetMediaType(c.position, &type), S_OK);
        EXPECT_EQ(type.subtype, c.subtype);
        EXPECT_EQ(type.formattype, FORMAT_VideoInfo);
        ASSERT_EQ(type.cbFormat, sizeof(VIDEOINFO));
        const VIDEOINFO* info = reinterpret_cast<const VIDEOINFO*>(type.pbFormat);
        EXPECT_EQ(info->AvgTimePerFrame, kFrameUnits);
        EXPECT_EQ(info->bmiHeader.biWidth, 16);
        EXPECT_EQ(info->bmiHeader.biHeight, 16);
        EXPECT_EQ(info->bmiHeader.biBitCount, 16);
        EXPECT_EQ(info->bmiHeader.biCompression, BI_BITFIELDS);
        EXPECT_EQ(info->bmiHeader.biSizeImage, 16u * 16u * 2u);
        EXPECT_EQ(info->dwBitMasks[0], c.red);
        EXPECT_EQ(info->dwBitMasks[1], c.green);
        EXPECT_EQ(info->dwBitMasks[2], 0x001Fu);
        // 16 * 16 pixels at 2 bytes each gives 512.
        EXPECT_EQ(type.lSampleSize, 512u);
        EXPECT_FALSE(type.IsTemporalCompressed());
        EXPECT_EQ(stream->CheckMediaType(&type), S_OK);
        CMediaType wrong(type);
        // A negative, top-down height is refused.
        reinterpret_cast<VIDEOINFO*>(wrong.pbFormat)->bmiHeader.biHeight = -16;
        EXPECT_EQ(stream->CheckMediaType(&wrong), E_INVALIDARG);
    }
    // The last offered type with a YV12 subtype is refused.
    CMediaType yv12(type);
    yv12.SetSubtype(&MEDIASUBTYPE_YV12);
    EXPECT_EQ(stream->CheckMediaType(&yv12), E_INVALIDARG);
}

TEST(FileReaderMediaType, Rgb555Connection)
{
    Environment env;
    TwoFiles files(env);
    Playback play(MEDIASUBTYPE_RGB555);
    ASSERT_EQ(play.Load(List({files.pathA})), S_OK);
    ASSERT_TRUE(play.Start());
    const Captured first = play.Next();
    const uint16_t pixel = static_cast<uint16_t>(first.pixels[0] | (first.pixels[1] << 8));
    // In RGB555, bits 10 to 14 hold the grey's top five bits and bit 15 stays clear.
    EXPECT_EQ(pixel >> 10, Grey(0) >> 3);
    EXPECT_EQ(pixel & 0x8000, 0);
    EXPECT_TRUE(env.log.Contains(
        "+++ Set reader media type - MEDIATYPE_Video, subtype - MEDIASUBTYPE_RGB555, format - FORMAT_VideoInfo"));
}
