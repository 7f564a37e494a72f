// -r: a run in every directory below the current one that a run takes, and
// one summary at the end.
#pragma once

#include <string>

#include "run/console.h"
#include "run/conventions.h"
#include "run/project_dirs.h"
#include "run/run_sequence.h"
#include "update/file_system.h"
#include "update/walk.h"

namespace treeshift {

// Names the directory the walk has just entered, as the current-directory
// query gives it there.
class DirectoryNames {
public:
    virtual ~DirectoryNames() = default;
    // `rel`: the directory relative to the start.
    virtual CurrentDirectory current(const std::string& rel) = 0;
};

// Runs in each directory the walk takes, as a run in that directory alone
// would; returns the exit status of them all. `owners`: whose directories
// are entered (the start owner's alone, for a runner who may open anyone's).
int run_recursive(FileSystem& fs, Console& out, DirectoryNames& names, const Conventions& conventions,
                  const RunOptions& options, WalkRules::Owners owners = WalkRules::Owners::any);

}  // namespace treeshift
