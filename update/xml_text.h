// XML text as settings.bsp holds it: the references a value's characters
// are written in, read and written the one way both modes share, and the
// declaration that says which encoding the file's bytes are in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace treeshift {

// Element text as the system reads it: "&amp;", "&lt;", "&gt;", "&quot;",
// "&apos;" and numeric references to ASCII characters decoded. Nothing for
// any other "&": a reference the encoder could not write back the same (a
// non-ASCII character, in a code page this code does not know), or a stray
// "&"; a value read through it would come back changed.
std::optional<std::string> xml_decode(std::string_view text);

// A line of XML text as the system reads it, for a search or a look at the
// disk: each reference xml_decode decodes is decoded, any other "&" stays
// as it stands.
std::string xml_decode_what_can_be(std::string_view text);

// Text as element text: "&", "<" and ">" escaped, every other byte as it
// stands, quotes included (element text needs them not escaped).
std::string xml_encode(std::string_view text);

// Whether an XML file's text is UTF-8, from its first line: its
// declaration says encoding="UTF-8" (in any case), or it has none, which
// XML reads as UTF-8. A byte order mark before it is allowed.
bool xml_declares_utf8(std::string_view first_line);

}  // namespace treeshift
