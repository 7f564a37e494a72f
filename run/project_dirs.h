// Where the moved project lives now, worked out from the current directory.
#pragma once

#include <string>
#include <string_view>

#include "common/limits.h"
#include "common/project_dirs.h"

namespace treeshift {

// The current directory the run works in: in Windows form (backslash
// separators) in a buffer of the size the project files allow, and in the
// other forms the files and the modes need.
struct CurrentDirectory {
    // In the system's ANSI code page, with its terminator; `result` answers
    // as the Windows query does for a buffer of PATH_LIMIT: 0 on failure,
    // the directory's length when it fits, else the size it would need,
    // terminator included.
    char ansi[PATH_LIMIT] = {};
    unsigned result = 0;
    // It holds a character the code page has no byte for (it is not given
    // then: a look-alike would name another directory).
    bool unmappable = false;
    // The same directory in UTF-8, for the XML files that want it; empty,
    // or the same bytes, where the ANSI bytes serve for both.
    std::string utf8;
    // What in its name the project files cannot take (a "\" or a line end
    // in a POSIX name), or nothing.
    const char* untakeable = nullptr;
    // Its name is no UTF-8 (POSIX, where a name is any bytes).
    bool not_utf8 = false;
    // The whole directory in the system's own form ("/" on POSIX), however
    // long; empty when it could not be obtained. --any-layout and --undo
    // need no fixed layout, nor the fixed buffer.
    std::string native;

    // The directory in `ansi` when it fit the buffer; else empty.
    std::string_view ansi_path() const { return {ansi, result < PATH_LIMIT ? result : 0u}; }
};

// Why the directory gives no project directories; run/messages.cpp words
// each.
enum class DirectoryError {
    none,
    buffer_too_small,  // the query failed, or the directory is too long for the files
    wrong_structure,   // it lies below no "\sw\"
    unmappable,        // CurrentDirectory::unmappable
    untakeable,        // CurrentDirectory::untakeable
};

struct DerivedDirs {
    DirectoryError error = DirectoryError::none;
    const char* untakeable = nullptr;  // with DirectoryError::untakeable: what
    bool ok() const { return error == DirectoryError::none; }
    ProjectDirs dirs;
    // The same directories in UTF-8, when the query gave that form apart.
    bool has_utf8 = false;
    ProjectDirs utf8_dirs;
};

// parent_dir: the current directory cut just after its last backslash;
// hw_dir: parent_dir cut at its first "\sw\", followed by "\hw\".
DerivedDirs derive_project_dirs(const CurrentDirectory& cwd);

}  // namespace treeshift
