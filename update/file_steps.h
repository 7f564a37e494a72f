// The file step: a file backed up and rebuilt in an order that a kill or a
// power loss at any point cannot cost its original, and the put-back of
// what an interrupted run left.
//
// The journal, for FILE:
//  1. the backup is written to FILE.bakup.tmp, created new, and synced;
//  2. renamed to FILE.bakup.new, the directory synced: from here on the
//     .new holds the original, and a run that finds it puts it back first;
//  3. FILE is rebuilt in place, on its own descriptor, and synced;
//  4. FILE.bakup.new is renamed over FILE.bakup, the directory synced.
// A .tmp never held a whole backup while FILE was touched: it is removed.
#pragma once

#include <cstdint>
#include <string>

#include "common/project_dirs.h"
#include "update/file_system.h"
#include "update/layout_rules.h"
#include "update/line_pass.h"
#include "update/rules.h"

namespace treeshift {

// The names a step works with, for one file.
struct StepNames {
    explicit StepNames(const char* file_name);
    std::string file;
    std::string backup;      // FILE.bakup
    std::string backup_new;  // FILE.bakup.new: a whole backup, the file maybe not
    std::string backup_tmp;  // FILE.bakup.tmp: a backup being written
};

// How a file step ended, for the one place that words it.
struct StepResult {
    enum class Outcome {
        done,          // backed up and rebuilt
        unchanged,     // it already held what a rebuild would write, and
                       // had a backup: neither was touched
        missing,       // no file of that name
        refused,       // could not be opened or taken: it was left as it is
        link,          // a link, refused in a directory others can write to
        reparse_point, // a link of Windows, which is never followed
        hard_links,    // other names, refused there too
        busy,          // another run holds the file
        held_elsewhere,  // a lock on it is held, in a directory others can write to
        changed,       // it grew, shrank or was swapped while it was read
        sparse,        // it has holes, and others can write to the directory or root runs
        utf8_name,     // a UTF-8 settings.bsp, and a directory name that is not
        untouched,     // failed before the file was touched: it is as it was
        restored,      // failed after; put back from its backup
        damaged,       // that failed too: only its backup holds it
        backup_pending,  // rebuilt, but its backup still stands as the .new
        unconfirmed,   // rebuilt and backed up, but the system did not confirm
                       // that it is all on the disk
        // --dry-run: what a run would do, nothing written
        would_update,
        would_keep,
    };

    Outcome outcome = Outcome::done;
    IoErr error = IoErr::none;
    bool while_reading = false;    // else while writing
    std::string failed_file;       // the file the failure concerns

