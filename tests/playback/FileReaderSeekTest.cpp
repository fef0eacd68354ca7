// Seeking in a recording through the reader's position interface: clamping, gaps, walking back
// to a file's start, switching files while paused, frame steps and a file that has vanished.
#include "ReaderFixtures.h"

#include "platform/Files.h"

using namespace reader_test;

namespace {

// One frame time in milliseconds, the unit SeekMs takes.
constexpr double kFrameMs = kFrameTime / 1000.0;

// File a: frames 0..4 over [0, 5) frame times; a gap; file b: frames 5..7 over [10, 13).
struct Recording {
    explicit Recording(Environment& env)
    {
        a.frames = Frames(0, 5);
        b.frames = Frames(5, 3);
        // Starting b at 10 frame times leaves frame times 5 to 9 empty.
        b.start = kT0 + 10 * kFrameUnits;
        pathA = WriteCapture(env.dir, "a.cpt", a);
        pathB = WriteCapture(env.dir, "b.cpt", b);
        EXPECT_EQ(play.Load(List({pathA, pathB})), S_OK);
        EXPECT_TRUE(play.Start());
    }
    FileSpec a, b;
    std::string pathA, pathB;
    Playback play;
};

} // namespace

TEST(FileReaderSeek, DurationAndPosition)
{
    Environment env;
    Recording rec(env);
    ComPtr<IMediaPosition> position;
    ASSERT_EQ(rec.play.readerHold.As(IID_IMediaPosition, position), S_OK);
    double duration = 0;
    EXPECT_EQ(position->get_Duration(&duration), S_OK);
    // The duration runs from a's start to b's end, gap included: 13 frame times of 0.1 s gives 1.3
    // s.
    EXPECT_DOUBLE_EQ(duration, 1.3);
    EXPECT_EQ(rec.play.NextIds(2), (std::vector<int>{0, 1}));
    // After two frames, the position is the end of frame 1, which is 0.2 s.
    EXPECT_DOUBLE_EQ(rec.play.CurrentSeconds(), 0.2);
    // A null out-pointer returns E_POINTER and logs the failed condition.
    EXPECT_EQ(position->get_CurrentPosition(nullptr), E_POINTER);
    EXPECT_TRUE(env.log.Contains("Assert failed. Condition: pllTime"));
}

TEST(FileReaderSeek, BeyondTheEndShowsTheLastFrame)
{
    Environment env;
    Recording rec(env);
    EXPECT_EQ(rec.play.Next().Id(), 0);
    // 60 s is far past the 1.3 s end, so the target is clamped to the last frame.
    EXPECT_EQ(rec.play.SeekMs(60000), S_OK);
    const Captured last = rec.play.Next();
    EXPECT_EQ(last.Id(), 7);
    EXPECT_EQ(last.stop, 13 * kFrameUnits);
    EXPECT_DOUBLE_EQ(rec.play.CurrentSeconds(), 1.3);
}

TEST(FileReaderSeek, IntoAGapFailsAndPlaybackGoesOn)
{
    Environment env;
    Recording rec(env);
    EXPECT_EQ(rec.play.Next().Id(), 0);
    // 7 frame times lies in the gap from 5 to 10 that no file covers, so the seek fails and leaves
    // the position alone.
    EXPECT_EQ(rec.play.SeekMs(7 * kFrameMs), E_FAIL);
    EXPECT_TRUE(env.log.Contains("ASSERT Assert failed. Condition: fileFound"));
    EXPECT_EQ(rec.play.NextIds(2), (std::vector<int>{1, 2}));
}

TEST(FileReaderSeek, BackToTheFileStart)
{
    Environment env;
    Recording rec(env);
    EXPECT_EQ(rec.play.NextIds(4), (std::vector<int>{0, 1, 2, 3}));
    // After frames 0 to 3, seeking to zero walks back to the first file's first frame.
    EXPECT_EQ(rec.play.SeekMs(0), S_OK);
    const Captured first = rec.play.Next();
    EXPECT_EQ(first.Id(), 0);
    EXPECT_EQ(first.stop, kFrameUnits);

    // The same inside the second file, whose start is not the recording's.
    // 1.1 s is the end of the second file's first frame.
    EXPECT_EQ(rec.play.SeekMs(11 * kFrameMs), S_OK);
    EXPECT_EQ(rec.play.NextIds(2), (std::vector<int>{5, 6}));
    // 1.0 s is the second file's own start, so the seek shows its first frame, id 5, ending at 11
    // frame times.
    EXPECT_EQ(rec.play.SeekMs(10 * kFrameMs), S_OK);
    const Captured bFirst = rec.play.Next();
    EXPECT_EQ(bFirst.Id(), 5);
    EXPECT_EQ(bFirst.stop, 11 * kFrameUnits);
}

