// Buffer limits shared by the run and the file updates.
#pragma once

#include <cstddef>

namespace treeshift {

// Room for a directory string, or a base name or tail cut out of a line:
// at most 259 bytes of text plus the terminator, as the Windows API counts it.
inline constexpr std::size_t PATH_LIMIT = 260;

// Room for one line read or written: at most 1023 bytes of text, LF counted.
inline constexpr std::size_t LINE_LIMIT = 1024;

// The longest text either buffer may hold.
inline constexpr std::size_t PATH_TEXT_MAX = PATH_LIMIT - 1;
inline constexpr std::size_t LINE_TEXT_MAX = LINE_LIMIT - 1;

}  // namespace treeshift
