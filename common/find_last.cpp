#include "common/find_last.h"

namespace treeshift {

std::size_t find_last(std::string_view text, std::string_view pattern) {
    // Searching forward from one byte past each hit ends on the hit with the
    // greatest start, overlaps included; rfind finds that one directly. A hit
    // at 0 is not a hit, and 0 is also the "nothing found" answer.
    const std::size_t hit = text.rfind(pattern);
    return hit == std::string_view::npos ? 0 : hit;
}

}  // namespace treeshift
