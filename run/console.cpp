#include "run/console.h"

#include <cstdio>

namespace treeshift {

bool StandardOutput::write(std::string_view text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    const bool flushed = std::fflush(stdout) == 0;
    return written && flushed;
}

}  // namespace treeshift
