// Method texts and picture sizes each codec accepts.
#include "dodidada/library/MethodNames.h"

#include "dodidada/dodidada.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <strings.h>

namespace dodidada {

namespace {

// Pairs a settings text with the library constant it selects. In each table the first entry is the
// one used when the text is missing or empty.
struct Name {
    const char* text;
    int value;
};

// Compares the whole text with each entry in turn, ignoring case, so "fastint" selects FASTINT. A
// text that matches no entry, such as "FAST", gives nullopt rather than the default, so callers
// can tell it apart and report it.
template <size_t N>
std::optional<int> Find(const Name (&names)[N], const char* text)
{
    // A missing text means the default, as an empty setting does.
    if (!text || !*text) {
        return names[0].value;
    }
    for (const Name& name : names) {
        if (::strcasecmp(name.text, text) == 0) {
            return name.value;
        }
    }
    return std::nullopt;
}

const Name avDct[] = {{"AUTO", FF_DCT_AUTO}, {"INT", FF_DCT_INT}, {"FASTINT", FF_DCT_FASTINT}};
const Name avIdct[] = {{"AUTO", FF_IDCT_AUTO},
                       {"INT", FF_IDCT_INT},
                       {"SIMPLE", FF_IDCT_SIMPLE},
                       {"ARM", FF_IDCT_ARM},
                       {"SIMPLEARM", FF_IDCT_SIMPLEARM}};
// AUTO and INT both select the accurate integer transform, and only FASTINT selects the fast one.
const Name jpegDct[] = {{"AUTO", JDCT_ISLOW}, {"INT", JDCT_ISLOW}, {"FASTINT", JDCT_IFAST}};

} // namespace

std::optional<int> AvDctAlgo(const char* text) { return Find(avDct, text); }

std::optional<int> AvIdctAlgo(const char* text) { return Find(avIdct, text); }

std::optional<J_DCT_METHOD> JpegDctMethod(const char* text)
{
    const std::optional<int> method = Find(jpegDct, text);
    return method ? std::optional<J_DCT_METHOD>(static_cast<J_DCT_METHOD>(*method)) : std::nullopt;
}

// Null and empty texts count as known, so only a non-empty unknown text reaches the string
// concatenation. When dct "X" and idct "Y" are both unknown, the two messages are joined with ";
// ".
std::string MethodProblem(const char* dct, const char* idct)
{
    std::string problem;
    if (!AvDctAlgo(dct)) {
        problem = std::string("unknown dct method \"") + dct + "\", AUTO used";
    }
    if (!AvIdctAlgo(idct)) {
        problem += std::string(problem.empty() ? "" : "; ") + "unknown idct method \"" + idct +
                   "\", AUTO used";
    }
    return problem;
}

// The checks run in order: a positive size first, then the limits of the named codec. For H.263,
// 642x480 fails on 642 % 4 = 2 before the 2048x1152 limit is checked.
std::string SizeProblem(int codec, int width, int height)
{
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width <= 0 || height <= 0) {
        return "picture size " + size + " is empty";
    }
    if (codec == VideoAPI::MJPEG) {
        if (width % 2 || height % 2) {
            return "picture size " + size + " is odd; 4:2:0 needs even sizes";
        }
        if (width > 65500 || height > 65500) {
            return "picture size " + size + " is larger than JPEG allows";
        }
        return {};
    }
    if (codec == VideoAPI::H263) {
        if (width % 4 || height % 4) {
            return "picture size " + size + " is not a multiple of 4 as H.263 needs";
        }
        if (width > 2048 || height > 1152) {
            return "picture size " + size + " is larger than H.263 allows (2048x1152)";
        }
        return {};
    }
    return "unknown codec " + std::to_string(codec);
}

} // namespace dodidada
