// Renders the date and time with FreeType into the text and outline images and stamps them into
// planar 4:2:0 pictures.
#include "recording/Watermark.h"

#include "foundation/Log.h"
#include "foundation/Profiler.h"
#include "foundation/Util.h"

#include <algorithm>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

constexpr int kFontHeight = 12; // pixels
// The text rectangle inside the images; right and bottom edges excluded. The right edge is the
// image width less kTextMargin.
constexpr int kTextLeft = 2;
constexpr int kTextTop = 2;
constexpr int kTextMargin = 2;
constexpr int kTextBottom = 16;

constexpr uint8_t kInkLuma = 235;
constexpr uint8_t kOutlineLuma = 16;
constexpr uint8_t kNeutralChroma = 128;

// Coverage of pixel col in one row of a rendered glyph, 0..255.
int Coverage(const FT_Bitmap& bitmap, const unsigned char* row, unsigned col)
{
    if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        return (row[col >> 3] >> (7 - (col & 7))) & 1 ? 255 : 0;
    }
    return row[col];
}

} // namespace

const char* const Watermark::kDefaultFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

void Watermark::LibraryDeleter::operator()(FT_LibraryRec_* lib) const { FT_Done_FreeType(lib); }

void Watermark::FaceDeleter::operator()(FT_FaceRec_* f) const { FT_Done_Face(f); }

Watermark::Watermark() : Watermark(kDefaultFontFile) {}

Watermark::Watermark(const std::string& fontFile)
{
    FT_Library newLibrary = nullptr;
    FT_Error error = FT_Init_FreeType(&newLibrary);
    if (error == 0) {
        library.reset(newLibrary);
        FT_Face newFace = nullptr;
        error = FT_New_Face(newLibrary, fontFile.c_str(), 0, &newFace);
        if (error == 0) {
            face.reset(newFace);
            error = FT_Set_Pixel_Sizes(newFace, 0, kFontHeight);
        }
    }
    if (error != 0) {
        face.reset();
        Log::Writef(Log::Error, "Watermark font '%s' could not be loaded (FreeType error %d), frames get no date and time",
                    fontFile.c_str(), error);
    }
    // The first frame already shows the time, whatever the clock says.
    ProfileScope scope(Profiler::WatermarkGen);
    Render(platform::GetSystemTimeAsFileTime());
}

Watermark::~Watermark() = default;

void Watermark::SetSecondLineSource(LineSource source)
{
    secondLineSource = std::move(source);
    Render(platform::GetSystemTimeAsFileTime());
}

bool Watermark::DrawLine(const std::string& line, uint8_t* textImage, uint8_t* outlineImage, int width)
{
    const size_t bytes = static_cast<size_t>(width) * kImageHeight;
    std::memset(textImage, kPaper, bytes);
    std::memset(outlineImage, kPaper, bytes);
    if (!face || width < 4) {
        return false;
    }
    DrawText(line, textImage, width);
    BuildOutline(textImage, outlineImage, width);
    return true;
}

void Watermark::Update()
{
    ProfileScope scope(Profiler::WatermarkGen);
    const platform::FileTime now = platform::GetSystemTimeAsFileTime();
    // Unsigned on purpose: a clock set back gives a huge difference and renders at once.
    if (now - lastGeneration < platform::kFileTimeUnitsPerSecond) {
        return;
    }
    Render(now);
}

void Watermark::Render(platform::FileTime utc)
{
    lastGeneration = utc;
    std::memset(textPixels, kPaper, sizeof textPixels);
    std::memset(outlinePixels, kPaper, sizeof outlinePixels);
    std::memset(secondTextPixels, kPaper, sizeof secondTextPixels);
    std::memset(secondOutlinePixels, kPaper, sizeof secondOutlinePixels);
    secondText = secondLineSource ? secondLineSource() : std::string();
    if (face && !secondText.empty()) {
        DrawText(secondText, secondTextPixels, kSecondLineWidth);
        BuildOutline(secondTextPixels, secondOutlinePixels, kSecondLineWidth);
    }
    platform::SystemTime local;
    if (!platform::FileTimeToLocalSystemTime(utc, local)) {
        text.clear(); // a time the calendar cannot show: stamp nothing rather than a wrong date
        return;
    }
    text = DateTimeText(local);
    if (face) {
        DrawText(text, textPixels, kImageWidth);
        BuildOutline(textPixels, outlinePixels, kImageWidth);
    }
}

