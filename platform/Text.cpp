// UTF-8 <-> UTF-32 with escaped stray bytes.
#include "platform/Text.h"

#include <cstdint>

namespace platform {

namespace {
constexpr char32_t kEscapeBase = 0xDC00; // stray byte b becomes U+DC00 + b (b >= 0x80)

// Picks the byte count from the value's range and spreads its bits. For example, U+00E9 gives
// 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9. The caller filters out surrogates and
// values past U+10FFFF first.
void Put(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}
} // namespace

std::wstring Utf8ToWide(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        size_t length = 0;
        char32_t cp = 0;
        char32_t minimum = 0;
        // The lead byte fixes the length and its payload bits. A byte from 0x80..0xBF or
        // 0xF8..0xFF leaves the length at 0, so it is escaped on its own.
        if (lead < 0x80) {
            length = 1;
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            cp = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            cp = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            cp = lead & 0x07;
            minimum = 0x10000;
        }
        // A sequence cut off by the end of the text is invalid. Only its lead byte is escaped, and
        // each following byte is judged again as a possible lead. For example, a lone 0xC3 at the
        // end becomes U+DCC3.
        bool valid = length > 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            // The bits keep collecting after a bad continuation byte, but valid stays false, so
            // the value is never used.
            cp = (cp << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
        valid = valid && cp >= minimum && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (valid) {
            out += static_cast<wchar_t>(cp);
            i += length;
        } else {
            out += static_cast<wchar_t>(kEscapeBase + lead);
            ++i;
        }
    }
    return out;
}

std::string WideToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        const auto cp = static_cast<char32_t>(wc);
        // An escaped code point goes back to its single byte, for example U+DCC3 to 0xC3. Any
        // U+DC80..U+DCFF in the wide text is read this way, not just the ones the decoder made.
        if (cp >= kEscapeBase + 0x80 && cp <= kEscapeBase + 0xFF) {
            out += static_cast<char>(cp - kEscapeBase);
        } else if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            out += '?'; // no mapping: the default character
        } else {
            Put(out, cp);
        }
    }
    return out;
}

} // namespace platform