TEST(FileReaderSeek, WhilePausedIntoAnotherFileShowsOneNewFrame)
{
    Environment env;
    Recording rec(env);
    EXPECT_EQ(rec.play.Next().Id(), 0);
    rec.play.reader->SetPlaying(false);
    EXPECT_EQ(rec.play.Next().Id(), 0);
    // The target is the other file's first frame: the switch alone makes it appear.
    EXPECT_EQ(rec.play.SeekMs(10 * kFrameMs), S_OK);
    const Captured shown = rec.play.Next();
    EXPECT_EQ(shown.Id(), 5);
    EXPECT_EQ(shown.start, 10 * kFrameUnits);
    EXPECT_EQ(shown.stop, 11 * kFrameUnits);
    // A second request while paused repeats the same frame with the same start, and the seek did
    // not resume playing.
    const Captured held = rec.play.Next();
    EXPECT_EQ(held.Id(), 5);
    EXPECT_EQ(held.start, 10 * kFrameUnits);
    EXPECT_FALSE(rec.play.reader->IsPlaying());
}

TEST(FileReaderSeek, FrameStepsWhilePaused)
{
    Environment env;
    Recording rec(env);
    EXPECT_EQ(rec.play.NextIds(3), (std::vector<int>{0, 1, 2}));
    rec.play.reader->SetPlaying(false);
    double period = 0;
    // One frame period, 0.1 s here, is the step used for the seeks below.
    ASSERT_EQ(rec.play.reader->GetFramePeriod(&period), S_OK);
    // The position is the end of frame 2; the same target changes nothing.
    EXPECT_EQ(rec.play.SeekMs(rec.play.CurrentSeconds() * 1000), S_OK);
    EXPECT_EQ(rec.play.Next().Id(), 2);
    // One period forward reaches the end of frame 3, shown twice because playback is paused.
    EXPECT_EQ(rec.play.SeekMs((rec.play.CurrentSeconds() + period) * 1000), S_OK);
    EXPECT_EQ(rec.play.NextIds(2), (std::vector<int>{3, 3}));
    // One period back returns to frame 2.
    EXPECT_EQ(rec.play.SeekMs((rec.play.CurrentSeconds() - period) * 1000), S_OK);
    EXPECT_EQ(rec.play.NextIds(2), (std::vector<int>{2, 2}));
    // Two periods forward from the end of frame 2 reaches frame 4.
    EXPECT_EQ(rec.play.SeekMs((rec.play.CurrentSeconds() + 2 * period) * 1000), S_OK);
    EXPECT_EQ(rec.play.Next().Id(), 4);
}

TEST(FileReaderSeek, VanishedTargetFileLeavesPlaybackWhereItWas)
{
    Environment env;
    Recording rec(env);
    EXPECT_EQ(rec.play.NextIds(2), (std::vector<int>{0, 1}));
    // File b is deleted after loading, so the seek has to open it and fails.
    ASSERT_TRUE(platform::DeleteFile(rec.pathB));
    EXPECT_EQ(rec.play.SeekMs(11 * kFrameMs), E_FAIL);
    EXPECT_TRUE(env.log.Contains("Opening video file '" + rec.pathB + "' failed"));
    // The failed seek leaves playback where it was, so frame 2 follows frame 1.
    const Captured next = rec.play.Next();
    EXPECT_EQ(next.Id(), 2);
    EXPECT_EQ(next.stop, 3 * kFrameUnits);
}

TEST(FileReaderSeek, PositionOfAReplacedStreamAnswersNoStream)
{
    Environment env;
    FileSpec spec;
    spec.frames = Frames(0, 2);
    const std::string path = WriteCapture(env.dir, "a.cpt", spec);
    // `hold` keeps the filter alive, and the raw pointer is valid only while it does.
    CFileReader* reader = new CFileReader();
    ComPtr<IBaseFilter> hold(reader);
    ASSERT_EQ(reader->Load(List({path}).c_str()), S_OK);
    ComPtr<IMediaPosition> old;
    ASSERT_EQ(hold.As(IID_IMediaPosition, old), S_OK);
    // Loading again replaces the stream, so the old position object answers E_FAIL to both get and
    // put, and each call logs the `stream` condition.
    ASSERT_EQ(reader->Load(List({path}).c_str()), S_OK);
    double seconds = 0;
    EXPECT_EQ(old->get_CurrentPosition(&seconds), E_FAIL);
    EXPECT_EQ(old->put_CurrentPosition(0.1), E_FAIL);
    EXPECT_EQ(env.log.Count("Assert failed. Condition: stream"), 2u);
    ComPtr<IMediaPosition> current;
    ASSERT_EQ(hold.As(IID_IMediaPosition, current), S_OK);
    EXPECT_EQ(current->get_CurrentPosition(&seconds), S_OK);
    EXPECT_EQ(current->put_CurrentPosition(0.1), S_OK);
    // The filter goes while the application still holds its position object.
    hold.Reset();
    double duration = 0;
    // With the filter gone, the duration of 2 frames (0.2 s) is still answered, but the current
    // position fails.
    EXPECT_EQ(current->get_Duration(&duration), S_OK);
    EXPECT_DOUBLE_EQ(duration, 0.2);
    EXPECT_EQ(current->get_CurrentPosition(&seconds), E_FAIL);
}
