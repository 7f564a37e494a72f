#include "update/rules.h"

#include <cstring>

#include "update/layout_rules.h"

namespace treeshift {

void LineBuffer::append(std::string_view text) {
    if (overflowed_ || text.size() > LINE_TEXT_MAX - size_) {
        overflowed_ = true;
        return;
    }
    std::memcpy(data_ + size_, text.data(), text.size());
    size_ += text.size();
}

namespace {

std::string_view trim(std::string_view text, const char* blanks) {
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::string_view path_value(std::string_view line, RuleList rules, std::string_view* key_out) {
    if (is_layout_form(rules.value_form())) return layout_path_value(line, rules, key_out);
    for (const Rule& rule : rules) {
        const std::string_view key = rule.required[0];
        const std::size_t at = line.find(key);
        if (key.empty() || at == std::string_view::npos) continue;
        if (key_out != nullptr) *key_out = key;
        std::string_view value = line.substr(at + key.size());
        if (!value.empty() && value.back() == '\n') value.remove_suffix(1);
        if (rules.value_form() == ValueForm::xml_text) {
            value = value.substr(0, value.find('<'));
        } else {
            value = trim(value, " \t\r");
            if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') &&
                value.back() == value[0]) {
                value = value.substr(1, value.size() - 2);
            }
        }
        // A variable or a command stands for a path only the shell knows.
        if (value.empty() || value.find_first_of("$`") != std::string_view::npos) return {};
        return value;
    }
    return {};
}

std::string path_to_check(std::string_view value, ValueForm form, bool slash_only) {
    static const struct { std::string_view entity; char c; } kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''},
    };
    std::string path;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if ((form == ValueForm::xml_text || form == ValueForm::xml_element) && c == '&') {
            for (const auto& e : kEntities) {
                if (value.compare(i, e.entity.size(), e.entity) == 0) {
                    c = e.c;
                    i += e.entity.size() - 1;
                    break;
                }
            }
        }
        path += slash_only && c == '\\' ? '/' : c;
    }
    return path;
}

}  // namespace treeshift
