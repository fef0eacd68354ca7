// The date and time stamp: when it is rendered, what the images hold and how they are stamped.
#include "recording/Watermark.h"

#include "foundation/Profiler.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

namespace {

using testing_support::ManualClock;

// W and H are the text image's size in image pixels. A picture gets this image scaled up in its
// top-left corner.
constexpr int W = Watermark::kImageWidth;
constexpr int H = Watermark::kImageHeight;

// Each test runs in UTC with zeroed profiler counters, and the process's own TZ, or the lack of
// one, is restored afterwards.
class WatermarkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // setenv may invalidate the pointer getenv returned, so the value is copied into savedTz
        // before the zone changes.
        const char* tz = std::getenv("TZ");
        hadTz = tz != nullptr;
        savedTz = tz ? tz : "";
        SetTimeZone("UTC");
        Profiler::Reset();
    }
    void TearDown() override
    {
        // An unset TZ is restored as unset, because an empty TZ is not the same as none to the C
        // library.
        if (hadTz) {
            setenv("TZ", savedTz.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    static void SetTimeZone(const char* tz)
    {
        setenv("TZ", tz, 1);
        tzset();
    }
    // Copies the image so that it stays as it is after later renderings.
    static std::vector<uint8_t> Image(const uint8_t* pixels) { return std::vector<uint8_t>(pixels, pixels + W * H); }

    // Collects log lines written during the test for the Count checks.
    testing_support::LogCapture log;

private:
    bool hadTz = false;
    std::string savedTz;
};

TEST_F(WatermarkTest, RendersAtOnceThenAtMostOncePerSecond)
{
    // The clock starts 0.9 s into second 42. The constructor renders at once, so the one-second
    // spacing counts from 42.9.
    ManualClock clock(ManualClock::Local(2010, 5, 17, 8, 28, 42, 900));
    Watermark watermark;
    ASSERT_TRUE(watermark.HasFont());
    EXPECT_EQ(watermark.Text(), "17.05.2010 08:28:42"); // the first frame already shows the time

    // Frames 0.2 s apart: the shown second changes only once a whole second has passed since the
    // last rendering, so 08:28:43.1 .. 43.7 still show 42.
    std::vector<uint8_t> picture(W * H * 3 / 2, 128);
    std::vector<std::string> shown;
    // Frames 0 to 3 fall at 43.1 to 43.7, less than a second after 42.9. Frame 4 at 43.9 renders
    // 43, and frame 9 at 44.9 renders 44.
    for (int frame = 0; frame < 10; ++frame) {
        clock.Advance(200);
        watermark.Apply(picture.data(), W, H);
        // Offset 17 of "dd.mm.yyyy hh:mm:ss" is where the two seconds digits begin.
        shown.push_back(watermark.Text().substr(17));
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"42", "42", "42", "42", "43", "43", "43", "43", "43", "44"}));

    // Just under a second after the last rendering nothing happens; at the second it renders.
    clock.AdvanceMicroseconds(999999);
    watermark.Update();
    EXPECT_EQ(watermark.Text(), "17.05.2010 08:28:44");
    clock.AdvanceMicroseconds(1);
    watermark.Update();
    EXPECT_EQ(watermark.Text(), "17.05.2010 08:28:45");

    // The numbers only add up if WatermarkGen counts the constructor, each Apply and each Update,
    // whether or not the text changed. WatermarkSet counts only the ten Apply calls.
    EXPECT_EQ(Profiler::Count(Profiler::WatermarkGen), 1 + 10 + 2);
    EXPECT_EQ(Profiler::Count(Profiler::WatermarkSet), 10);
}

TEST_F(WatermarkTest, ClockSetBackRendersAtTheNextFrame)
{
    ManualClock clock(ManualClock::Local(2010, 5, 17, 8, 28, 42));
    Watermark watermark;
    // Copied now because the buffer behind TextPixels is rendered into again.
    const std::vector<uint8_t> first = Image(watermark.TextPixels());
    // After 1.5 s a whole second has passed, so Update renders 43.
    clock.Advance(1500);
    watermark.Update();
    EXPECT_EQ(watermark.Text(), "17.05.2010 08:28:43");

    clock.SetNow(ManualClock::Local(2010, 5, 17, 8, 28, 42, 800)); // back by 0.7 s
    // The clock now stands before the last rendering. The new second shows at once instead of
    // after a wait.
    watermark.Update();
    EXPECT_EQ(watermark.Text(), "17.05.2010 08:28:42");
    EXPECT_EQ(Image(watermark.TextPixels()), first) << "the same text renders the same image";

    // A jump back by months still renders at the next Update.
    clock.SetNow(ManualClock::Local(2009, 12, 31, 23, 59, 59));
    watermark.Update();
    EXPECT_EQ(watermark.Text(), "31.12.2009 23:59:59");
}

