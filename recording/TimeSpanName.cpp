// Pattern filling without printf on an outside format.
#include "recording/TimeSpanName.h"

#include <cstdio>
#include <vector>

namespace TimeSpanName {

namespace {

// Six start fields and six end fields; Parse refuses a thirteenth.
constexpr size_t kMaxFields = 12;

// Each field is paired with the literal before it; the last piece holds the trailing text with an
// empty spec, so n fields give n + 1 pieces.
struct Piece {
    std::string literal; // text before the field
    std::string spec;    // a complete single-integer printf spec, or empty for trailing text
};

// Splits the pattern into literals and integer fields; false for anything else.
bool Parse(const std::string& pattern, std::vector<Piece>& pieces)
{
    pieces.clear();
    Piece current;
    size_t i = 0;
    // "%04d-%02d_x" gives {"", "%04d"}, {"-", "%02d"}, {"_x", ""}.
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c != '%') {
            current.literal += c;
            ++i;
            continue;
        }
        // "%%" becomes a plain '%' in the literal, so it never reaches snprintf.
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            current.literal += '%';
            i += 2;
            continue;
        }
        std::string spec = "%";
        ++i;
        while (i < pattern.size() && std::string_view("-+ 0#").find(pattern[i]) != std::string_view::npos) {
            spec += pattern[i++];
        }
        size_t digits = 0;
        // Width and precision take at most three digits each. A fourth digit then stands where the
        // conversion letter belongs, so "%1000d" is refused.
        while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9' && digits < 3) {
            spec += pattern[i++];
            ++digits;
        }
        if (i < pattern.size() && pattern[i] == '.') {
            spec += pattern[i++];
            digits = 0;
            while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9' && digits < 3) {
                spec += pattern[i++];
                ++digits;
            }
        }
        while (i < pattern.size() && (pattern[i] == 'h' || pattern[i] == 'l')) {
            ++i; // length modifiers: every field is an int here
        }
        if (i >= pattern.size() || (pattern[i] != 'd' && pattern[i] != 'i' && pattern[i] != 'u')) {
            return false;
        }
        // 'i' is rebuilt as 'd', which prints an int the same way.
        spec += pattern[i] == 'u' ? 'u' : 'd';
        ++i;
        current.spec = spec;
        pieces.push_back(current);
        current = Piece{};
        // This is checked after the push, so the thirteenth field fails while twelve pass.
        if (pieces.size() > kMaxFields) {
            return false;
        }
    }
    // The trailing piece is pushed even when it is empty, which IsOpenName relies on when it
    // counts kMaxFields + 1 pieces.
    pieces.push_back(current);
    return true;
}

int Field(const platform::SystemTime& start, const platform::SystemTime& end, size_t index)
{
    // Fields 0..5 come from start and 6..11 from end, and index % 6 picks the member: field 7 is
    // the end month.
    const platform::SystemTime& t = index < 6 ? start : end;
    switch (index % 6) {
    case 0: return t.year;
    case 1: return t.month;
    case 2: return t.day;
    case 3: return t.hour;
    case 4: return t.minute;
    default: return t.second;
    }
}

std::string LastComponent(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The minimum field width of a rebuilt spec ("%04d" gives 4).
size_t Width(const std::string& spec)
{
    // Position 0 holds the '%'; the flags are skipped so that a '0' flag is not read as width.
    size_t i = 1;
    while (i < spec.size() && std::string_view("-+ 0#").find(spec[i]) != std::string_view::npos) {
        ++i;
    }
    size_t width = 0;
    while (i < spec.size() && spec[i] >= '0' && spec[i] <= '9') {
        width = width * 10 + static_cast<size_t>(spec[i++] - '0');
    }
    return width;
}

} // namespace

// IsOpenName compares each end field of a name against these values.
platform::SystemTime Placeholder()
{
    platform::SystemTime t;
    t.year = 7777;
    t.month = t.day = t.hour = t.minute = t.second = 77;
    return t;
}

bool IsValidPattern(const std::string& pattern)
{
    std::vector<Piece> pieces;
    return Parse(pattern, pieces);
}

bool Format(const std::string& pattern, const platform::SystemTime& start, const platform::SystemTime& end,
            std::string& out)
{
    std::vector<Piece> pieces;
    if (!Parse(pattern, pieces)) {
        return false;
    }
    std::string result;
    // Piece i holds field i, so the first spec gets the start year and the seventh gets the end
    // year.
    for (size_t i = 0; i < pieces.size(); ++i) {
        result += pieces[i].literal;
        if (!pieces[i].spec.empty()) {
            char field[32];
            // The spec was rebuilt above from flags, width, precision and d/u only.
            std::snprintf(field, sizeof field, pieces[i].spec.c_str(), Field(start, end, i));
            result += field;
        }
    }
    out = result;
    return true;
}

bool FormatUtc(const std::string& pattern, platform::FileTime start, platform::FileTime end, std::string& out)
{
    platform::SystemTime localStart;
    platform::SystemTime localEnd;
    // If either conversion fails, out is left unchanged.
    if (!platform::FileTimeToLocalSystemTime(start, localStart) || !platform::FileTimeToLocalSystemTime(end, localEnd)) {
        return false;
    }
    return Format(pattern, localStart, localEnd, out);
}

bool FormatOpen(const std::string& pattern, platform::FileTime start, std::string& out)
{
    platform::SystemTime localStart;
    if (!platform::FileTimeToLocalSystemTime(start, localStart)) {
        return false;
    }
    return Format(pattern, localStart, Placeholder(), out);
}

bool IsOpenName(const std::string& pattern, const std::string& path)
{
    std::vector<Piece> pieces;
    // Only the pattern's last component is matched, and it must hold all twelve fields, which
    // makes thirteen pieces.
    if (!Parse(LastComponent(pattern), pieces) || pieces.size() != kMaxFields + 1) {
        return false; // without all twelve fields the end is not in the name
    }
    const std::string name = LastComponent(path);
    const platform::SystemTime placeholder = Placeholder();
    size_t at = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        if (name.compare(at, piece.literal.size(), piece.literal) != 0) {
            return false;
        }
        at += piece.literal.size();
        if (piece.spec.empty()) {
            break;
        }
        // Digits up to the next literal; a field right behind another takes its width only.
        const bool adjacent = i + 1 < pieces.size() && pieces[i + 1].literal.empty();
        // For "%04d%02d", "20240315" splits as 2024 and 03 by width. A field followed by a literal
        // takes every digit up to it.
        const size_t limit = adjacent ? Width(piece.spec) : std::string::npos;
        size_t digits = 0;
        int value = 0;
        // At most nine digits, so value stays within int.
        while (at < name.size() && digits < limit && name[at] >= '0' && name[at] <= '9' && digits < 9) {
            value = value * 10 + (name[at++] - '0');
            ++digits;
        }
        // Start fields accept any digits; end fields must equal the placeholder's 7777 or 77.
        if (digits == 0 || (i >= 6 && value != Field(placeholder, placeholder, i))) {
            return false;
        }
    }
    // The whole name must be used up: text after the trailing literal, such as an added suffix,
    // fails.
    return at == name.size();
}

} // namespace TimeSpanName