    static StepResult fail(Outcome outcome, IoErr error, bool while_reading,
                           std::string failed_file) {
        return {outcome, error, while_reading, std::move(failed_file)};
    }
};

// What the caller hears of a step while it runs.
class StepEvents {
public:
    virtual ~StepEvents() = default;
    // The backup is whole and durable; the file is about to be rebuilt.
    virtual void backed_up() {}
    // The file is not whole from `begin` until `end`: interrupts should wait.
    virtual void rebuild_begins() {}
    virtual void rebuild_ends() {}
};

// One file's step: the file, its rule list, and the run's circumstances.
struct StepRequest {
    const char* file = nullptr;
    RuleList rules;
    const ProjectDirs* dirs = nullptr;
    const ProjectDirs* utf8_dirs = nullptr;  // see rewrite_lines
    const LayoutPlaces* layout = nullptr;    // --any-layout: see rewrite_lines
    LineEnds line_ends = LineEnds::as_read;
    // Users other than the acting one may write to the directory: only a
    // regular file with one name is taken, and no link is followed.
    bool shared_directory = false;
    // Who the run acts as; null: owners are not checked.
    const Identity* acting = nullptr;
    // The directory's name is no UTF-8: a UTF-8 settings.bsp cannot take it.
    bool name_not_utf8 = false;
    // Write nothing; tell what a run would do (would_update, would_keep).
    bool dry_run = false;
    // For --dry-run after a leftover .new: the bytes a run would start from.
    bool read_from_leftover = false;
    NoteSink* notes = nullptr;
    StepEvents* events = nullptr;
};

// Backs up and rebuilds the file, or tells why not. Notes reach
// `notes` from the pass whose bytes end up in the file; when the file is
// left as it was, from the pass that compared it.
StepResult update_file(FileSystem& fs, const StepRequest& request);

// Steps 1 and 2 of the journal for the file open behind `file`: on success
// `backup` is the open, durable FILE.bakup.new. Untouched on failure, with
// no backup name left behind but, at worst, a .tmp.
// `size`: the file's size once locked, the copy's bound; `copied` the
// backup's size.
StepResult make_backup(FileSystem& fs, const StepNames& names, FileSystem::Handle file,
                       std::uint64_t size, LineEnds line_ends, const Identity& acting,
                       FileSystem::Handle& backup, std::uint64_t& copied);

// Step 3: rebuilds the file behind `file` in place from the backup behind
// `backup`, the first `unchanged` bytes known to stay as they are, and
// syncs it. A failure puts the backup's bytes back: restored, or damaged
// when that fails too.
// The backup is read up to `backup_size`, the size it was copied at.
StepResult rewrite_from_backup(FileSystem& fs, const StepRequest& request,
                               FileSystem::Handle backup, std::uint64_t backup_size,
                               FileSystem::Handle file, std::uint64_t unchanged);

// Why a leftover .new or a backup may not become its file, checked in this
// order: a planted one would hand its bytes to the file's readers.
enum class LeftoverFault {
    none,
    not_regular,    // not a regular file
    link,           // a link
    hard_links,     // it has other names
    other_owner,    // not the file's owner's, nor the acting user's
    fewer_readers,  // readable by fewer users than the file
};

// What was found of an interrupted run, for one file.
struct Recovery {
    enum class Outcome {
        nothing,     // no .new: nothing to put back
        restored,    // the file was put back from its .new
        not_plain,   // a .new that may not become the file (see fault): left
        failed,      // putting it back failed; see error and failed_file
        would_restore,  // --dry-run: a run would put it back
        file_refused,   // the file itself was refused: see file_refusal
    };
    Outcome outcome = Outcome::nothing;
    StepResult::Outcome file_refusal = StepResult::Outcome::refused;
    LeftoverFault fault = LeftoverFault::none;
    IoErr error = IoErr::none;
    bool while_reading = false;
    std::string failed_file;
};

// Puts back the file from the .new an interrupted run left, and removes a
// .tmp; with `dry_run`, only looks.
Recovery recover_leftovers(FileSystem& fs, const char* file, bool shared_directory,
                           const Identity& acting, bool dry_run);

// --undo for one file: puts back its backup when the file differs from it
// only in path lines, so that a later edit is never undone.
struct Undo {
    enum class Outcome {
        nothing,        // neither the file nor a backup: nothing to say
        restored,       // put back from FILE.bakup
        would_restore,  // --dry-run
        no_backup,      // a file without a backup
        changed,        // edited beyond its path lines since: both kept
        not_plain,      // a backup that may not become the file (see fault)
        refused,        // as StepResult's: see error and failed_file
        file_refused,   // the file itself was refused: see file_refusal
        failed,         // putting it back failed part way; the .new holds it
    };
    Outcome outcome = Outcome::nothing;
    StepResult::Outcome file_refusal = StepResult::Outcome::refused;
    LeftoverFault fault = LeftoverFault::none;
    IoErr error = IoErr::none;
    bool while_reading = false;
    std::string failed_file;
};

// `path_rules`: the rule lists whose keys make a line a path line (both
// modes' lists for the file).
Undo undo_file(FileSystem& fs, const char* file, const RuleList (&path_rules)[2],
               bool shared_directory, const Identity& acting, bool dry_run);

// Runs the pass over the file (or, with `from_leftover`, its .new) with
// `rules` and `layout`, writing nothing, for what it tells `notes`.
// Whether the file could be read.
bool scan_file(FileSystem& fs, const char* file, bool shared_directory, bool from_leftover,
               RuleList rules, const LayoutPlaces* layout, NoteSink& notes);

}  // namespace treeshift
