/*
 * Matches lines against an ordered rule table, finds the path behind a rule's key, and passes a
 * claimed line to that rule's writer, which builds the replacement in a LineBuffer. Claiming needs
 * both required texts, while path lookup goes by the first alone, so a line can yield a path that
 * no rule claims. Overflow shows only through overflowed(), so ask it before using view().
 */
#include "update/rules.h"

#include <algorithm>
#include <cstring>

#include "common/line_end.h"
#include "update/path_values.h"
#include "update/xml_text.h"

namespace treeshift {

void LineBuffer::append(std::string_view text) {
    if (text.empty()) return;  // it may have no data at all, which memcpy does not take
    // size_ grows only here and never passes LINE_TEXT_MAX, so the subtraction cannot wrap. After
    // one refused piece even short ones are refused, or the line would have a gap.
    if (overflowed_ || text.size() > LINE_TEXT_MAX - size_) {
        overflowed_ = true;
        return;
    }
    std::memcpy(data_ + size_, text.data(), text.size());
    size_ += text.size();
}

std::string_view path_value(std::string_view line, RuleList rules, std::string_view* key_out) {
    for (const Rule& rule : rules) {
        const std::string_view key = rule.required[0];
        const std::size_t at = line.find(key);
        if (key.empty() || at == std::string_view::npos) continue;
        if (key_out != nullptr) *key_out = key;
        const std::size_t start = at + key.size();
        std::string_view value;
        if (rules.value_form() == ValueForm::xml_text) {
            value = line.substr(start, next_line_end(line, start) - start);
            value = value.substr(0, value.find('<'));
        } else {
            // The to_line_end reading always yields a value, so the dereference holds. In
            // SOPC_DIR="/p/hw" the key ends at 9 and the span is [10, 15), giving /p/hw.
            const ValueSpan span = value_behind(line, start, ValueReading::to_line_end)->span;
            value = line.substr(span.begin, span.end - span.begin);
        }
        if (!names_a_path(value)) return {};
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
        // An empty first text is found in every line, so such a rule must claim none.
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
    std::string path = is_xml_form(form) ? xml_decode_what_can_be(value) : std::string(value);
    if (slash_only) std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace treeshift
