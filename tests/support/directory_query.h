// Current-directory answers for tests, as the Windows query gives them.
#pragma once

#include <string_view>

#include "common/limits.h"
#include "run/project_dirs.h"

namespace treeshift {

// The query's answer for a directory given as a Windows-form string, as a
// query with a PATH_LIMIT buffer would give it.
inline DirectoryQuery query_for(std::string_view windows_path) {
    DirectoryQuery query;
    query.native = windows_path;
    if (windows_path.size() >= PATH_LIMIT) {
        query.result = static_cast<unsigned>(windows_path.size() + 1);
        return query;
    }
    query.result = static_cast<unsigned>(windows_path.size());
    query.buffer = windows_path;
    return query;
}

// The same for a POSIX directory, as the POSIX query gives it: `windows`
// keeps the Windows form the answer points into.
inline DirectoryQuery query_for_posix(std::string_view posix_path, std::string& windows) {
    windows.assign(posix_path);
    for (char& c : windows) c = c == '/' ? '\\' : c;
    DirectoryQuery query = query_for(windows);
    query.native = posix_path;
    return query;
}

}  // namespace treeshift