TEST_F(WatermarkTest, ShowsLocalTime)
{
    const platform::FileTime utc = ManualClock::Local(2010, 5, 17, 23, 30, 5); // TZ is UTC here
    SetTimeZone("XYZ-3");                                                     // three hours east
    // The clock holds 23:30:05 UTC. Three hours east, the watermark's local time falls on the next
    // day.
    ManualClock clock(utc);
    Watermark watermark;
    EXPECT_EQ(watermark.Text(), "18.05.2010 02:30:05");
}

TEST_F(WatermarkTest, DigitsInTheImageFollowTheTime)
{
    ManualClock clock(ManualClock::Local(2010, 5, 17, 8, 28, 40));
    Watermark watermark;
    std::set<std::vector<uint8_t>> images;
    std::vector<std::vector<uint8_t>> bySecond;
    // Each second from 40 to 49 gets one image. The set keeps only distinct images, so ten entries
    // means no two seconds look alike.
    for (int second = 40; second < 50; ++second) {
        images.insert(Image(watermark.TextPixels()));
        bySecond.push_back(Image(watermark.TextPixels()));
        clock.Advance(1000);
        watermark.Update();
    }
    EXPECT_EQ(images.size(), 10u) << "every second's image differs";

    // 42 and 43 differ only in the last digit: the columns left of it are identical.
    const std::vector<uint8_t>& a = bySecond[2];
    const std::vector<uint8_t>& b = bySecond[3];
    // Starting at W, past every column, makes two identical images fail the upper bound below.
    int firstDifferentColumn = W;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            if (a[y * W + x] != b[y * W + x]) {
                firstDifferentColumn = std::min(firstDifferentColumn, x);
            }
        }
    }
    // The last digit begins somewhere between columns 121 and 157, inside the text's rectangle.
    EXPECT_GT(firstDifferentColumn, 120);
    EXPECT_LT(firstDifferentColumn, 158);
}

TEST_F(WatermarkTest, TextStaysInItsRectangleAndTheOutlineRingsIt)
{
    ManualClock clock(ManualClock::Local(2088, 8, 28, 18, 58, 58)); // wide digits
    Watermark watermark;
    const uint8_t* t = watermark.TextPixels();
    const uint8_t* o = watermark.OutlinePixels();
    int ink = 0, ring = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            // Text may use only columns 2 to 157 and rows 2 to 15, which leaves room for the
            // outline around it.
            const bool inRectangle = x >= 2 && x < 158 && y >= 2 && y < 16;
            if (!inRectangle) {
                ASSERT_EQ(t[y * W + x], Watermark::kPaper) << "text outside the rectangle at " << x << ", " << y;
            }
            ink += t[y * W + x] == Watermark::kInk;
            // The outline is ink exactly where some text pixel around it is not paper, within
            // columns 1..157 and rows 2..16; elsewhere it is paper.
            bool near = false;
            if (x >= 1 && x <= 157 && y >= 2 && y <= 16) {
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        // Looks at the pixel itself and its eight neighbours.
                        near = near || t[(y + dy) * W + x + dx] != Watermark::kPaper;
                    }
                }
            }
            ASSERT_EQ(o[y * W + x], near ? Watermark::kInk : Watermark::kPaper) << "outline at " << x << ", " << y;
            // Counts outline pixels where the text is paper, which is the visible border.
            ring += o[y * W + x] == Watermark::kInk && t[y * W + x] == Watermark::kPaper;
        }
    }
    // More than 150 ink pixels shows that text was drawn. A ring larger than half the ink shows
    // that the outline surrounds the text.
    EXPECT_GT(ink, 150);
    EXPECT_GT(ring, ink / 2);
}

