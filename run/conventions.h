// What each platform's conventions make of the files a run writes.
#pragma once

#include "update/text_io.h"

namespace treeshift {

struct Conventions {
    LineEnds line_ends;
    // settings.bsp gets the directories in "/" form, like the scripts: on
    // POSIX a backslash path names nothing.
    bool forward_slash_settings;
};

inline constexpr Conventions kWindowsConventions{LineEnds::crlf, false};
inline constexpr Conventions kPosixConventions{LineEnds::as_read, true};

}  // namespace treeshift
