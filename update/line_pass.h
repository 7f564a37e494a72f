// The line pass: a file rebuilt piece by piece, each piece written by the
// first rule that claims it, or copied. Bytes in, rules applied, bytes out.
#pragma once

#include <cstddef>

#include "update/rules.h"
#include "update/text_io.h"

namespace treeshift {

// Told about every line a rule claimed but kept as it was.
class NoteSink {
public:
    virtual ~NoteSink() = default;
    // `line` counts the pieces of the pass from 1.
    virtual void kept_line(std::size_t line, const char* why) = 0;
};

// Reads `in` in text mode, applies `rules`, writes the result to `out` with
// `line_ends`. Stops at the first failure on either side.
CopyStatus rewrite_lines(ByteSource& in, ByteSink& out, RuleList rules,
                         const ProjectDirs& dirs, LineEnds line_ends, NoteSink& notes);

}  // namespace treeshift
