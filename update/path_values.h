// Where a path value stands in a line of the four files, so that a rewrite
// can change the value's bytes and nothing else: the key, the quotes, the
// blanks, a comment and the line's end stay as they are.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace treeshift {

// The value's bytes in the line: [begin, end), quotes not included.
struct ValueSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The value of a script or makefile setting `key` ("SOPC_DIR",
// "BSP_ROOT_DIR", ...). The key starts the line, blanks before it allowed,
// so a line whose first non-blank is "#" holds none. In a script
// (`make_syntax` false) "=" follows the key directly, as the shell wants it;
// in a makefile any blanks, then "=" or ":=". The value starts behind the
// "=" and the blanks after it. It ends at the line's end (LF, CR or the end
// of the text) or before the first blank followed by "#", trailing blanks
// left out. A value in quotes (" or ') is the text inside them; there a "#"
// is the value's own, and only blanks or a comment may follow the closing
// quote. No span for an empty value, one whose quote is not closed, or one
// the shell or make builds ("$" or "`" anywhere in it).
std::optional<ValueSpan> setting_value(std::string_view line, std::string_view key,
                                       bool make_syntax);

// Whether the line sets `key` as setting_value finds a key: it starts the
// line, blanks before it allowed, and "=" (in a makefile, blanks and "=" or
// ":=") follows; whatever the value.
bool sets_key(std::string_view line, std::string_view key, bool make_syntax);

// The text of "<tag>text</tag>" in settings.bsp, `tag` given without its
// brackets. The element stands whole on the line: blanks before it, blanks
// and the line's end behind it, nothing else. No span for an empty text.
std::optional<ValueSpan> element_value(std::string_view line, std::string_view tag);

// An element's text as the system reads it: "&amp;", "&lt;", "&gt;",
// "&quot;", "&apos;" and numeric references to ASCII characters decoded.
// Nothing for any other "&": a reference the encoder could not write back
// the same (a non-ASCII character, in a code page this code does not know),
// or a stray "&"; a value read through it would come back changed.
std::optional<std::string> xml_decode(std::string_view text);

// A line of XML text as the system reads it, for a search: each reference
// xml_decode decodes is decoded, any other "&" stays as it stands.
std::string xml_decode_what_can_be(std::string_view text);

// A value as element text: "&", "<" and ">" escaped, every other byte as it
// stands, quotes included (element text needs them not escaped).
std::string xml_encode(std::string_view text);

}  // namespace treeshift
