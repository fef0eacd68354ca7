// Settings text checks: size, UTF-8, zero bytes and element nesting; tree comparison.
#include "foundation/ConfigText.h"

#include "foundation/Util.h"

#include <cstdint>
#include <cstring>
#include <tinyxml.h>

namespace ConfigText {
namespace {

// Offset of the first byte that does not belong to valid UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF), or npos.
size_t InvalidUtf8At(const std::string& text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const uint8_t lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        uint8_t low = 0x80, high = 0xBF; // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return i;
        }
        if (size - i < length) {
            return i;
        }
        if (bytes[i + 1] < low || bytes[i + 1] > high) {
            return i;
        }
        for (size_t k = 2; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                return i;
            }
        }
        i += length;
    }
    return std::string::npos;
}

// The parser takes '<' followed by a letter, '_' or any byte from 0x80 for an element.
bool StartsName(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The deepest element nesting of the text, counted as the parser nests: a start tag opens a
// level unless it ends in "/>", an end tag closes one; comments and CDATA sections are skipped
// whole, other "<!" and "<?" constructs up to their '>'. Inside a start tag a quote opens an
// attribute value only after '=' (as the parser reads it), so "/>" or '>' inside a value does
// not end the tag. Counting errs towards deeper, never shallower.
int MaxDepth(const std::string& text)
{
    const size_t size = text.size();
    int depth = 0;
    int deepest = 0;
    size_t i = 0;
    auto skipPast = [&](const char* end) {
        const size_t found = text.find(end, i);
        i = found == std::string::npos ? size : found + std::strlen(end);
    };
    while (i < size) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        if (text.compare(i, 4, "<!--") == 0) {
            i += 4;
            skipPast("-->");
        } else if (text.compare(i, 9, "<![CDATA[") == 0) {
            i += 9;
            skipPast("]]>");
        } else if (i + 1 < size && (text[i + 1] == '!' || text[i + 1] == '?')) {
            i += 2;
            skipPast(">");
        } else if (i + 1 < size && text[i + 1] == '/') {
            i += 2;
            skipPast(">");
            depth = depth > 0 ? depth - 1 : 0;
        } else if (i + 1 < size && StartsName(text[i + 1])) {
            ++depth;
            deepest = depth > deepest ? depth : deepest;
            // Through the start tag to its '>', values in quotes taken whole.
            ++i;
            bool afterEquals = false;
            bool selfClosing = false;
            while (i < size && text[i] != '>') {
                const char c = text[i];
                if (afterEquals && (c == '"' || c == '\'')) {
                    const size_t close = text.find(c, i + 1);
                    i = close == std::string::npos ? size : close + 1;
                    afterEquals = false;
                    continue;
                }
                if (c == '=') {
                    afterEquals = true;
                } else if (!IsSpace(c)) {
                    afterEquals = false;
                }
                selfClosing = c == '/';
                ++i;
            }
            if (i < size && selfClosing) {
                --depth;
            }
            ++i;
        } else {
            ++i;
        }
    }
    return deepest;
}

bool SameAttributes(const TiXmlElement* a, const TiXmlElement* b)
{
    const TiXmlAttribute* x = a->FirstAttribute();
    const TiXmlAttribute* y = b->FirstAttribute();
    for (; x && y; x = x->Next(), y = y->Next()) {
        if (x->NameTStr() != y->NameTStr() || x->ValueStr() != y->ValueStr()) {
            return false;
        }
    }
    return !x && !y;
}

} // namespace

std::string TooLarge() { return Util::Format("larger than %u bytes", static_cast<unsigned>(kMaxBytes)); }

std::string Problem(const std::string& text)
{
    if (text.size() > kMaxBytes) {
        return TooLarge();
    }
    if (const size_t zero = text.find('\0'); zero != std::string::npos) {
        return Util::Format("a zero byte at offset %u", static_cast<unsigned>(zero));
    }
    if (const size_t bad = InvalidUtf8At(text); bad != std::string::npos) {
        return Util::Format("not valid UTF-8 at offset %u", static_cast<unsigned>(bad));
    }
    if (MaxDepth(text) > kMaxDepth) {
        return Util::Format("elements nested deeper than %d levels", kMaxDepth);
    }
    return std::string();
}

std::string Terminated(const std::string& text) { return text + std::string(8, '\0'); }

bool SameChildren(const TiXmlNode* a, const TiXmlNode* b)
{
    const TiXmlNode* x = a->FirstChild();
    const TiXmlNode* y = b->FirstChild();
    for (; x && y; x = x->NextSibling(), y = y->NextSibling()) {
        if (x->Type() != y->Type() || x->ValueStr() != y->ValueStr()) {
            return false;
        }
        if (x->ToElement() && !SameAttributes(x->ToElement(), y->ToElement())) {
            return false;
        }
        if (!SameChildren(x, y)) {
            return false;
        }
    }
    return !x && !y;
}

} // namespace ConfigText
