// The line pass: a file rebuilt piece by piece, each piece written by the
// first rule that claims it, or copied. Bytes in, rules applied, bytes out.
#pragma once

#include <cstddef>
#include <string_view>

#include "update/rules.h"
#include "update/text_io.h"

namespace treeshift {

// Told what the pass saw, each line named by its number in the rebuilt file
// as an editor counts it: the line ends before it (LF, CR LF, lone CR),
// plus one. The pieces of a line cut at LINE_TEXT_MAX bytes share its
// number.
class NoteSink {
public:
    virtual ~NoteSink() = default;
    // A line a rule claimed but kept as it was.
    virtual void kept_line(std::size_t line, const char* why) = 0;
    // A line of the rebuilt file that holds a path behind one of the rule
    // list's keys (see path_value), in line order.
    virtual void path_in_line(std::size_t line, std::string_view key, std::string_view value) = 0;
    // A line whose text the pass changed, as it is written (its LF, if
    // any, included).
    virtual void line_changed(std::size_t line, std::string_view text) {
        (void)line;
        (void)text;
    }
    // The file is XML in UTF-8 (it got the directories in that form where
    // the pass was given them).
    virtual void text_in_utf8() {}
    // Every line of the rebuilt file, with its end, when the pass is asked
    // to tell them (LineCut::editor_lines).
    // A line past CHECKED_LINE_MAX bytes is told by its start.
    virtual void line_written(std::size_t line, std::string_view text) {
        (void)line;
        (void)text;
    }
    // The pass starts over: what was told so far is void.
    virtual void reset() {}
};

// Why a claimed line was kept when its rewrite would pass LINE_TEXT_MAX.
extern const char* const kNewLineTooLong;
// Why a script or makefile line of the run with no argument was kept: it
// holds a lone CR with more text behind it, which its rewrite would drop.
extern const char* const kLoneCrKept;

// Hears nothing.
NoteSink& null_notes();

// Beyond this many bytes a line's text is not looked at for a path: no
// system takes a path that long.
inline constexpr std::size_t CHECKED_LINE_MAX = 64 * 1024;

// Reads `in` in text mode, applies `rules`, writes the result to `out` with
// `line_ends`. Stops at the first failure on either side. An XML file
// whose first line says it is UTF-8 (or says nothing) gets its places in
// UTF-8 (TextForm::utf8) from the rules.
CopyStatus rewrite_lines(ByteSource& in, ByteSink& out, const LineRules& rules, LineEnds line_ends,
                         NoteSink& notes);

}  // namespace treeshift
