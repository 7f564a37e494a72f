#include "run/project_dirs.h"

#include <algorithm>

#include "common/find_last.h"
#include "common/limits.h"

namespace treeshift {

namespace {

// parent_dir and hw_dir cut out of `cwd`; false when it has no "\sw\".
bool cut_project_dirs(std::string_view cwd, ProjectDirs& dirs) {
    dirs.parent_dir = std::string(cwd.substr(0, find_last(cwd, "\\") + 1));
    const std::size_t sw = dirs.parent_dir.find("\\sw\\");
    if (sw == std::string::npos) return false;
    dirs.hw_dir = dirs.parent_dir.substr(0, sw) + "\\hw\\";
    return true;
}

}  // namespace

DerivedDirs derive_project_dirs(const CurrentDirectory& cwd) {
    DerivedDirs derived;
    if (cwd.unmappable) {
        derived.error = DirectoryError::unmappable;
        return derived;
    }
    if (cwd.untakeable != nullptr) {
        derived.error = DirectoryError::untakeable;
        derived.untakeable = cwd.untakeable;
        return derived;
    }
    // A length of PATH_LIMIT would leave no room for the terminator: the
    // query never reports it for a directory that fit, so it is an error too.
    if (cwd.result == 0 || cwd.result >= PATH_LIMIT) {
        derived.error = DirectoryError::buffer_too_small;
        return derived;
    }
    const std::string_view ansi = cwd.ansi_path();
    if (!cut_project_dirs(ansi, derived.dirs)) {
        derived.error = DirectoryError::wrong_structure;
        return derived;
    }
    // The limits count the code page's bytes; the UTF-8 form is cut the
    // same way, whatever its length.
    derived.has_utf8 = !cwd.utf8.empty() && cwd.utf8 != ansi && cut_project_dirs(cwd.utf8, derived.utf8_dirs);
    return derived;
}

}  // namespace treeshift
