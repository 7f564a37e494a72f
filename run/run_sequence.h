// The whole run: banner, project directories, then each file step in turn.
#pragma once

#include <string>

#include "run/console.h"
#include "run/conventions.h"
#include "run/project_dirs.h"
#include "update/file_system.h"

namespace treeshift {

// Exit statuses.
inline constexpr int kExitDone = 0;       // the run reached its end, every file updated or missing
inline constexpr int kExitNoProject = 1;  // no project directories: no file touched
// --any-layout: every value that would move was kept for a limit, so
// nothing changed; as for a directory too long for the files.
inline constexpr int kExitNoValueFits = 1;
inline constexpr int kExitFileError = 2;  // a file or the output failed; see the "Error, " lines

// What the command line asked for.
struct RunOptions {
    bool any_layout = false;  // find the move from the files themselves
    bool undo = false;        // put back what the last run changed
    bool dry_run = false;     // tell what a run would do, write nothing
};

// Runs the tool in the directory that `cwd` describes, on `fs`, printing to
// `out`, writing files by `conventions`; returns the exit status.
int run(FileSystem& fs, Console& out, const DirectoryQuery& cwd, const Conventions& conventions,
        const RunOptions& options = {});

// The banner and the usage; touches no file. Returns the exit status.
int print_help(Console& out);

// The banner and a command-line error; touches no file. Returns the exit
// status.
int print_refusal(Console& out, const std::string& error);

}  // namespace treeshift
