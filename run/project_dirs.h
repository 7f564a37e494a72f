// Where the moved project lives now, worked out from the current directory.
#pragma once

#include <string>
#include <string_view>

#include "common/project_dirs.h"

namespace treeshift {

// What the current-directory query gave, as the Windows query reports it:
// 0 on failure; the directory's length when it fit the buffer; else the
// size it would need, terminator included.
struct DirectoryQuery {
    unsigned result = 0;
    std::string_view buffer;  // the directory, when it fit
    // The same directory in UTF-8, for the XML files that want it; empty
    // where the system's bytes serve for both.
    std::string_view utf8 = {};
    // It holds a character the system's ANSI code page has no byte for.
    bool unmappable = false;
    // What in its name the project files cannot take (a "\" or a line end
    // in a POSIX name), or nothing.
    const char* untakeable = nullptr;
    // Its name is no UTF-8 (POSIX, where a name is any bytes).
    bool not_utf8 = false;
    // The whole directory in the system's own form ("/" on POSIX), however
    // long; empty when it could not be obtained. --any-layout and --undo
    // need no fixed layout, nor the fixed buffer.
    std::string_view native = {};
};

// Why the directory gives no project directories; run/messages.cpp words
// each.
enum class DirectoryError {
    none,
    buffer_too_small,  // the query failed, or the directory is too long for the files
    wrong_structure,   // it lies below no "\sw\"
    unmappable,        // DirectoryQuery::unmappable
    untakeable,        // DirectoryQuery::untakeable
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
DerivedDirs derive_project_dirs(const DirectoryQuery& query);

}  // namespace treeshift
