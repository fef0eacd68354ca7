// Narrow (UTF-8) and wide (UTF-32 std::wstring) texts. Bytes that are not valid UTF-8 (a file
// name written by another program) map to the code points U+DC80..U+DCFF and back, so every
// file name survives a round trip.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

} // namespace platform