TEST_F(WatermarkTest, StampsOnlyTheTopLeftCornerOfAnyPicture)
{
    ManualClock clock(ManualClock::Local(2010, 5, 17, 8, 28, 42));
    Watermark watermark;
    const uint8_t* t = watermark.TextPixels();
    const uint8_t* o = watermark.OutlinePixels();
    struct Size {
        int width, height;
    };
    // Narrower, lower, larger, odd, and tiny pictures; and HD ones, where each image pixel covers
    // a square of 2 x 2 (720 and 1080 rows) or 3 x 3 pixels (1440 rows).
    const Size sizes[] = {{120, 10}, {200, 40}, {161, 19}, {121, 11}, {7, 5},
                          {160, 18}, {1280, 720}, {1921, 1081}, {2560, 1440}, {300, 719}};
    // Set once any chroma sample has exactly one of its four pixels covered, so that edge case is
    // known to have been checked.
    bool sawSingleCoveredSample = false;
    for (const Size& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        const int w = size.width, h = size.height;
        const size_t lumaBytes = static_cast<size_t>(w) * h;
        const size_t pictureBytes = lumaBytes * 3 / 2;
        const size_t tail = 64; // must stay untouched
        // The luma plane of w*h bytes comes first, then two chroma planes of a quarter size each.
        // The 0x55 tail catches writes past the picture.
        std::vector<uint8_t> picture(pictureBytes + tail, 0x55);
        std::fill(picture.begin(), picture.begin() + lumaBytes, 100);
        std::fill(picture.begin() + lumaBytes, picture.begin() + pictureBytes, 60);

        std::vector<uint8_t> expected = picture;
        // For example, 719 rows keeps scale 1, 720 rows doubles, and 1440 rows triples.
        const int scale = h >= 2160 ? 4 : h >= 1200 ? 3 : h >= 720 ? 2 : 1;
        ASSERT_EQ(Watermark::ScaleFor(h), scale);
        // The stamp is clipped to the picture, so a 7 x 5 picture gets only a 7 x 5 corner.
        const int columns = std::min(w, W * scale), rows = std::min(h, H * scale);
        // Maps a picture pixel to its image pixel by integer division. At scale 2, picture columns
        // 0 and 1 both read image column 0.
        auto at = [&](int x, int y) { return y / scale * W + x / scale; };
        auto covered = [&](int x, int y) {
            return x < columns && y < rows && (t[at(x, y)] == 0 || o[at(x, y)] == 0);
        };
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < columns; ++x) {
                // Text takes precedence over outline: covered text becomes 235, outline alone 16,
                // and every other pixel keeps its 100.
                if (t[at(x, y)] == 0) {
                    expected[y * w + x] = 235;
                } else if (o[at(x, y)] == 0) {
                    expected[y * w + x] = 16;
                }
            }
        }
        // Chroma has one sample per 2 x 2 block, and the division rounds down, so an odd last row
        // or column has no sample of its own.
        const int cw = w / 2, ch = h / 2;
        for (int cy = 0; cy < ch; ++cy) {
            for (int cx = 0; cx < cw; ++cx) {
                const int count = covered(2 * cx, 2 * cy) + covered(2 * cx + 1, 2 * cy) + covered(2 * cx, 2 * cy + 1) +
                                  covered(2 * cx + 1, 2 * cy + 1);
                if (count > 0) {
                    // Any covered pixel of the four sets both chroma samples of the block to 128.
                    expected[lumaBytes + cy * cw + cx] = 128;
                    // lumaBytes * 5 / 4 is where the second chroma plane starts, one quarter plane
                    // after the first.
                    expected[lumaBytes * 5 / 4 + cy * cw + cx] = 128;
                }
                sawSingleCoveredSample = sawSingleCoveredSample || count == 1;
            }
        }

        // One Watermark stamps every size in turn, with no setup per size.
        watermark.Apply(picture.data(), w, h);
        ASSERT_EQ(picture.size(), expected.size());
        // Every byte is compared, tail included, so any write outside the stamped pixels fails
        // here.
        for (size_t i = 0; i < picture.size(); ++i) {
            ASSERT_EQ(picture[i], expected[i]) << "byte " << i << " of " << pictureBytes;
        }
        // Only pictures at least 20 wide are expected to show both values, while the 7 x 5 corner
        // may hold neither.
        if (w >= 20) {
            EXPECT_NE(std::find(picture.begin(), picture.begin() + lumaBytes, 235), picture.begin() + lumaBytes);
            EXPECT_NE(std::find(picture.begin(), picture.begin() + lumaBytes, 16), picture.begin() + lumaBytes);
        }
    }
    EXPECT_TRUE(sawSingleCoveredSample) << "a chroma sample with one covered pixel of four was checked";
}

