// What each platform's conventions make of the files a run writes.
#pragma once

#include "update/text_io.h"

namespace treeshift {

struct Conventions {
    LineEnds line_ends;
    // Only "/" separates a path's parts (POSIX): settings.bsp gets the
    // directories in "/" form like the scripts, and a backslash in a value
    // counts as "/" when the tool checks whether the value names a file.
    bool slash_only_paths;
    // Names are the same whatever the case of their letters (Windows).
    bool names_ignore_case = false;
};

inline constexpr Conventions kWindowsConventions{LineEnds::crlf, false, true};
inline constexpr Conventions kPosixConventions{LineEnds::as_read, true};

}  // namespace treeshift
