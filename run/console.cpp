#include "run/console.h"

#include <cstdio>

#include "run/platform.h"

namespace treeshift {

bool StandardOutput::write(std::string_view text) {
    // A console window shows the characters the code page's bytes stand for.
    if (bool shown = false; write_to_console(text, shown)) return shown;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    const bool flushed = std::fflush(stdout) == 0;
    return written && flushed;
}

}  // namespace treeshift
