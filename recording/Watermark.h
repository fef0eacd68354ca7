// The date and time stamped into every recorded frame: white digits with a black outline in the
// top-left corner. The text is rendered into two small 8-bit images at most once per second and
// stamped from them into each planar 4:2:0 picture before it is encoded. A second line of text
// (the speed and position) may be drawn under it the same way, in the same font and size, from a
// source asked at each rendering. In pictures of 720 rows and more each image pixel covers a
// square of pixels, so the stamp stays legible where a player shrinks the picture to its screen.
//
// Threads: one watermark is used by one thread at a time, the one that runs the file capturer's
// frame writing (the streaming thread); the capturer creates and destroys it under its own
// rules. No lock is taken.
#pragma once

#include "platform/Clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// FreeType's handles, kept out of this header.
struct FT_LibraryRec_;
struct FT_FaceRec_;

class Watermark {
public:
    static constexpr int kImageWidth = 160; // pixels
    static constexpr int kImageHeight = 18; // pixels
    static constexpr int kSecondLineWidth = 256; // pixels; the second line's images are this x kImageHeight
    static constexpr uint8_t kInk = 0;
    static constexpr uint8_t kPaper = 255;
    // DejaVu Sans Bold, from Debian's fonts-dejavu-core.
    static const char* const kDefaultFontFile;

    // Loads the font and renders the current time at once. A font that cannot be loaded is logged
    // and leaves a watermark that stamps nothing.
    Watermark();
    explicit Watermark(const std::string& fontFile);
    ~Watermark();
    Watermark(const Watermark&) = delete;
    Watermark& operator=(const Watermark&) = delete;

    // The text of the second line, asked at each rendering (once a second, on the stamping
    // thread); an empty text draws no second line. Without a source there is none.
    using LineSource = std::function<std::string()>;
    void SetSecondLineSource(LineSource source);

    // Renders the current local time when at least one second has passed since the last
    // rendering, or when the clock went back.
    void Update();

    // "13.12.2026 18:28:14": a local time as the stamp reads, for others that show times the way
    // the picture does (subtitles, the last impact).
    static std::string DateTimeText(const platform::SystemTime& local);

    // How many picture pixels wide and high one image pixel is stamped in a picture of `height`
    // rows: 1 below 720 rows, 2 from 720 (so 1080p too), 3 from 1200, at most 4 (2160 rows).
    static int ScaleFor(int height);

    // Update, then Stamp at ScaleFor(height).
    void Apply(uint8_t* picture, int width, int height);

    // Stamps the last rendering into the top-left 160 x 18 pixels times `scale` of a planar 4:2:0
    // picture (and the second line into the 256 x 18 times `scale` pixels under them), clipped to
    // the picture: the luma plane of width x height bytes, then two chroma planes of
    // (width / 2) x (height / 2) at offsets width x height and width x height x 5 / 4 (a buffer of
    // width x height x 3 / 2 bytes). Ink gets luma 235, the outline ring luma 16, and the chroma
    // samples they touch 128. The picture may be the top-left corner of a larger one whose scale
    // the caller passes.
    void Stamp(uint8_t* picture, int width, int height, int scale);
    // The top-left rectangle Stamp draws into at `scale`, for the last rendering (both lines when
    // the second line has text), before clipping to the picture.
    int StampWidth(int scale) const;
    int StampHeight(int scale) const;

    // Draws any one line the stamp's way into images of width x kImageHeight (kInk and kPaper as
    // TextPixels and OutlinePixels hold them), for others that show text as the stamp does (the
    // video window's speed and position). False without a font.
    bool DrawLine(const std::string& line, uint8_t* textImage, uint8_t* outlineImage, int width);

    // False when the font could not be loaded: nothing is drawn and nothing stamped.
    bool HasFont() const { return face != nullptr; }
    // The text of the last rendering, and the two images (rows of kImageWidth bytes, row 0 on top).
    const std::string& Text() const { return text; }
    const uint8_t* TextPixels() const { return textPixels; }
    const uint8_t* OutlinePixels() const { return outlinePixels; }
    // The same for the second line (rows of kSecondLineWidth bytes); empty text: not drawn.
    const std::string& SecondText() const { return secondText; }
    const uint8_t* SecondTextPixels() const { return secondTextPixels; }
    const uint8_t* SecondOutlinePixels() const { return secondOutlinePixels; }

private:
    struct LibraryDeleter {
        void operator()(FT_LibraryRec_* library) const;
    };
    struct FaceDeleter {
        void operator()(FT_FaceRec_* face) const;
    };

    void Render(platform::FileTime utc);
    // One line of text into images of width x kImageHeight.
    void DrawText(const std::string& line, uint8_t* pixels, int width);
    static void BuildOutline(const uint8_t* pixels, uint8_t* outline, int width);
    // One line's images with their top at image row `top` (0, or kImageHeight for the second line).
    static void StampLine(const uint8_t* pixels, const uint8_t* outline, int imageWidth, int top, int scale,
                          uint8_t* picture, int width, int height);

    // Released in reverse order: the face before the library that made it.
    std::unique_ptr<FT_LibraryRec_, LibraryDeleter> library;
    std::unique_ptr<FT_FaceRec_, FaceDeleter> face;
    uint8_t textPixels[kImageWidth * kImageHeight];    // 0 ink, 255 paper, between: anti-aliased edge
    uint8_t outlinePixels[kImageWidth * kImageHeight]; // the ink grown by one pixel: 0 or 255
    platform::FileTime lastGeneration = 0;             // UTC, 100-ns units, of the last rendering
    std::string text;
    LineSource secondLineSource;
    uint8_t secondTextPixels[kSecondLineWidth * kImageHeight];
    uint8_t secondOutlinePixels[kSecondLineWidth * kImageHeight];
    std::string secondText;
};
