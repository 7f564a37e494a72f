// The two file operations of every file step: the backup copy, and the
// rebuild of the file from its backup.
#pragma once

#include "update/file_system.h"
#include "update/line_pass.h"
#include "update/rules.h"

namespace treeshift {

// How a file operation ended, for the one place that words it.
struct StepResult {
    enum class Outcome {
        done,
        missing,    // the file could not be opened for reading: not there
        untouched,  // failed before the file was emptied: it is as it was
        restored,   // failed after the file was emptied; put back from its backup
        damaged,    // that failed too: only its backup holds it
    };

    Outcome outcome = Outcome::done;
    IoErr error = IoErr::none;
    bool while_reading = false;  // else while writing
    const char* failed_file = nullptr;  // the file the failure concerns

    static StepResult fail(Outcome outcome, IoErr error, bool while_reading,
                           const char* failed_file) {
        return {outcome, error, while_reading, failed_file};
    }
};

// Copies `file` to a new `backup` (text mode, or byte for byte, as
// `line_ends` says) and makes the backup durable. Missing when `file` does
// not open for reading; then `backup` is not touched. Untouched on any other
// failure: `file` was never opened for writing.
StepResult make_backup(FileSystem& fs, const char* file, const char* backup,
                       LineEnds line_ends);

// Rebuilds `file` from `backup` with `rules` (and `utf8_dirs` as the line
// pass takes them). Untouched when it failed
// before `file` was emptied. After that, a failure puts the backup's bytes
// back into `file`: restored, or damaged when that fails too.
StepResult rewrite_from_backup(FileSystem& fs, const char* backup, const char* file,
                               RuleList rules, const ProjectDirs& dirs,
                               LineEnds line_ends, NoteSink& notes,
                               const ProjectDirs* utf8_dirs = nullptr);

}  // namespace treeshift
