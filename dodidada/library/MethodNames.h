// The dct and idct method texts of the settings, mapped onto the transforms of libjpeg and
// libavcodec. Texts compare without regard to case; an unknown text maps to nothing and the
// codec falls back to AUTO.
#pragma once

#include <cstddef>
#include <cstdio> // jpeglib.h needs size_t and FILE
#include <jpeglib.h>

#include <optional>
#include <string>

namespace dodidada {

// libavcodec's dct_algo: AUTO, INT, FASTINT.
std::optional<int> AvDctAlgo(const char* text);
// libavcodec's idct_algo: AUTO, INT, SIMPLE, ARM, SIMPLEARM.
std::optional<int> AvIdctAlgo(const char* text);
// libjpeg's forward transform: AUTO and INT the accurate integer one, FASTINT the fast one.
std::optional<J_DCT_METHOD> JpegDctMethod(const char* text);

// "" when both texts are known, else the state text naming the unknown one(s).
std::string MethodProblem(const char* dct, const char* idct);

// "" when the codec takes a picture of this size, else the state text. MJPEG takes even
// sizes, H.263 multiples of 4 up to 2048x1152; both need a positive size.
std::string SizeProblem(int codec, int width, int height);

} // namespace dodidada
