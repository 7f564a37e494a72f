// Current-directory answers for tests, as the Windows query gives them.
#pragma once

#include <string_view>

#include "common/limits.h"
#include "run/project_dirs.h"

namespace treeshift {

// The query's answer for a directory given as a Windows-form string, as a
// query with a PATH_LIMIT buffer would give it.
inline DirectoryQuery query_for(std::string_view windows_path) {
    if (windows_path.size() >= PATH_LIMIT) {
        return {static_cast<unsigned>(windows_path.size() + 1), {}};
    }
    return {static_cast<unsigned>(windows_path.size()), windows_path};
}

}  // namespace treeshift
