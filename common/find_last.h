// Last occurrence of a pattern, never counting a match at the text's first byte.
#pragma once

#include <cstddef>
#include <string_view>

namespace treeshift {

// Position of the last occurrence of `pattern` in `text` that begins at or
// after the text's second byte; 0 (the text's start) when there is none.
// Overlapping occurrences count. The first byte is never a hit, so a path
// such as "\sw" keeps its leading separator.
std::size_t find_last(std::string_view text, std::string_view pattern);

}  // namespace treeshift