// Left and top aligned in the text rectangle, one line, clipped to it. Glyphs are rendered in
// two levels: at 12 pixels anti-aliasing leaves most of a stroke grey, grey is not ink, and the
// outline would then swallow the digits; hinted monochrome glyphs keep solid two-pixel stems.
// Grey coverage, should a font deliver it anyway, is kept: such pixels count as neither ink nor
// paper.
void Watermark::DrawText(const std::string& line, uint8_t* pixels, int width)
{
    const int textRight = width - kTextMargin;
    FT_Face f = face.get();
    const int ascender = static_cast<int>((f->size->metrics.ascender + 63) >> 6); // pixels
    const int baseline = kTextTop + ascender;
    int penX = kTextLeft; // pixels
    for (unsigned char c : line) {
        if (penX >= textRight) {
            break;
        }
        if (FT_Load_Char(f, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
            continue;
        }
        const FT_GlyphSlot glyph = f->glyph;
        const FT_Bitmap& bitmap = glyph->bitmap;
        const int left = penX + glyph->bitmap_left;
        const int top = baseline - glyph->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const int y = top + static_cast<int>(row);
            if (y < kTextTop || y >= kTextBottom) {
                continue;
            }
            const unsigned char* source = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
            for (unsigned col = 0; col < bitmap.width; ++col) {
                const int x = left + static_cast<int>(col);
                if (x < kTextLeft || x >= textRight) {
                    continue;
                }
                uint8_t& pixel = pixels[y * width + x];
                pixel = static_cast<uint8_t>(std::min(static_cast<int>(pixel), 255 - Coverage(bitmap, source, col)));
            }
        }
        penX += static_cast<int>((glyph->advance.x + 32) >> 6);
    }
}

// The outline is ink wherever any of the nine text pixels around it is not paper: the ink grown
// by one pixel in every direction, over the columns 1..width-3 and rows 2..16.
void Watermark::BuildOutline(const uint8_t* pixels, uint8_t* outline, int width)
{
    for (int y = 2; y <= 16; ++y) {
        for (int x = 1; x <= width - 3; ++x) {
            bool paper = true;
            for (int dy = -1; dy <= 1 && paper; ++dy) {
                const uint8_t* row = pixels + (y + dy) * width + x;
                paper = row[-1] == kPaper && row[0] == kPaper && row[1] == kPaper;
            }
            outline[y * width + x] = paper ? kPaper : kInk;
        }
    }
}

std::string Watermark::DateTimeText(const platform::SystemTime& local)
{
    return Util::Format("%02d.%02d.%04d %02d:%02d:%02d", local.day, local.month, local.year, local.hour, local.minute,
                        local.second);
}

int Watermark::ScaleFor(int height) { return std::clamp((height + 240) / 480, 1, 4); }

int Watermark::StampWidth(int scale) const
{
    return scale * (secondText.empty() ? kImageWidth : std::max(kImageWidth, kSecondLineWidth));
}

int Watermark::StampHeight(int scale) const { return scale * kImageHeight * (secondText.empty() ? 1 : 2); }

void Watermark::Apply(uint8_t* picture, int width, int height)
{
    Update();
    Stamp(picture, width, height, ScaleFor(height));
}

void Watermark::Stamp(uint8_t* picture, int width, int height, int scale)
{
    ProfileScope scope(Profiler::WatermarkSet);
    if (!face || !picture || width <= 0 || height <= 0 || scale < 1) {
        return;
    }
    StampLine(textPixels, outlinePixels, kImageWidth, 0, scale, picture, width, height);
    if (!secondText.empty()) {
        StampLine(secondTextPixels, secondOutlinePixels, kSecondLineWidth, kImageHeight, scale, picture, width, height);
    }
}

// One line's images into the picture, each image pixel a scale x scale square, clipped to the
// picture.
void Watermark::StampLine(const uint8_t* textImage, const uint8_t* outlineImage, int imageWidth, int top, int scale,
                          uint8_t* picture, int width, int height)
{
    const int columns = std::min(width, imageWidth * scale);
    const size_t lumaBytes = static_cast<size_t>(width) * static_cast<size_t>(height);
    uint8_t* luma = picture;
    uint8_t* chromaA = picture + lumaBytes;
    uint8_t* chromaB = picture + lumaBytes * 5 / 4;
    const int chromaWidth = width / 2;
    const int chromaHeight = height / 2;
    for (int row = 0; row < kImageHeight; ++row) {
        const uint8_t* t = textImage + row * imageWidth;
        const uint8_t* o = outlineImage + row * imageWidth;
        for (int repeat = 0; repeat < scale; ++repeat) {
            const int y = (top + row) * scale + repeat;
            if (y >= height) {
                return;
            }
            uint8_t* lumaRow = luma + static_cast<size_t>(y) * width;
            // An odd last row or column has no chroma sample of its own: writing one there would
            // land in the next row or past the plane.
            const bool chromaRow = y / 2 < chromaHeight;
            const size_t chromaOffset = static_cast<size_t>(y / 2) * chromaWidth;
            for (int x = 0; x < columns; ++x) {
                const int source = scale == 1 ? x : x / scale;
                if (t[source] == kInk) {
                    lumaRow[x] = kInkLuma;
                } else if (o[source] == kInk) {
                    lumaRow[x] = kOutlineLuma;
                } else {
                    continue;
                }
                if (chromaRow && x / 2 < chromaWidth) {
                    chromaA[chromaOffset + x / 2] = kNeutralChroma;
                    chromaB[chromaOffset + x / 2] = kNeutralChroma;
                }
            }
        }
    }
}
