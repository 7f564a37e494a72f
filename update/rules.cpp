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

bool Rule::claims(std::string_view line) const {
    for (std::string_view text : required) {
        if (!text.empty() && line.find(text) == std::string_view::npos) return false;
    }
    return true;
}

const Rule* RuleList::first_claiming(std::string_view line) const {
    for (const Rule& rule : *this) {
        if (rule.claims(line)) return &rule;
    }
    return nullptr;
}

}  // namespace treeshift