TEST_F(WatermarkTest, MissingFontStampsNothing)
{
    ManualClock clock(ManualClock::Local(2010, 5, 17, 8, 28, 42));
    // For a font that cannot be loaded, one error is logged and HasFont is false.
    Watermark watermark("/nonexistent/fonts/DejaVuSans-Bold.ttf");
    EXPECT_FALSE(watermark.HasFont());
    EXPECT_EQ(log.Count("ERROR Watermark font '/nonexistent/fonts/DejaVuSans-Bold.ttf' could not be loaded"), 1u);

    std::vector<uint8_t> picture(320 * 240 * 3 / 2, 77);
    const std::vector<uint8_t> before = picture;
    // Without a font, Apply leaves the picture untouched, even after two seconds would have
    // brought a new rendering.
    watermark.Apply(picture.data(), 320, 240);
    clock.Advance(2000);
    watermark.Apply(picture.data(), 320, 240);
    EXPECT_EQ(picture, before);
}

// The speed and position line: asked once per rendering, drawn whole under the date and time in
// the same way, clipped to a narrow picture, and not drawn at all while its text is empty.
TEST_F(WatermarkTest, SecondLineIsDrawnUnderTheTimeFromItsSource)
{
    ManualClock clock(ManualClock::Local(2010, 5, 17, 8, 28, 42));
    Watermark watermark;
    ASSERT_TRUE(watermark.HasFont());
    int asked = 0;
    std::string line = "187 km/h  S 33.86882 W 151.20929"; // the widest the line gets
    // The lambda captures line by reference, so changing line changes what the next rendering
    // gets, and asked counts each call.
    watermark.SetSecondLineSource([&] {
        ++asked;
        return line;
    });
    // Setting the source renders at once, so SecondText already holds the line.
    EXPECT_EQ(watermark.SecondText(), line);
    // The second line has its own image, kSecondLineWidth wide and H high.
    constexpr int SW = Watermark::kSecondLineWidth;
    int rightmostInk = -1;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < SW; ++x) {
            if (watermark.SecondTextPixels()[y * SW + x] == Watermark::kInk) {
                rightmostInk = std::max(rightmostInk, x);
            }
        }
    }
    EXPECT_GT(rightmostInk, W) << "the line is wider than the date and time";
    EXPECT_LT(rightmostInk, SW - 3) << "the widest line is clipped";

    // 176 x 144, the narrowest size: the line is cut at the right edge, rows below it stay.
    const int w = 176, h = 144;
    std::vector<uint8_t> picture(w * h * 3 / 2, 128);
    // Five frames of 0.1 s stay within one second of the last rendering, so the source is asked
    // only once.
    for (int frame = 0; frame < 5; ++frame) {
        clock.Advance(100);
        watermark.Apply(picture.data(), w, h);
    }
    EXPECT_EQ(asked, 1) << "asked at a rendering, not at every frame";
    auto inkInRows = [&](int from, int to) {
        int ink = 0;
        for (int y = from; y < to; ++y) {
            // Counts luma bytes of value 235, the text value, in rows from to to - 1.
            ink += static_cast<int>(std::count(picture.begin() + y * w, picture.begin() + (y + 1) * w, 235));
        }
        return ink;
    };
    // The time fills rows 0 to H - 1 and the second line fills rows H to 2H - 1. Below them, the
    // rest of the luma plane stays at 128.
    EXPECT_GT(inkInRows(0, H), 0);
    EXPECT_GT(inkInRows(H, 2 * H), 0);
    EXPECT_EQ(inkInRows(2 * H, h), 0);
    EXPECT_TRUE(std::all_of(picture.begin() + 2 * H * w, picture.begin() + w * h, [](uint8_t v) { return v == 128; }));

    // Without a fix source text (no drive) the rows under the time stay as they are.
    line.clear();
    // A second later a rendering asks the source again, and it now returns an empty line.
    clock.Advance(1000);
    std::fill(picture.begin(), picture.end(), 128);
    watermark.Apply(picture.data(), w, h);
    EXPECT_EQ(asked, 2);
    EXPECT_GT(inkInRows(0, H), 0);
    // With empty text nothing is drawn below the time, not even an outline.
    EXPECT_TRUE(std::all_of(picture.begin() + H * w, picture.begin() + w * h, [](uint8_t v) { return v == 128; }));
}

} // namespace
