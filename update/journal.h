// The journal a file is written through, so that a kill or a power loss
// at any point cannot cost its original. For FILE:
//  1. the backup is written to FILE.bakup.tmp, created new, and synced;
//  2. renamed to FILE.bakup.new, the directory synced: from here on the
//     .new holds the original, and a run that finds it puts it back first;
//  3. FILE is rebuilt in place, on its own descriptor, and synced;
//  4. FILE.bakup.new is renamed over FILE.bakup, the directory synced.
// A .tmp never held a whole backup while FILE was touched: it is removed.
// The put-back, of a leftover .new or of a backup for --undo, copies the
// bytes into FILE in place and removes the .new.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "update/file_system.h"
#include "update/text_io.h"

namespace treeshift {

// The names a step works with, for one file.
struct StepNames {
    explicit StepNames(const char* file_name);
    std::string file;
    std::string backup;      // FILE.bakup
    std::string backup_new;  // FILE.bakup.new: a whole backup, the file maybe not
    std::string backup_tmp;  // FILE.bakup.tmp: a backup being written
};

// Whether a failure came in reading or in writing.
enum class Access { reading, writing };

// What failed, for every result of the steps: the error, the access, and
// the file it concerns. No error: nothing failed.
struct Failure {
    IoErr error = IoErr::none;
    Access access = Access::reading;
    std::string file;

    explicit operator bool() const { return error != IoErr::none; }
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
        sparse,        // it has holes, and others can write to the directory
        sparse_as_root,  // it has holes, and root runs: its rebuild would write them all
        utf8_name,     // a UTF-8 settings.bsp, and a directory name that is not
        taken_before,  // another name of a file this run took first in
                       // another directory: failure.file is that name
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
    Failure failure;

    static StepResult fail(Outcome outcome, IoErr error, Access access, std::string file) {
        return {outcome, {error, access, std::move(file)}};
    }
};

// Where a file and its backups stand between what a run leaves, from the
// first write to the last rename and directory sync: interrupts wait from
// writes_begin until writes_end. The run gives it.
class WriteWait {
public:
    virtual ~WriteWait() = default;
    virtual void writes_begin() {}
    virtual void writes_end() {}
};

// A handle closed when it goes out of scope, unless closed before: only for
// handles whose close cannot matter (read from, or given up on a failure).
// Every handle written through is closed by hand and its close checked.
class OpenFile {
public:
    // -1: nothing open.
    OpenFile(FileSystem& fs, FileSystem::Handle handle) : fs_(fs), handle_(handle), open_(handle != -1) {}
    ~OpenFile() {
        if (open_) fs_.close(handle_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    FileSystem::Handle get() const { return handle_; }
    IoErr close() {
        if (!open_) return IoErr::none;
        open_ = false;
        return fs_.close(handle_);
    }

private:
    FileSystem& fs_;
    FileSystem::Handle handle_;
    bool open_;
};

// Gives the file behind `to`, after its last write, the times its bytes
// had, so that it sorts and compares by time as they did. Best effort: where
// the system refuses (a file the runner does not own) the file keeps the
// time of the write, and the step goes on without a word.
void keep_times(FileSystem& fs, FileSystem::Handle to, const FileTimes& times);

// One file's journal. It holds off interrupts (`wait`, when given) for as
// long as it lives: a step makes it just before its first write.
class Journal {
public:
    Journal(FileSystem& fs, const StepNames& names, WriteWait* wait);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Steps 1 and 2 for the file open behind `file`: on success backup()
    // is the open, durable FILE.bakup.new, with the file's `times` as they
    // were before it was read, and copied() its size. Untouched on
    // failure, with no backup name left behind but, at worst, a .tmp.
    // `size`: the file's size once locked, the copy's bound.
    StepResult begin(FileSystem::Handle file, std::uint64_t size, const FileTimes& times,
                     const Identity& acting);
    FileSystem::Handle backup() const { return backup_; }
    std::uint64_t copied() const { return copied_; }

    // Writes the new bytes from the backup's into the file's sink.
    using Pass = std::function<CopyStatus(ByteSource& backup, ByteSink& file)>;

    // Step 3: rebuilds the file behind `file` in place from the backup by
    // `pass`, the first `unchanged` bytes known to stay as they are, and
    // syncs it. A failure puts the backup's bytes back, with the
    // original's `times`: restored, or damaged when that fails too.
    StepResult rebuild(FileSystem::Handle file, std::uint64_t unchanged, const FileTimes& times,
                       const Pass& pass);

    // Step 4, after `rebuilt` (rebuild's result, unless damaged): the
    // backup gets the original's `times` again and takes its name; `file`
    // is closed. The result is rebuilt's, or what failed in this step.
    StepResult commit(OpenFile& file, const FileTimes& times, StepResult rebuilt);

    // The put-back: the first `from_facts.size` bytes of `from` (the .new,
    // or a backup that stands as the .new; `from_name` names it in a
    // failure) become the whole file behind `to`, with their times, in
    // place; then both are closed, the .new is removed and the directory
    // synced. What failed, if anything.
    Failure put_back(OpenFile& from, const FileFacts& from_facts, const std::string& from_name,
                     OpenFile& to);

private:
    FileSystem& fs_;
    const StepNames& names_;
    WriteWait* wait_;
    FileSystem::Handle backup_ = -1;
    std::uint64_t copied_ = 0;
};

}  // namespace treeshift
