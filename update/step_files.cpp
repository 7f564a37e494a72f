#include "update/step_files.h"

#include "update/access_list.h"

namespace treeshift {

using Outcome = StepResult::Outcome;

const ProjectDirs kNoDirs;

Opened open_step_file(FileSystem& fs, const char* name, bool shared, Lock lock, FileClaims* claims) {
    Opened o;
    const auto links = shared ? FileSystem::Links::refuse : FileSystem::Links::follow;
    o.error = fs.open_file(name, links, o.handle, o.writable);
    if (o.error == IoErr::not_found) {
        o.refusal = Outcome::missing;
        return o;
    }
    if (o.error == IoErr::is_link) o.refusal = shared ? Outcome::link : Outcome::reparse_point;
    if (o.error == IoErr::link_loop) o.refusal = Outcome::link_loop;
    if (o.error == IoErr::changed) o.refusal = Outcome::changed;
    if (o.error != IoErr::none) return o;
    // The lock first: what the file holds, and its size, count only once
    // no other run can be rewriting it.
    IoErr err = IoErr::none;
    if (lock == Lock::take) {
        err = fs.lock_file(o.handle);
        // Where others may write, the lock may be anyone's, not a run's.
        if (err == IoErr::busy) o.refusal = shared ? Outcome::held_elsewhere : Outcome::busy;
        if (err == IoErr::no_locks) err = IoErr::none;  // nothing to guard with there
    }
    if (err == IoErr::none) err = fs.facts(o.handle, o.facts);
    if (err == IoErr::none && shared && o.facts.links > 1) {
        err = IoErr::other;
        o.refusal = Outcome::hard_links;
    }
    if (err == IoErr::none && claims != nullptr && !claims->claim(o.facts, name, o.first)) {
        err = IoErr::other;
        o.refusal = Outcome::taken_before;
    }
    if (err != IoErr::none) {
        fs.close(o.handle);  // only read from so far
        o.error = err;
    }
    return o;
}

StepResult refusal(const Opened& o, const std::string& file) {
    return StepResult::fail(o.refusal, o.error, Access::reading, o.refusal == Outcome::taken_before ? o.first : file);
}

Leftover open_leftover(FileSystem& fs, const std::string& name) {
    Leftover l;
    bool writable = false;
    const IoErr err = fs.open_file(name.c_str(), FileSystem::Links::refuse, l.handle, writable);
    if (err == IoErr::not_found) {
        l.missing = true;
        return l;
    }
    if (err == IoErr::is_directory || err == IoErr::not_regular) {
        l.fault = LeftoverFault::not_regular;
        return l;
    }
    if (err == IoErr::is_link) {
        // What the link points at counts first: a link to anything but a
        // regular file is not one.
        NameKind kind = NameKind::none;
        const IoErr looked = fs.look_up(name.c_str(), kind, FileSystem::Links::follow);
        l.fault = looked == IoErr::none && kind == NameKind::other ? LeftoverFault::link : LeftoverFault::not_regular;
        return l;
    }
    if (err != IoErr::none) {
        l.error = err;
        return l;
    }
    if (IoErr e = fs.facts(l.handle, l.facts); e != IoErr::none) {
        fs.close(l.handle);
        l.handle = -1;
        l.error = e;
    }
    return l;
}

LeftoverFault may_become_file(const FileFacts& leftover, const FileFacts* file, const Identity& acting,
                              bool shared) {
    if (leftover.links != 1) return LeftoverFault::hard_links;
    if (acting.checked) {
        const bool owners = file != nullptr ? leftover.owner == file->owner ||
                                                  (!acting.root() && leftover.owner == acting.user)
                                            : leftover.owner == acting.user;
        if (!owners) return LeftoverFault::other_owner;
    }
    if (file != nullptr && (shared || acting.root()) && !readable_by_all_who_read(leftover, *file)) {
        return LeftoverFault::fewer_readers;
    }
    return LeftoverFault::none;
}

bool is_sparse(const FileFacts& facts) {
    return facts.allocated + facts.block < facts.size;
}

}  // namespace treeshift
