// Current-directory answers for tests, as the Windows query gives them.
#pragma once

#include <string>
#include <string_view>

#include "common/limits.h"
#include "run/project_dirs.h"

namespace treeshift {

// The query's answer for a directory given as a Windows-form string, as a
// query with a PATH_LIMIT buffer would give it.
inline CurrentDirectory query_for(std::string_view windows_path) {
    CurrentDirectory cwd;
    cwd.native = windows_path;
    if (windows_path.size() >= PATH_LIMIT) {
        cwd.result = static_cast<unsigned>(windows_path.size() + 1);
        return cwd;
    }
    windows_path.copy(cwd.ansi, windows_path.size());
    cwd.ansi[windows_path.size()] = '\0';
    cwd.result = static_cast<unsigned>(windows_path.size());
    return cwd;
}

// The same for a POSIX directory, as the POSIX query gives it.
inline CurrentDirectory query_for_posix(std::string_view posix_path) {
    std::string windows(posix_path);
    for (char& c : windows) c = c == '/' ? '\\' : c;
    CurrentDirectory cwd = query_for(windows);
    cwd.native = posix_path;
    return cwd;
}

}  // namespace treeshift
