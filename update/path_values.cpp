#include "update/path_values.h"

#include <algorithm>

namespace treeshift {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The line without its end: up to the first LF or CR.
std::string_view line_text(std::string_view line) {
    return line.substr(0, line.find_first_of("\r\n"));
}

std::size_t skip_blanks(std::string_view text, std::size_t at) {
    while (at < text.size() && is_blank(text[at])) ++at;
    return at;
}

// Whether `word` stands at `at`; if so, `at` moves past it.
bool take(std::string_view text, std::size_t& at, std::string_view word) {
    if (at > text.size() || text.substr(at, word.size()) != word) return false;
    at += word.size();
    return true;
}

// Behind a closing quote the shell reads a comment only after a blank; any
// other byte would join the quoted text to more of the value.
bool only_comment_follows(std::string_view text, std::size_t at) {
    const std::size_t next = skip_blanks(text, at);
    return next == text.size() || (next > at && text[next] == '#');
}

std::optional<ValueSpan> span_of(std::string_view text, std::size_t begin, std::size_t end) {
    const std::string_view value = text.substr(begin, end - begin);
    // A variable or a command stands for a path only the shell or make knows.
    if (value.empty() || value.find_first_of("$`") != std::string_view::npos) return std::nullopt;
    return ValueSpan{begin, end};
}

}  // namespace

namespace {

// Where the value of `key` starts looking, behind its "=" (or ":="), when
// the key starts the line; nothing else.
std::optional<std::size_t> behind_key(std::string_view text, std::string_view key, bool make_syntax) {
    std::size_t at = skip_blanks(text, 0);
    if (key.empty() || !take(text, at, key)) return std::nullopt;
    if (make_syntax) {
        at = skip_blanks(text, at);
        take(text, at, ":");
    }
    if (!take(text, at, "=")) return std::nullopt;
    return at;
}

}  // namespace

bool sets_key(std::string_view line, std::string_view key, bool make_syntax) {
    return behind_key(line_text(line), key, make_syntax).has_value();
}

std::optional<ValueSpan> setting_value(std::string_view line, std::string_view key,
                                       bool make_syntax) {
    const std::string_view text = line_text(line);
    const std::optional<std::size_t> after = behind_key(text, key, make_syntax);
    if (!after) return std::nullopt;
    const std::size_t at = *after;
    const std::size_t begin = skip_blanks(text, at);
    if (begin < text.size() && (text[begin] == '"' || text[begin] == '\'')) {
        const std::size_t close = text.find(text[begin], begin + 1);
        if (close == std::string_view::npos || !only_comment_follows(text, close + 1)) {
            return std::nullopt;
        }
        return span_of(text, begin + 1, close);
    }
    // From the "=" on, so that "KEY= # note" is an empty value.
    std::size_t end = text.size();
    for (std::size_t i = at; i + 1 < text.size(); ++i) {
        if (is_blank(text[i]) && text[i + 1] == '#') {
            end = i;
            break;
        }
    }
    while (end > begin && is_blank(text[end - 1])) --end;
    return span_of(text, begin, std::max(begin, end));
}

std::optional<ValueSpan> element_value(std::string_view line, std::string_view tag) {
    const std::string_view text = line_text(line);
    std::size_t at = skip_blanks(text, 0);
    if (tag.empty() || !take(text, at, "<") || !take(text, at, tag) || !take(text, at, ">")) {
        return std::nullopt;
    }
    const std::size_t begin = at;
    const std::size_t end = text.find('<', begin);
    if (end == std::string_view::npos || end == begin) return std::nullopt;
    at = end;
    if (!take(text, at, "</") || !take(text, at, tag) || !take(text, at, ">") ||
        skip_blanks(text, at) != text.size()) {
        return std::nullopt;
    }
    return ValueSpan{begin, end};
}

namespace {

// The character a reference such as "&amp;" or "&#38;" stands for, and its
// length; nothing when the text at `at` is no reference this code decodes.
struct Reference {
    char c;
    std::size_t size;
};

std::optional<Reference> reference_at(std::string_view text, std::size_t at) {
    static const struct { std::string_view name; char c; } kNamed[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''},
    };
    for (const auto& named : kNamed) {
        if (text.compare(at, named.name.size(), named.name) == 0) {
            return Reference{named.c, named.name.size()};
        }
    }
    std::size_t i = at + 1;
    if (!take(text, i, "#")) return std::nullopt;
    const bool hex = take(text, i, "x");
    const std::size_t digits = i;
    unsigned code = 0;
    // Any code past ASCII is refused, so a few digits are all that can count.
    while (i < text.size() && i - digits < 8) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9' ? c - '0'
                          : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) break;
        code = code * (hex ? 16 : 10) + static_cast<unsigned>(digit);
        ++i;
    }
    if (i == digits || !take(text, i, ";") || code == 0 || code > 0x7f) return std::nullopt;
    return Reference{static_cast<char>(code), i - at};
}

}  // namespace

std::optional<std::string> xml_decode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '&') {
            decoded += text[i++];
            continue;
        }
        const std::optional<Reference> ref = reference_at(text, i);
        if (!ref) return std::nullopt;
        decoded += ref->c;
        i += ref->size;
    }
    return decoded;
}

std::string xml_decode_what_can_be(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::optional<Reference> ref = text[i] == '&' ? reference_at(text, i) : std::nullopt;
        decoded += ref ? ref->c : text[i];
        i += ref ? ref->size : 1;
    }
    return decoded;
}

std::string xml_encode(std::string_view text) {
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': encoded += "&amp;"; break;
            case '<': encoded += "&lt;"; break;
            case '>': encoded += "&gt;"; break;
            default: encoded += c;
        }
    }
    return encoded;
}

}  // namespace treeshift
