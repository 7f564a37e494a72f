// Whether bytes are UTF-8: a POSIX name may be any bytes, and an XML file
// that says it is UTF-8 must not be given others.
#pragma once

#include <string_view>

namespace treeshift {

// Well-formed UTF-8: no stray continuation byte, no overlong form, no
// surrogate, nothing past U+10FFFF.
bool is_utf8(std::string_view text);

}  // namespace treeshift
