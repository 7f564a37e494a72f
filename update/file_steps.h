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
        needs_no_change,  // it already held what a rebuild would write, and
                          // was left alone without a backup (--any-layout)
        missing,       // no file of that name
        refused,       // could not be opened or taken: it was left as it is
        link,          // a link, refused in a directory others can write to
        reparse_point, // a link of Windows, which is never followed
        link_loop,     // a link that leads back to itself (POSIX)
        hard_links,    // other names, refused there too
        busy,          // another run holds the file
        held_elsewhere,  // a lock on it is held, in a directory others can write to
        changed,       // it grew, shrank or was swapped while it was read
        sparse,        // it has holes, and others can write to the directory or root runs
        utf8_name,     // a UTF-8 settings.bsp, and a directory name that is not
        taken_before,  // another name of a file this run took first in
                       // another directory: failed_file is that name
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
    // From the step's first write to its last rename and directory sync
    // (a file step from the creation of its .tmp, a put-back from its first
    // rename or write), the file and its backup stand between what a run
    // leaves: interrupts should wait until `writes_end`.
    virtual void writes_begin() {}
    virtual void writes_end() {}
};

// The files a run over several directories has taken, by what they are,
// not by name: a file reached again through another name (a tree copied
// with hard links) is not rebuilt a second time by another directory's
// rules.
class FileClaims {
public:
    virtual ~FileClaims() = default;
    // Whether the file of `facts` may be taken as `file` here: true the
    // first time, and again for the same name in the same directory; false
    // when another directory took it first, with `first` its name there.
    virtual bool claim(const FileFacts& facts, const char* file, std::string& first) = 0;
};

// What a step does with a file that its rebuild would not change and that
// has no backup: the run with no argument backs up and rewrites every file
// it finds; --any-layout leaves it alone.
enum class NoChange { back_up_and_rewrite, leave_alone };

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
    NoChange no_change = NoChange::back_up_and_rewrite;
    // For --dry-run after a leftover .new: the bytes a run would start from.
    bool read_from_leftover = false;
    NoteSink* notes = nullptr;
    StepEvents* events = nullptr;
    FileClaims* claims = nullptr;  // a run over several directories
};

// Backs up and rebuilds the file, or tells why not. Notes reach
// `notes` from the pass whose bytes end up in the file; when the file is
// left as it was, from the pass that compared it.
StepResult update_file(FileSystem& fs, const StepRequest& request);

// Steps 1 and 2 of the journal for the file open behind `file`: on success
// `backup` is the open, durable FILE.bakup.new, with the file's `times` as
// they were before it was read. Untouched on failure, with no backup name
// left behind but, at worst, a .tmp.
// `size`: the file's size once locked, the copy's bound; `copied` the
// backup's size.
StepResult make_backup(FileSystem& fs, const StepNames& names, FileSystem::Handle file,
                       std::uint64_t size, const FileTimes& times, const Identity& acting,
                       FileSystem::Handle& backup, std::uint64_t& copied);

// Step 3: rebuilds the file behind `file` in place from the backup behind
// `backup`, the first `unchanged` bytes known to stay as they are, and
// syncs it. A failure puts the backup's bytes back, with the original's
// `times`: restored, or damaged when that fails too.
// The backup is read up to `backup_size`, the size it was copied at.
StepResult rewrite_from_backup(FileSystem& fs, const StepRequest& request,
                               FileSystem::Handle backup, std::uint64_t backup_size,
                               FileSystem::Handle file, std::uint64_t unchanged,
                               const FileTimes& times);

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
                           const Identity& acting, bool dry_run, StepEvents* events = nullptr);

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

// `path_rules`: both modes' rule lists for the file. A line that differs
// is a path line when a rule claims the backup's line by its own mode's
// test and the same rule claims the file's (see claiming_rule); lines are
// counted as an editor counts them. `line_ends`: those the run wrote, so
// that under the Windows ones an LF of the backup that is a CR LF in the
// file is the run's own change.
Undo undo_file(FileSystem& fs, const char* file, const RuleList (&path_rules)[2],
               bool shared_directory, const Identity& acting, bool dry_run,
               LineEnds line_ends = LineEnds::as_read, StepEvents* events = nullptr,
               FileClaims* claims = nullptr);

// Runs the pass over the file (or, with `from_leftover`, its .new) with
// `rules` and `layout`, writing nothing, for what it tells `notes`. How it
// went: done, missing (only where no file stands at the name), or the
// refusal its step would meet in opening or reading it.
StepResult scan_file(FileSystem& fs, const char* file, bool shared_directory, bool from_leftover,
                     RuleList rules, const LayoutPlaces* layout, NoteSink& notes);

// The same over FILE.bakup, when it is a plain file with one name of the
// file's owner: one planted by another user tells nothing. Whether it was
// read.
bool scan_backup(FileSystem& fs, const char* file, RuleList rules, NoteSink& notes);

}  // namespace treeshift
