// Where a line ends, as an editor counts line ends: at an LF, a CR LF or a
// lone CR. The line pass and the notes count lines so, and a line's text
// is what stands before its end.
#pragma once

#include <cstddef>
#include <string_view>

namespace treeshift {

// Where the first line end at or after `from` starts: the first LF or CR
// (a CR LF's CR), or the text's size when none follows. The text before it
// is one line's text, the first an editor shows of a piece that holds a
// lone CR.
inline std::size_t next_line_end(std::string_view text, std::size_t from = 0) {
    const std::size_t at = text.find_first_of("\r\n", from);
    return at == std::string_view::npos ? text.size() : at;
}

// A line without its end: its last LF, CR LF or lone CR goes, all before
// it stays (a replacement's LF inside a directory's name too).
inline std::string_view without_line_end(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace treeshift
