// The walk over a tree of directories, for a run in each one it takes:
// depth first from the current directory, the start itself included, each
// directory's subdirectories in the platform's order of their names.
//
// Each directory is opened once, as itself, below its parent's handle, and
// kept open while the walk is below it: a name swapped for a link between
// the listing and the opening is refused, never followed, and the way back
// is the kept handle, never "..". The walk holds only the sorted names of
// the subdirectories of the directories on its path.
#pragma once

#include <cstdint>
#include <string>

#include "update/file_system.h"

namespace treeshift {

// Why a directory below the start was not entered.
enum class NotEntered {
    link,               // a symbolic link or junction to a directory
    other_file_system,  // it lies on another file system than the start
    other_owner,        // it belongs to another user than the walk's owner
};

// What the walk asks and tells of the one it walks for.
class WalkVisitor {
public:
    virtual ~WalkVisitor() = default;

    enum class Take {
        no,
        yes,    // the name makes its directory one to run in
        maybe,  // only what the file holds can tell: asked once inside
    };
    // Whether a name listed in a directory makes it one to run in.
    virtual Take takes(const char* name) = 0;

    // The directory `rel` (relative to the start, "." for the start) is
    // entered, as the current directory: run in it. `certain`: a name said
    // yes; else only maybe.
    virtual void visit(const std::string& rel, bool certain) = 0;

    virtual void not_entered(const std::string& rel, NotEntered why) = 0;

    // The directory could not be opened, listed or entered: nothing below
    // it is walked.
    virtual void unreadable(const std::string& rel, IoErr error) = 0;
};

struct WalkRules {
    char separator = '/';  // between the names of a relative path
    enum class Owners {
        any,
        // Only the start directory's owner's directories are entered: for a
        // runner who may open everyone's (root), so that a run acts only on
        // the one user's files it was started for.
        start_owner,
    };
    Owners owners = Owners::any;
};

// Walks the tree below the current directory on `fs`.
void walk(FileSystem& fs, WalkVisitor& visitor, const WalkRules& rules);

}  // namespace treeshift
