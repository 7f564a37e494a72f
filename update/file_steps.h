// The file steps: a file backed up and rebuilt through its journal
// (update/journal.h), the put-back of what an interrupted run left, the
// undo of a run, and the scans that only listen to the line pass. Each
// lives in a source of its own: file_step.cpp, leftovers.cpp, undo.cpp,
// scan.cpp; what they share, in step_files.h.
#pragma once

#include <cstdint>
#include <string>

#include "common/project_dirs.h"
#include "update/file_system.h"
#include "update/journal.h"
#include "update/layout_rules.h"
#include "update/line_pass.h"
#include "update/rules.h"

namespace treeshift {

// What the caller hears of a step while it runs. The wait for writes
// spans a file step from the creation of its .tmp, a put-back from its
// first rename or write, to the last rename and directory sync.
class StepEvents : public WriteWait {
public:
    // The backup is whole and durable; the file is about to be rebuilt.
    virtual void backed_up() {}
};

// Whether a step writes, or only tells what it would do (--dry-run).
enum class DryRun { no, yes };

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

// What every step of a run in one directory shares.
struct StepContext {
    LineEnds line_ends = LineEnds::as_read;
    // Users other than the acting one may write to the directory: only a
    // regular file with one name is taken, and no link is followed.
    bool shared = false;
    // The directory's name is no UTF-8: a UTF-8 settings.bsp cannot take it.
    bool name_not_utf8 = false;
    // Only "/" separates a path's parts (POSIX).
    bool slash_only_paths = false;
    // A dry run writes nothing; it tells what a run would do (would_update,
    // would_keep, would_restore).
    DryRun dry_run = DryRun::no;
    // Who the run acts as; unchecked until the run sets it: owners are not
    // checked.
    Identity acting{false, 0, 0, {}};
    FileClaims* claims = nullptr;  // a run over several directories
};

// One file's step: the file, its rule list, and the run's circumstances.
struct StepRequest {
    const char* file = nullptr;
    RuleList rules;
    const ProjectDirs* dirs = nullptr;
    const ProjectDirs* utf8_dirs = nullptr;  // see rewrite_lines
    const LayoutPlaces* layout = nullptr;    // --any-layout: see rewrite_lines
    StepContext context;
    NoChange no_change = NoChange::back_up_and_rewrite;
    // For --dry-run after a leftover .new: the bytes a run would start from.
    bool read_from_leftover = false;
    NoteSink* notes = nullptr;
    StepEvents* events = nullptr;
};

// Backs up and rebuilds the file, or tells why not. Notes reach
// `notes` from the pass whose bytes end up in the file; when the file is
// left as it was, from the pass that compared it.
StepResult update_file(FileSystem& fs, const StepRequest& request);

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
        failed,      // putting it back failed; see failure
        would_restore,  // --dry-run: a run would put it back
        file_refused,   // the file itself was refused: see file_refusal
    };
    Outcome outcome = Outcome::nothing;
    StepResult::Outcome file_refusal = StepResult::Outcome::refused;
    LeftoverFault fault = LeftoverFault::none;
    Failure failure;
};

// Puts back the file from the .new an interrupted run left, and removes a
// .tmp; a dry run only looks.
// Of `context`, who acts, whether others may write, and whether a dry run.
Recovery recover_leftovers(FileSystem& fs, const char* file, const StepContext& context,
                           StepEvents* events = nullptr);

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
        refused,        // as StepResult's: see failure
        file_refused,   // the file itself was refused: see file_refusal
        failed,         // putting it back failed part way; the .new holds it
    };
    Outcome outcome = Outcome::nothing;
    StepResult::Outcome file_refusal = StepResult::Outcome::refused;
    LeftoverFault fault = LeftoverFault::none;
    Failure failure;
};

// `path_rules`: both modes' rule lists for the file. A line that differs
// is a path line when a rule claims the backup's line by its own mode's
// test and the same rule claims the file's (LineRules::claimant); lines are
// counted as an editor counts them. `line_ends`: those the run wrote, so
// that under the Windows ones an LF of the backup that is a CR LF in the
// file is the run's own change. Of `context`, also who acts, whether
// others may write, whether a dry run, and the files other directories
// took.
Undo undo_file(FileSystem& fs, const char* file, const RuleList (&path_rules)[2], const StepContext& context,
               StepEvents* events = nullptr);

// Which bytes a scan reads: the file's, or those of the .new an
// interrupted run left, which its put-back would make the file's.
enum class ScanOf { file, leftover };

// Runs the pass over the file (or its .new) with `rules` and `layout`,
// writing nothing, for what it tells `notes`. How it went: done, missing
// (only where no file stands at the name), or the refusal its step would
// meet in opening or reading it.
StepResult scan_file(FileSystem& fs, const char* file, bool shared_directory, ScanOf of,
                     RuleList rules, const LayoutPlaces* layout, NoteSink& notes);

// The same over FILE.bakup, when it is a plain file with one name of the
// file's owner: one planted by another user tells nothing. Whether it was
// read.
bool scan_backup(FileSystem& fs, const char* file, RuleList rules, NoteSink& notes);

}  // namespace treeshift
