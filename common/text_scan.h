// Reading a line of text from left to right: the grammars of the files'
// text (XML references, a setting behind its key) step over what they
// expect to find.
#pragma once

#include <cstddef>
#include <string_view>

namespace treeshift {

// Whether `word` stands at `at` in `text`; if so, `at` moves past it.
inline bool take_word(std::string_view text, std::size_t& at, std::string_view word) {
    if (at > text.size() || text.substr(at, word.size()) != word) return false;
    at += word.size();
    return true;
}

}  // namespace treeshift
