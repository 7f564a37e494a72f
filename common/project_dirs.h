// The project's two directories at its new place: the run works them out,
// the rule writers splice them into the files.
#pragma once

#include <string>

namespace treeshift {

// Each ends in a separator. The run sets them; the rule writers only read them.
struct ProjectDirs {
    std::string parent_dir;  // the directory above the current one
    std::string hw_dir;      // the project's hardware directory
};

// Every "\" of both strings becomes "/".
void use_forward_slashes(ProjectDirs& dirs);

}  // namespace treeshift
