#include "update/rules.h"

#include <cstring>

namespace treeshift {

void LineBuffer::append(std::string_view text) {
    if (overflowed_ || text.size() > LINE_TEXT_MAX - size_) {
        overflowed_ = true;
        return;
    }
    std::memcpy(data_ + size_, text.data(), text.size());
    size_ += text.size();
}

}  // namespace treeshift
