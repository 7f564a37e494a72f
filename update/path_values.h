// Where a path value stands in a line of the four files: the settings'
// value syntax (a key, "=" or ":=", blanks, quotes, a comment) and
// settings.bsp's elements. Both modes read a value behind its key here; a
// rewrite can change the value's bytes and nothing else: the key, the
// quotes, the blanks, a comment and the line's end stay as they are.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace treeshift {

// The value's bytes in the line: [begin, end), quotes not included.
struct ValueSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// How the text behind a key is read. The line ends at its first LF or CR
// behind the key either way; blanks are spaces and tabs.
enum class ValueReading {
    // The run with no argument, which claims a line by its key anywhere
    // in it and writes the whole line anew: the value is all up to the
    // line's end, blanks around it aside, a "#" included. A quote opens a
    // quoted value only where the same quote closes it on the line, and
    // what follows the closing quote is not looked at; a quote not closed
    // is the value's own byte.
    to_line_end,
    // As the shell and make read a setting, for --any-layout, which
    // changes the value's bytes alone: a blank followed by "#" starts a
    // comment, trailing blanks are not the value's; a quoted value must
    // close on the line, and only blanks or a comment may follow it.
    shell,
};

// The value that starts looking at `value_start` (just behind the key and
// its "="), and the quote around it.
struct SettingValue {
    ValueSpan span;
    std::string_view quote;  // " or ', as the line holds it; empty when not quoted

    bool quoted() const { return !quote.empty(); }
};

// The value behind `value_start` as `reading` reads it; nothing only where
// the shell would not read it (ValueReading::shell). The value may be
// empty, or one the shell builds: see names_a_path.
std::optional<SettingValue> value_behind(std::string_view line, std::size_t value_start,
                                         ValueReading reading);

// Whether a value's text may name a path: it is not empty, and neither
// "$" nor "`" stands in it (a variable or a command stands for a path only
// the shell or make knows).
bool names_a_path(std::string_view value);

// How a setting's key and its "=" are written: in a script "=" follows the
// key directly, as the shell wants it; in a makefile any blanks, then "="
// or ":=".
enum class SettingSyntax { script, make };

// The value of a script or makefile setting `key` ("SOPC_DIR",
// "BSP_ROOT_DIR", ...). The key starts the line, blanks before it allowed,
// so a line whose first non-blank is "#" holds none; `syntax` says what
// follows it. The value behind it is read
// as the shell reads it (ValueReading::shell). No span for a value that
// does not name a path (names_a_path) or whose quote is not closed.
std::optional<ValueSpan> setting_value(std::string_view line, std::string_view key,
                                       SettingSyntax syntax);

// Whether the line sets `key` as setting_value finds a key: it starts the
// line, blanks before it allowed, and "=" (in a makefile, blanks and "=" or
// ":=") follows; whatever the value.
bool sets_key(std::string_view line, std::string_view key, SettingSyntax syntax);

// The text of "<tag>text</tag>" in settings.bsp, `tag` given without its
// brackets. The element stands whole on the line: blanks before it, blanks
// and the line's end behind it, nothing else. No span for an empty text.
std::optional<ValueSpan> element_value(std::string_view line, std::string_view tag);

}  // namespace treeshift
