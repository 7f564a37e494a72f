// ASCII's own letters and their case, whatever the locale: the keys, the
// drive letters and the names of encodings the tool reads are ASCII.
#pragma once

#include <string_view>

namespace treeshift {

inline bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The same text but for the case of ASCII letters.
inline bool ascii_equal_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

// Whether `text` starts with a drive letter and its colon ("C:").
inline bool starts_with_drive(std::string_view text) {
    return text.size() >= 2 && text[1] == ':' && is_ascii_letter(text[0]);
}

}  // namespace treeshift
