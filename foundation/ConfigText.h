// Checks on a settings text before the XML parser sees it, and the comparison of a saved
// settings tree with what reads back from its file.
//
// The parser trusts its input: it recurses once per nesting level (deep nesting overflows the
// stack), follows UTF-8 lead bytes past the end of a cut sequence, and stops at a zero byte.
// So a text is refused unless it is small, shallow, valid UTF-8 and free of zero bytes.
#pragma once

#include <cstddef>
#include <string>

class TiXmlNode;

namespace ConfigText {

inline constexpr size_t kMaxBytes = 1024 * 1024; // a settings file is a few kilobytes
inline constexpr int kMaxDepth = 64;              // element nesting; settings use four levels

// Why the text cannot be handed to the parser ("elements nested deeper than 64", ...), or an
// empty string when it can.
std::string Problem(const std::string& text);

// The problem of a text above kMaxBytes.
std::string TooLarge();

// The text with the zero bytes the parser may read past its end.
std::string Terminated(const std::string& text);

// True when the children of a and b are the same elements, attributes (names, values, order),
// texts and comments.
bool SameChildren(const TiXmlNode* a, const TiXmlNode* b);

} // namespace ConfigText
