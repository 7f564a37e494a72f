// What the command line asked a run to do: read by the command line and
// the run alike, and so apart from both.
#pragma once

namespace treeshift {

struct RunOptions {
    bool any_layout = false;  // find the move from the files themselves
    bool undo = false;        // put back what the last run changed
    bool dry_run = false;     // tell what a run would do, write nothing
    bool recursive = false;   // run in every directory below that a run takes
};

}  // namespace treeshift
