#include "run/console.h"

#include <cstdio>

#include "run/platform.h"

namespace treeshift {

std::string with_line_end(std::string_view text, std::string_view line_end) {
    static constexpr std::string_view kCrLf = "\r\n";
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find(kCrLf, at);
        if (end == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, end - at)).append(line_end);
        at = end + kCrLf.size();
    }
    return out;
}

bool StandardOutput::write(std::string_view text) {
    const std::string line = with_line_end(text, console_line_end());
    // A console window shows the characters the code page's bytes stand for.
    if (bool shown = false; write_to_console(line, shown)) return shown;
    const bool written = std::fwrite(line.data(), 1, line.size(), stdout) == line.size();
    const bool flushed = std::fflush(stdout) == 0;
    return written && flushed;
}

}  // namespace treeshift
