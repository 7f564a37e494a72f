// The whole run: banner, project directories, then each file step in turn.
#pragma once

#include <string>

#include "run/console.h"
#include "run/conventions.h"
#include "run/project_dirs.h"
#include "run/run_options.h"
#include "update/file_steps.h"
#include "update/file_system.h"

namespace treeshift {

// Exit statuses.
inline constexpr int kExitDone = 0;       // the run reached its end, every file updated or missing
inline constexpr int kExitNoProject = 1;  // no project directories: no file touched
// --any-layout: every value that would move was kept for a limit, so
// nothing changed; as for a directory too long for the files.
inline constexpr int kExitNoValueFits = 1;
inline constexpr int kExitFileError = 2;  // a file or the output failed; see the "Error, " lines

// How a run in one directory went, for a run over several.
struct DirectoryRun {
    int status = kExitDone;
    bool changed = false;  // a file was updated or restored; in a dry run, would be
    // The pointer lines owed after it: the project is laid out otherwise;
    // paths of rebuilt files name nothing.
    bool wrong_structure = false;
    bool paths_missing = false;
};

// Runs the tool in the directory that `cwd` describes, on `fs`, printing to
// `out`, writing files by `conventions`; returns the exit status.
int run(FileSystem& fs, Console& out, const CurrentDirectory& cwd, const Conventions& conventions,
        const RunOptions& options = {});

// The same run without the banner and the pointer lines, which a run over
// several directories prints once for all; `claims` holds the files the
// directories before took.
DirectoryRun run_directory(FileSystem& fs, Console& out, const CurrentDirectory& cwd,
                           const Conventions& conventions, const RunOptions& options,
                           FileClaims* claims);

// Whether every line of the banner was written.
bool print_banner(Console& out);

// The banner and the usage; touches no file. Returns the exit status.
int print_help(Console& out);

// The version line alone, for scripts; touches no file. Returns the exit
// status.
int print_version(Console& out);

// The banner and a command-line error; touches no file. Returns the exit
// status.
int print_refusal(Console& out, const std::string& error);

}  // namespace treeshift
