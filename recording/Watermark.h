// The date and time stamped into every recorded frame: white digits with a black outline in the
// top-left corner. The text is rendered into two small 8-bit images at most once per second and
// stamped from them into each planar 4:2:0 picture before it is encoded.
//
// Threads: one watermark is used by one thread at a time, the one that runs the file capturer's
// frame writing (the streaming thread); the capturer creates and destroys it under its own
// rules. No lock is taken.
#pragma once

#include "platform/Clock.h"

#include <cstdint>
#include <memory>
#include <string>

// FreeType's handles, kept out of this header.
struct FT_LibraryRec_;
struct FT_FaceRec_;

class Watermark {
public:
    static constexpr int kImageWidth = 160; // pixels
    static constexpr int kImageHeight = 18; // pixels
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

    // Renders the current local time when at least one second has passed since the last
    // rendering, or when the clock went back.
    void Update();

    // Update, then stamps the images into the top-left 160 x 18 pixels of a planar 4:2:0 picture:
    // the luma plane of width x height bytes, then two chroma planes of (width / 2) x (height / 2)
    // at offsets width x height and width x height x 5 / 4 (a buffer of width x height x 3 / 2
    // bytes). Ink gets luma 235, the outline ring luma 16, and the chroma samples they touch 128.
    void Apply(uint8_t* picture, int width, int height);

    // False when the font could not be loaded: nothing is drawn and nothing stamped.
    bool HasFont() const { return face != nullptr; }
    // The text of the last rendering, and the two images (rows of kImageWidth bytes, row 0 on top).
    const std::string& Text() const { return text; }
    const uint8_t* TextPixels() const { return textPixels; }
    const uint8_t* OutlinePixels() const { return outlinePixels; }

private:
    struct LibraryDeleter {
        void operator()(FT_LibraryRec_* library) const;
    };
    struct FaceDeleter {
        void operator()(FT_FaceRec_* face) const;
    };

    void Render(platform::FileTime utc);
    void DrawText();
    void BuildOutline();

    // Released in reverse order: the face before the library that made it.
    std::unique_ptr<FT_LibraryRec_, LibraryDeleter> library;
    std::unique_ptr<FT_FaceRec_, FaceDeleter> face;
    uint8_t textPixels[kImageWidth * kImageHeight];    // 0 ink, 255 paper, between: anti-aliased edge
    uint8_t outlinePixels[kImageWidth * kImageHeight]; // the ink grown by one pixel: 0 or 255
    platform::FileTime lastGeneration = 0;             // UTC, 100-ns units, of the last rendering
    std::string text;
};
