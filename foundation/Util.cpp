// Shared utilities.
#include "foundation/Util.h"

#include "platform/Files.h"
#include "platform/LastError.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "foundation/Log.h"
#include "foundation/Report.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>

namespace Util {

namespace {
// Shared by Format and FormatWide, which count it in char and wchar_t units respectively.
constexpr size_t kFormatBuffer = 4096; // 4095 characters and the terminating zero

// The memory status seen by the last report; taken first when the program loads.
platform::MemoryStatus memorySnapshot = platform::GlobalMemoryStatus();

std::string MemoryPart(const char* head, uint64_t total, uint64_t avail, uint64_t previousAvail)
{
    // Used is clamped at zero, and a zero total gives 0%: 65,536K total with 16,384K available
    // shows 49,152K used, 75%.
    const uint64_t used = total > avail ? total - avail : 0;
    const unsigned percent = total ? static_cast<unsigned>(used * 100 / total) : 0;
    std::string part = Format("%s %5lluK of %lluK - %u%%", head, static_cast<unsigned long long>(used / 1024),
                              static_cast<unsigned long long>(total / 1024), percent);
    // "+" means less is available than at the last report: available dropping from 20,480K to
    // 16,384K appends "+4096K", and no change appends nothing.
    if (avail != previousAvail) {
        const bool moreUsed = avail < previousAvail;
        const uint64_t change = moreUsed ? previousAvail - avail : avail - previousAvail;
        part += Format("   %c%lluK", moreUsed ? '+' : '-', static_cast<unsigned long long>(change / 1024));
    }
    return part;
}
} // namespace

// The code page is ignored; both directions convert between UTF-8 and wide text.
std::wstring AnsiToUnicode(const std::string& text, unsigned) { return platform::Utf8ToWide(text); }
std::string UnicodeToAnsi(const std::wstring& text, unsigned) { return platform::WideToUtf8(text); }
// Since both steps use UTF-8, the result is the input text re-encoded once through wide
// characters.
std::string Utf8ToAnsi(const std::string& text, unsigned codePage)
{
    return UnicodeToAnsi(AnsiToUnicode(text, codePage), codePage);
}

std::string Format(const char* format, ...)
{
    char buffer[kFormatBuffer];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts a longer result at 4,095 characters and still ends it with a zero, so only an
    // encoding error (negative n) gives the empty string.
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return n < 0 ? std::string() : std::string(buffer);
}

std::wstring FormatWide(const wchar_t* format, ...)
{
    wchar_t buffer[kFormatBuffer];
    va_list args;
    va_start(args, format);
    // The size is given in wide characters, not bytes.
    const int n = std::vswprintf(buffer, kFormatBuffer, format, args);
    va_end(args);
    if (n < 0) {
        // vswprintf gives up on a result that does not fit; the buffer then holds the cut text.
        buffer[kFormatBuffer - 1] = L'\0';
    }
    return buffer;
}

std::string GetProgramFolder() { return platform::ProgramFolder(); }

std::string GetFolder(const std::string& path)
{
    // Both separators count: "a\\b/c.cpt" gives "a\\b/", and "c.cpt" gives "".
    const size_t last = path.find_last_of("\\/");
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

StringList SplitString(const std::string& text, const std::string& separators, unsigned flags)
{
    StringList tokens;
    // Empty text gives no tokens, even without kSkipEmpty.
    if (text.empty()) {
        return tokens;
    }
    size_t start = 0;
    while (true) {
        const size_t end = text.find_first_of(separators, start);
        const std::string token = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Without kSkipEmpty, neighbouring or trailing separators give empty tokens: "a,,b," split
        // on "," gives "a", "", "b", "".
        if (!token.empty() || !(flags & kSkipEmpty)) {
            tokens.push_back(token);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return tokens;
}

StringList FindFiles(const std::string& mask, const std::string& folder)
{
    std::string path = folder;
    // An empty folder leaves the mask as it stands, so the search is relative.
    if (!path.empty() && path.back() != '\\' && path.back() != '/') {
        path += '\\';
    }
    path += mask;
    // The prefix comes from the joined path, so a mask with a folder part such as "sub\\*.cpt"
    // keeps that part in each result.
    const std::string prefix = GetFolder(path);

    StringList result;
    std::vector<std::string> names;
    if (!platform::FindFiles(path, names)) {
        const uint32_t error = platform::GetLastError();
        // No matching file counts as an empty result, not a failure; any other error gives a
        // level-4 line.
        REPORT_CHECK_TEXT(error == platform::ERROR_NO_MORE_FILES_CODE,
                          "findHandle != (HANDLE)-1 || GetLastError() == 18L",
                          "Error starting file search with mask: '%s' (%s)", path.c_str(),
                          platform::LastErrorText(error).c_str());
        return result;
    }
    result.reserve(names.size());
    for (const std::string& name : names) {
        result.push_back(prefix + name);
    }
    return result;
}

uint32_t GetFileSize(const std::string& path)
{
    platform::File file;
    if (!file.Open(path, platform::File::Mode::Read)) {
        Report::Failure("file failed: " + platform::LastErrorText(platform::GetLastError()), "file");
        return kUnknownSize;
    }
    const int64_t size = file.Size();
    // Capture files stay far below 4 GB; a larger file reports the largest known size.
    return size < 0 ? kUnknownSize : static_cast<uint32_t>(std::min<int64_t>(size, kUnknownSize - 1));
}

bool ParseInt(const std::string& text, int& value)
{
    if (text.empty()) {
        return false;
    }
    uint32_t result = 0; // no overflow check: the value wraps like the original conversion
    for (char c : text) {
        // Reading stops at the first non-digit: "12ab" gives 12, while "abc" and "-5" give 0 and
        // still succeed.
        if (c < '0' || c > '9') {
            break;
        }
        result = result * 10 + static_cast<uint32_t>(c - '0');
    }
    value = static_cast<int>(result);
    return true;
}

namespace StringUtil {
int ToInt(const std::string& text, int defaultValue)
{
    int value = 0;
    // Only empty text gets the default; any other text yields whatever its leading digits give, 0
    // included.
    if (!ParseInt(text, value)) {
        Report::Failure(Format("Error converting string '%s' to type '%s'", text.c_str(), "int"), "false");
        return defaultValue;
    }
    return value;
}
} // namespace StringUtil

void dumpMemoryStats(const std::string& label)
{
    const platform::MemoryStatus now = platform::GlobalMemoryStatus();
    // Each part is measured against the snapshot from the previous call, or from program load for
    // the first call.
    const std::string phys = MemoryPart("phys:", now.totalPhys, now.availPhys, memorySnapshot.availPhys);
    const std::string virt = MemoryPart("virt:", now.totalVirtual, now.availVirtual, memorySnapshot.availVirtual);
    Log::Writef(Log::Detail, "Process Info: %-30s %-40s %-40s", label.c_str(), phys.c_str(), virt.c_str());
    // Updated only after the line is written, so each line shows the change since the line before.
    memorySnapshot = now;
}

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    // Bytes from 0x80 up pass through unchanged, so UTF-8 text stays intact.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            char escaped[8];
            // Six characters and the terminating zero fit in the eight-byte buffer.
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

} // namespace Util
