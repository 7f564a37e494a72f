#include "update/path_values.h"

#include <algorithm>

#include "common/line_end.h"
#include "common/text_scan.h"

namespace treeshift {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_quote(char c) { return c == '"' || c == '\''; }

std::size_t skip_blanks(std::string_view text, std::size_t at) {
    while (at < text.size() && is_blank(text[at])) ++at;
    return at;
}

// Behind a closing quote the shell reads a comment only after a blank; any
// other byte would join the quoted text to more of the value.
bool only_comment_follows(std::string_view text, std::size_t at) {
    const std::size_t next = skip_blanks(text, at);
    return next == text.size() || (next > at && text[next] == '#');
}

// Where an unquoted value the shell reads ends: before the first blank
// followed by "#", looked for from `at` on (so that "KEY= # note" is an
// empty value), or at the text's end.
std::size_t comment_start(std::string_view text, std::size_t at) {
    for (std::size_t i = at; i + 1 < text.size(); ++i) {
        if (is_blank(text[i]) && text[i + 1] == '#') return i;
    }
    return text.size();
}

// Where the value of `key` starts looking, behind its "=" (or ":="), when
// the key starts the line; nothing else.
std::optional<std::size_t> behind_key(std::string_view text, std::string_view key, SettingSyntax syntax) {
    std::size_t at = skip_blanks(text, 0);
    if (key.empty() || !take_word(text, at, key)) return std::nullopt;
    if (syntax == SettingSyntax::make) {
        at = skip_blanks(text, at);
        take_word(text, at, ":");
    }
    if (!take_word(text, at, "=")) return std::nullopt;
    return at;
}

}  // namespace

std::optional<SettingValue> value_behind(std::string_view line, std::size_t value_start,
                                         ValueReading reading) {
    const std::string_view text = line.substr(0, next_line_end(line, value_start));
    const std::size_t at = std::min(value_start, text.size());
    const std::size_t begin = skip_blanks(text, at);
    if (begin < text.size() && is_quote(text[begin])) {
        const std::size_t close = text.find(text[begin], begin + 1);
        const bool closed = close != std::string_view::npos;
        if (reading == ValueReading::shell && (!closed || !only_comment_follows(text, close + 1))) {
            return std::nullopt;
        }
        if (closed) return SettingValue{{begin + 1, close}, text.substr(begin, 1)};
    }
    std::size_t end = reading == ValueReading::shell ? comment_start(text, at) : text.size();
    while (end > begin && is_blank(text[end - 1])) --end;
    return SettingValue{{begin, std::max(begin, end)}, {}};
}

bool names_a_path(std::string_view value) {
    return !value.empty() && value.find_first_of("$`") == std::string_view::npos;
}

bool sets_key(std::string_view line, std::string_view key, SettingSyntax syntax) {
    return behind_key(line.substr(0, next_line_end(line)), key, syntax).has_value();
}

std::optional<ValueSpan> setting_value(std::string_view line, std::string_view key,
                                       SettingSyntax syntax) {
    const std::optional<std::size_t> after =
        behind_key(line.substr(0, next_line_end(line)), key, syntax);
    if (!after) return std::nullopt;
    const std::optional<SettingValue> value = value_behind(line, *after, ValueReading::shell);
    if (!value || !names_a_path(line.substr(value->span.begin, value->span.end - value->span.begin))) {
        return std::nullopt;
    }
    return value->span;
}

std::optional<ValueSpan> element_value(std::string_view line, std::string_view tag) {
    const std::string_view text = line.substr(0, next_line_end(line));
    std::size_t at = skip_blanks(text, 0);
    if (tag.empty() || !take_word(text, at, "<") || !take_word(text, at, tag) || !take_word(text, at, ">")) {
        return std::nullopt;
    }
    const std::size_t begin = at;
    const std::size_t end = text.find('<', begin);
    if (end == std::string_view::npos || end == begin) return std::nullopt;
    at = end;
    if (!take_word(text, at, "</") || !take_word(text, at, tag) || !take_word(text, at, ">") ||
        skip_blanks(text, at) != text.size()) {
        return std::nullopt;
    }
    return ValueSpan{begin, end};
}

}  // namespace treeshift
