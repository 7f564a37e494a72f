#include "common/project_dirs.h"

#include <algorithm>

namespace treeshift {

void use_forward_slashes(ProjectDirs& dirs) {
    std::replace(dirs.parent_dir.begin(), dirs.parent_dir.end(), '\\', '/');
    std::replace(dirs.hw_dir.begin(), dirs.hw_dir.end(), '\\', '/');
}

}  // namespace treeshift
