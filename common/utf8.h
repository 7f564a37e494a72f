// Whether bytes are UTF-8: a POSIX name may be any bytes, and an XML file
// that says it is UTF-8 must not be given others. And bytes made safe to
// show on a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace treeshift {

// Well-formed UTF-8: no stray continuation byte, no overlong form, no
// surrogate, nothing past U+10FFFF.
bool is_utf8(std::string_view text);

// The length of the well-formed UTF-8 sequence of two or more bytes at
// `at`, or 0 where none starts there.
std::size_t utf8_sequence_at(std::string_view text, std::size_t at);

// `text` as it is, but for its control bytes, shown as \xHH: 0x00-0x1F but
// tab, and 0x7F; with `c1_controls` (a terminal that reads UTF-8 and
// 8-bit controls) also 0x80-0x9F where not part of a well-formed UTF-8
// sequence, and the UTF-8 forms of U+0080-U+009F. A backslash is kept as it
// is: Windows paths are full of them.
std::string without_controls(std::string_view text, bool c1_controls);

}  // namespace treeshift
