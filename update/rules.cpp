#include "update/rules.h"

#include <cstring>


namespace treeshift {

void LineBuffer::append(std::string_view text) {
    if (text.empty()) return;  // it may have no data at all, which memcpy does not take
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

QuotedValue quoted_value(std::string_view line, std::size_t value_start) {
    const std::size_t open = line.find_first_not_of(" \t", value_start);
    if (open == std::string_view::npos || (line[open] != '"' && line[open] != '\'')) return {};
    const std::size_t close = line.find(line[open], open + 1);
    if (close == std::string_view::npos || close > line.find_first_of("\r\n", open + 1)) return {};
    return {line.substr(open, 1), open, close};
}

std::string_view path_value(std::string_view line, RuleList rules, std::string_view* key_out) {
    for (const Rule& rule : rules) {
        const std::string_view key = rule.required[0];
        const std::size_t at = line.find(key);
        if (key.empty() || at == std::string_view::npos) continue;
        if (key_out != nullptr) *key_out = key;
        const std::size_t start = at + key.size();
        std::string_view value = line.substr(start);
        value = value.substr(0, value.find_first_of("\r\n"));
        if (rules.value_form() == ValueForm::xml_text) {
            value = value.substr(0, value.find('<'));
        } else if (const QuotedValue quoted = quoted_value(line, start)) {
            value = line.substr(quoted.inside(), quoted.close - quoted.inside());
        } else {
            value = trim(value, " \t");
        }
        // A variable or a command stands for a path only the shell knows.
        if (value.empty() || value.find_first_of("$`") != std::string_view::npos) return {};
        return value;
    }
    return {};
}

const Rule* claiming_rule(std::string_view line, RuleList rules) {
    for (const Rule& rule : rules) {
        bool all = true;
        for (const std::string_view text : rule.required) {
            if (!text.empty() && line.find(text) == std::string_view::npos) all = false;
        }
        if (all && !rule.required[0].empty()) return &rule;
    }
    return nullptr;
}

WriteOutcome DirectoryRules::write(const Rule& rule, std::string_view line, TextForm form,
                                   LineBuffer& out) const {
    const ProjectDirs& dirs = form == TextForm::utf8 && utf8_dirs_ != nullptr ? *utf8_dirs_ : dirs_;
    return rule.writer(line, dirs, out);
}

std::string path_to_check(std::string_view value, ValueForm form, bool slash_only) {
    static const struct { std::string_view entity; char c; } kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''},
    };
    std::string path;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (is_xml_form(form) && c == '&') {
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
