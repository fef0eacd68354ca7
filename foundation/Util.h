// Small shared services: text conversion, printf-style formatting, splitting, finding files by
// mask, file sizes, the program folder and the memory report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Util {

using StringList = std::vector<std::string>;

// Narrow texts are UTF-8 here; the code page argument is kept for callers and ignored.
constexpr unsigned kDefaultCodePage = 0;
std::wstring AnsiToUnicode(const std::string& text, unsigned codePage = kDefaultCodePage);
std::string UnicodeToAnsi(const std::wstring& text, unsigned codePage = kDefaultCodePage);
std::string Utf8ToAnsi(const std::string& text, unsigned codePage = kDefaultCodePage);

// printf-style, cut at 4095 characters.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::wstring FormatWide(const wchar_t* format, ...);

// Program folder with its trailing separator.
std::string GetProgramFolder();
// Everything up to and including the last "\" or "/"; empty when there is neither.
std::string GetFolder(const std::string& path);

constexpr unsigned kSkipEmpty = 1; // SplitString flag: drop empty tokens
StringList SplitString(const std::string& text, const std::string& separators, unsigned flags);

// Full paths of the entries in folder matching mask.
StringList FindFiles(const std::string& mask, const std::string& folder);

constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;
// Byte size of a file, or kUnknownSize (with a level-4 line) when it cannot be opened.
uint32_t GetFileSize(const std::string& path);

// text as a JSON string literal, quotes included; control characters and <, >, & as \u escapes
// (safe inside an HTML page as well).
std::string JsonString(const std::string& text);

// The integer rule of the settings: leading decimal digits, no sign; only the empty text fails.
bool ParseInt(const std::string& text, int& value);

namespace StringUtil {
// ParseInt with a level-4 line and the default on failure.
int ToInt(const std::string& text, int defaultValue);
} // namespace StringUtil

// One level-0 line with the physical and virtual memory in use and the change since the last call.
void dumpMemoryStats(const std::string& label);

} // namespace Util
