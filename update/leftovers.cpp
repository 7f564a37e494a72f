// The restore of leftovers: the file put back from the .new an
// interrupted run left, before anything else touches it.
#include "update/file_steps.h"

#include "update/step_files.h"

namespace treeshift {

using Outcome = StepResult::Outcome;

// Works in three stages: drop a stale .tmp, check the .new and the file it would become, then
// restore. Every check comes before the first write to the file, so a dry run gives the same
// refusals and stops just short of the restore. When no .new is found, `r` goes back with the
// outcome it was built with.
Recovery recover_leftovers(FileSystem& fs, const char* file, const StepContext& context, StepEvents* events) {
    const bool shared_directory = context.shared;
    const Identity& acting = context.acting;
    const DryRun dry_run = context.dry_run;
    const StepNames names(file);
    Recovery r;
    const auto fail = [&](Failure failure) {
        r.outcome = Recovery::Outcome::failed;
        r.failure = std::move(failure);
        return r;
    };
    const auto refuse = [&](LeftoverFault fault) {
        r.outcome = Recovery::Outcome::not_plain;
        r.fault = fault;
        return r;
    };

    NameKind kind = NameKind::none;
    if (IoErr err = fs.look_up(names.backup_tmp.c_str(), kind); err != IoErr::none) {
        return fail({err, Access::reading, names.backup_tmp});
    }
    // A .tmp never held a whole backup while its file was touched.
    if (kind == NameKind::other && dry_run == DryRun::no) {
        // Already gone counts as removed; a dry run leaves the .tmp in place.
        if (IoErr err = fs.remove(names.backup_tmp.c_str()); err != IoErr::none && err != IoErr::not_found) {
            return fail({err, Access::writing, names.backup_tmp});
        }
    }

    if (IoErr err = fs.look_up(names.backup_new.c_str(), kind); err != IoErr::none) {
        return fail({err, Access::reading, names.backup_new});
    }
    if (kind == NameKind::none) return r;
    const Leftover left = open_leftover(fs, names.backup_new);
    // The name can vanish between the look-up and the open; that ends like finding no .new.
    if (left.missing) return r;
    if (left.fault != LeftoverFault::none) return refuse(left.fault);
    if (left.error != IoErr::none) return fail({left.error, Access::reading, names.backup_new});
    OpenFile leftover(fs, left.handle);

    // A dry run changes nothing, so it takes no lock.
    Opened target = open_step_file(fs, file, shared_directory, dry_run == DryRun::no ? Lock::take : Lock::leave);
    const bool file_there = target.error == IoErr::none;
    // A file that isn't there is no failure: the .new can still take its name below.
    if (!file_there && target.error != IoErr::not_found) {
        if (target.refusal != Outcome::refused) {
            // A link, other names or another run at the file: told as the step tells them.
            r.outcome = Recovery::Outcome::file_refused;
            r.file_refusal = target.refusal;
            return r;
        }
        return fail({target.error, Access::reading, names.file});
    }
    OpenFile handle(fs, file_there ? target.handle : -1);

    // Null facts tell the check that there is no file to compare the .new with.
    if (const LeftoverFault fault =
            may_become_file(left.facts, file_there ? &target.facts : nullptr, acting, shared_directory);
        fault != LeftoverFault::none) {
        return refuse(fault);
    }
    // Tested ahead of the dry run's return, so that a dry run doesn't promise a restore that would
    // be denied.
    if (file_there && !target.writable) return fail({IoErr::denied, Access::writing, names.file});
    if (dry_run == DryRun::yes) {
        r.outcome = Recovery::Outcome::would_restore;
        return r;
    }
    Journal journal(fs, names, events);
    if (file_there) {
        if (Failure f = journal.put_back(leftover, left.facts, names.backup_new, handle)) return fail(f);
    } else {
        // Closed first, since Windows can refuse to rename a file that is still open.
        leftover.close();
        if (IoErr e = fs.rename(names.backup_new.c_str(), names.file.c_str()); e != IoErr::none) {
            return fail({e, Access::writing, names.file});
        }
        // The rename may not outlast a crash until the directory is synced. A failure here is
        // reported although the file already has its name back.
        if (IoErr e = fs.sync_directory(); e != IoErr::none) return fail({e, Access::writing, names.file});
    }
    r.outcome = Recovery::Outcome::restored;
    return r;
}

}  // namespace treeshift
