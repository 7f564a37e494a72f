#include "update/file_steps.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "update/access_list.h"
#include "update/text_io.h"

namespace treeshift {

StepNames::StepNames(const char* file_name)
    : file(file_name),
      backup(file + ".bakup"),
      backup_new(backup + ".new"),
      backup_tmp(backup + ".tmp") {}

namespace {

using Outcome = StepResult::Outcome;
using Handle = FileSystem::Handle;
constexpr bool kReading = true;
constexpr bool kWriting = false;

// A rule list in its own mode: --any-layout's lists move their values with
// `layout` (none: every line kept), the fixed layout's write the
// directories.
class ModeRules {
public:
    ModeRules(RuleList rules, const ProjectDirs& dirs, const ProjectDirs* utf8_dirs,
              const LayoutPlaces* layout)
        : fixed_(rules, dirs, utf8_dirs), moved_(rules, layout), moves_(is_layout_form(rules.value_form())) {}
    explicit ModeRules(const StepRequest& request)
        : ModeRules(request.rules, *request.dirs, request.utf8_dirs, request.layout) {}

    const LineRules& get() const {
        if (moves_) return moved_;
        return fixed_;
    }

private:
    DirectoryRules fixed_;
    LayoutRules moved_;
    bool moves_;
};

const ProjectDirs kNoDirs;

// A handle closed when it goes out of scope, unless closed before: only for
// handles whose close cannot matter (read from, or given up on a failure).
// Every handle written through is closed by hand and its close checked.
class OpenFile {
public:
    // -1: nothing open.
    OpenFile(FileSystem& fs, Handle handle) : fs_(fs), handle_(handle), open_(handle != -1) {}
    ~OpenFile() {
        if (open_) fs_.close(handle_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    Handle get() const { return handle_; }
    IoErr close() {
        if (!open_) return IoErr::none;
        open_ = false;
        return fs_.close(handle_);
    }

private:
    FileSystem& fs_;
    Handle handle_;
    bool open_;
};

// The bytes the pass would write, compared with the file's own as they
// come: it stops the pass at the first difference, so that a file that
// already points here costs one read and nothing else. With `whole_pass`
// the pass goes on to the end, reading no more of the file: a dry run has
// no other pass to tell its notes.
class CompareSink final : public ByteSink {
public:
    CompareSink(FileSystem& fs, Handle file, bool whole_pass)
        : fs_(fs), file_(file), block_(IO_BLOCK), whole_pass_(whole_pass) {}

    IoErr write(const char* data, std::size_t size) override {
        if (differs_) return whole_pass_ ? IoErr::none : IoErr::other;
        while (size > 0) {
            std::size_t got = 0;
            read_error_ = fs_.read_at(file_, offset_, block_.data(), std::min(size, block_.size()), got);
            if (read_error_ != IoErr::none) return read_error_;
            const std::size_t same = std::mismatch(data, data + got, block_.data()).first - data;
            offset_ += same;
            if (same < got || got == 0) {
                differs_ = true;
                // The answer is known: the pass stops, or goes on unread.
                return whole_pass_ ? IoErr::none : IoErr::other;
            }
            data += got;
            size -= got;
        }
        return IoErr::none;
    }

    // Where the written bytes first differ from the file's: all that stands
    // before it is the same in both.
    std::uint64_t first_difference() const { return offset_; }
    bool differs() const { return differs_; }
    IoErr read_error() const { return read_error_; }

private:
    FileSystem& fs_;
    Handle file_;
    ByteBuffer block_;
    std::uint64_t offset_ = 0;
    bool differs_ = false;
    IoErr read_error_ = IoErr::none;
    bool whole_pass_;
};

// The rebuilt bytes, written over the file in place from the first one that
// differs: the bytes before it are known to be the file's own already.
class InPlaceSink final : public ByteSink {
public:
    InPlaceSink(FileSystem& fs, Handle file, std::uint64_t unchanged)
        : fs_(fs), file_(file), unchanged_(unchanged) {}

    IoErr write(const char* data, std::size_t size) override {
        if (offset_ < unchanged_) {
            const std::size_t skip =
                static_cast<std::size_t>(std::min<std::uint64_t>(size, unchanged_ - offset_));
            offset_ += skip;
            data += skip;
            size -= skip;
        }
        if (size == 0) return IoErr::none;
        const IoErr err = fs_.write_at(file_, offset_, data, size);
        if (err == IoErr::none) offset_ += size;
        return err;
    }

    std::uint64_t length() const { return offset_; }

private:
    FileSystem& fs_;
    Handle file_;
    std::uint64_t unchanged_;
    std::uint64_t offset_ = 0;
};

// Gives the file behind `to`, after its last write, the times its bytes
// had, so that it sorts and compares by time as they did. Best effort: where
// the system refuses (a file the runner does not own) the file keeps the
// time of the write, and the step goes on without a word.
void keep_times(FileSystem& fs, Handle to, const FileTimes& times) {
    if (times.known) static_cast<void>(fs.set_times(to, times));
}

// Makes the first `size` bytes of the file behind `from` the whole content
// of the one behind `to`, in place, with `from`'s `times`, and syncs it: no
// translation. Each side's first failure. With `Bound::unchecked` a `from`
// that grew past `size` is cut there, as when a rebuild that found it grown
// puts the file back.
CopyStatus put_back(FileSystem& fs, Handle from, std::uint64_t size, Handle to, const FileTimes& times,
                    FileSource::Bound bound = FileSource::Bound::checked) {
    FileSource source(fs, from, size, bound);
    FileSink sink(fs, to);
    CopyStatus copy = copy_bytes(source, sink);
    if (copy.read == IoErr::none && copy.write == IoErr::none) copy.write = fs.truncate(to, sink.written());
    if (copy.read == IoErr::none && copy.write == IoErr::none) {
        keep_times(fs, to, times);
        copy.write = fs.sync(to);
    }
    return copy;
}

// The first `size` bytes of the file behind `file` into the new file
// behind `backup`, exactly, data stretch by data stretch: a hole stays a
// hole. Stretches that touch are taken as one, so that every one ends at a
// hole. A file that grew or shrank is `changed`. `copied`: the backup's
// size.
CopyStatus copy_data(FileSystem& fs, Handle file, std::uint64_t size, Handle backup, std::uint64_t& copied) {
    CopyStatus copy;
    std::uint64_t at = 0;
    std::uint64_t added = 0;  // bytes the line-end translation added so far
    bool holes = false;
    const auto next = [&](std::uint64_t from, std::uint64_t& begin, std::uint64_t& end) {
        const IoErr err = fs.next_data(file, from, begin, end);
        begin = std::min(begin, size);
        end = std::min(end, size);
        if (end <= begin) end = size;  // no end told: the rest is data
        return err;
    };
    while (at < size) {
        std::uint64_t begin = 0, end = 0;
        if (IoErr err = next(at, begin, end); err != IoErr::none) {
            copy.read = err;
            return copy;
        }
        if (begin > at && !holes) {
            holes = true;
            if (IoErr err = fs.make_sparse(backup); err != IoErr::none) {
                copy.write = err;
                return copy;
            }
        }
        if (begin >= size) break;
        for (std::uint64_t more_begin = end, more_end = end; end < size; end = more_end) {
            if (IoErr err = next(end, more_begin, more_end); err != IoErr::none) {
                copy.read = err;
                return copy;
            }
            if (more_begin != end) break;
        }
        // What lies past the stretch is checked once, at the end.
        FileSource source(fs, file, end, FileSource::Bound::unchecked, begin);
        FileSink sink(fs, backup, begin + added);
        copy = copy_bytes(source, sink);
        if (copy.read == IoErr::none && copy.write == IoErr::none && source.offset() != end) {
            copy.read = IoErr::changed;  // it ended before its size
        }
        if (copy.read != IoErr::none || copy.write != IoErr::none) return copy;
        added = sink.written() - end;
        at = end;
    }
    // A hole at the end, and the check that nothing was added past it.
    std::size_t more = 0;
    char probe;
    if (IoErr err = fs.read_at(file, size, &probe, 1, more); err != IoErr::none || more != 0) {
        copy.read = err != IoErr::none ? err : IoErr::changed;
        return copy;
    }
    copied = size + added;
    if (holes) copy.write = fs.truncate(backup, copied);
    return copy;
}

// The file's first `size` bytes in the new file behind `backup`, exactly,
// with the file's `times`, made durable: a clone where the file system
// shares blocks, else a copy. On every platform the backup is the
// original, so that putting it back gives the file as it was; only the
// rebuild gets the platform's line ends. `copied`: the backup's size.
CopyStatus write_backup(FileSystem& fs, Handle file, std::uint64_t size, Handle backup, const FileTimes& times,
                        std::uint64_t& copied) {
    CopyStatus copy;
    copied = size;
    const IoErr cloned = fs.clone(file, backup);
    if (cloned == IoErr::none) {
        // The clone takes the file as it stands: one that grew or shrank
        // since it was locked shows in the clone's size.
        FileFacts made;
        copy.read = fs.facts(backup, made);
        if (copy.read == IoErr::none && made.size != size) copy.read = IoErr::changed;
        if (copy.read == IoErr::none) {
            keep_times(fs, backup, times);
            copy.write = fs.sync(backup);
        }
        return copy;
    }
    // A clone the file system cannot do leaves the new file empty; one that
    // failed on the way may have left bytes behind: the copy starts afresh.
    if (cloned != IoErr::unsupported) copy.write = fs.truncate(backup, 0);
    if (copy.write != IoErr::none) return copy;
    copy = copy_data(fs, file, size, backup, copied);
    if (copy.read == IoErr::none && copy.write == IoErr::none) {
        keep_times(fs, backup, times);
        copy.write = fs.sync(backup);
    }
    return copy;
}

// Opens the step's file as the directory allows: no link followed where
// others can write, and then one name only.
struct Opened {
    IoErr error = IoErr::none;
    Outcome refusal = Outcome::refused;  // when error is set
    Handle handle = -1;
    bool writable = false;
    FileFacts facts;
    std::string first;  // taken_before: the name another directory took it by
};

Opened open_step_file(FileSystem& fs, const char* name, bool shared, bool lock,
                      FileClaims* claims = nullptr) {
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
    if (lock) {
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

// Tells `events` that the step writes, for as long as this lives.
class WritesUnderway {
public:
    explicit WritesUnderway(StepEvents* events) : events_(events) {
        if (events_) events_->writes_begin();
    }
    ~WritesUnderway() {
        if (events_) events_->writes_end();
    }
    WritesUnderway(const WritesUnderway&) = delete;
    WritesUnderway& operator=(const WritesUnderway&) = delete;

private:
    StepEvents* events_;
};

StepResult refusal(const Opened& o, const std::string& file) {
    return StepResult::fail(o.refusal, o.error, kReading, o.refusal == Outcome::taken_before ? o.first : file);
}

// Opens a leftover .new or a backup, and tells why it may not become the
// file, the checks in their order. `file` is null when there is no file.
// An error of the disk, not of the leftover, is `error`.
struct Leftover {
    IoErr error = IoErr::none;
    LeftoverFault fault = LeftoverFault::none;
    Handle handle = -1;  // open when both are none
    FileFacts facts;
    bool missing = false;  // nothing stands at the name
};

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

// The checks on an open leftover that need the file's facts.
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

// Who a request acts as; without one, owners are not checked.
const Identity& acting_of(const StepRequest& request) {
    static const Identity unchecked{false, 0, 0, {}};
    return request.acting != nullptr ? *request.acting : unchecked;
}

// Whether a file has holes: less storage than its size needs, by more
// than a block. Its rebuild would write every hole.
bool is_sparse(const FileFacts& facts) {
    return facts.allocated + facts.block < facts.size;
}

// The pass over the bytes behind `source`, compared with the file's.
struct Comparison {
    IoErr read_error = IoErr::none;  // of either side
    bool utf8 = false;               // the file is XML in UTF-8
    bool changes = false;
    std::uint64_t first_difference = 0;
};

// Hears that the file is UTF-8 XML, and passes every note on.
class NotesSeen final : public NoteSink {
public:
    explicit NotesSeen(NoteSink* next) : next_(next) {}
    void kept_line(std::size_t line, const char* why) override {
        if (next_) next_->kept_line(line, why);
    }
    void path_in_line(std::size_t line, std::string_view key, std::string_view value) override {
        if (next_) next_->path_in_line(line, key, value);
    }
    void line_changed(std::size_t line, std::string_view text) override {
        if (next_) next_->line_changed(line, text);
    }
    void line_written(std::size_t line, std::string_view text) override {
        if (next_) next_->line_written(line, text);
    }
    void text_in_utf8() override {
        utf8 = true;
        if (next_) next_->text_in_utf8();
    }
    void reset() override {
        if (next_) next_->reset();
    }
    bool utf8 = false;

private:
    NoteSink* next_;
};

Comparison compare(FileSystem& fs, const StepRequest& request, Handle source_file,
                   std::uint64_t source_size, Handle file, std::uint64_t file_size) {
    FileSource source(fs, source_file, source_size);
    // A dry run's notes come from this pass alone; one that only asks
    // whether the file would change stops at the first difference.
    CompareSink sink(fs, file, request.dry_run && request.notes != nullptr);
    NotesSeen notes(request.notes);
    const CopyStatus pass = rewrite_lines(source, sink, ModeRules(request).get(), request.line_ends, notes);
    Comparison c;
    c.utf8 = notes.utf8;
    c.read_error = pass.read != IoErr::none ? pass.read : sink.read_error();
    c.changes = sink.differs() || sink.first_difference() != file_size;
    c.first_difference = sink.first_difference();
    return c;
}

}  // namespace

StepResult update_file(FileSystem& fs, const StepRequest& request) {
    const StepNames names(request.file);
    const std::string& file = names.file;
    const bool touching = !request.dry_run;
    Opened opened = open_step_file(fs, file.c_str(), request.shared_directory, touching, request.claims);
    // A dry run after a run that left a .new without its file: the run
    // would rename the .new to the file's name first.
    const bool only_leftover = opened.error == IoErr::not_found && request.read_from_leftover && request.dry_run;
    if (opened.error != IoErr::none && !only_leftover) return refusal(opened, file);
    OpenFile handle(fs, only_leftover ? -1 : opened.handle);
    const Identity& acting = acting_of(request);
    if (!only_leftover && (request.shared_directory || acting.root()) && is_sparse(opened.facts)) {
        return StepResult::fail(Outcome::sparse, IoErr::none, kReading, file);
    }

    // What a dry run after an interrupted run starts from is what the
    // restore would put back: the .new's bytes.
    Handle source = handle.get();
    std::uint64_t source_size = opened.facts.size;
    std::unique_ptr<OpenFile> leftover;
    if (request.read_from_leftover) {
        Opened left = open_step_file(fs, names.backup_new.c_str(), true, false);
        if (left.error != IoErr::none) return StepResult::fail(Outcome::refused, left.error, kReading, names.backup_new);
        leftover = std::make_unique<OpenFile>(fs, left.handle);
        source = left.handle;
        source_size = left.facts.size;
    }

    // After a restore the file would hold the .new's bytes: the rebuild of
    // those is compared with them.
    const Comparison seen = leftover ? compare(fs, request, source, source_size, source, source_size)
                                     : compare(fs, request, source, source_size, handle.get(), opened.facts.size);
    if (seen.read_error == IoErr::changed) return StepResult::fail(Outcome::changed, IoErr::changed, kReading, file);
    if (seen.read_error != IoErr::none) {
        return StepResult::fail(Outcome::refused, seen.read_error, kReading, file);
    }
    if (seen.utf8 && request.name_not_utf8) return StepResult::fail(Outcome::utf8_name, IoErr::none, kWriting, file);
    const bool changes = seen.changes;

    NameKind at_backup = NameKind::none;
    if (IoErr err = fs.look_up(names.backup.c_str(), at_backup); err != IoErr::none) {
        return StepResult::fail(Outcome::refused, err, kReading, names.backup);
    }
    if (!changes && at_backup != NameKind::none) {
        return {request.dry_run ? Outcome::would_keep : Outcome::unchanged, IoErr::none, false, {}};
    }
    if (!changes && request.no_change == NoChange::leave_alone) {
        return {request.dry_run ? Outcome::would_keep : Outcome::needs_no_change, IoErr::none, false, {}};
    }
    // A dry run meets these as the run would. The .new a run would rename
    // to the file's name is taken as writable as the file was.
    if (!opened.writable && !only_leftover) return StepResult::fail(Outcome::refused, IoErr::denied, kWriting, file);
    // A directory at the backup's name would refuse the last rename, after
    // the file was rebuilt: it is refused before anything is written.
    if (at_backup == NameKind::directory) {
        return StepResult::fail(Outcome::untouched, IoErr::is_directory, kWriting, names.backup);
    }
    // A run removes a leftover .tmp first, but never a directory: one there
    // would refuse the backup's first name, and is named as what stands in
    // the way.
    NameKind at_tmp = NameKind::none;
    if (IoErr err = fs.look_up(names.backup_tmp.c_str(), at_tmp); err != IoErr::none) {
        return StepResult::fail(Outcome::refused, err, kReading, names.backup_tmp);
    }
    if (at_tmp == NameKind::directory) {
        return StepResult::fail(Outcome::untouched, IoErr::is_directory, kWriting, names.backup_tmp);
    }
    if (request.dry_run) return {Outcome::would_update, IoErr::none, false, {}};

    // From the .tmp's creation to the last directory sync: an interrupt
    // finds the file either not begun or done, its backup at its name.
    const WritesUnderway writing(request.events);
    Handle backup = -1;
    std::uint64_t copied = 0;
    if (StepResult made = make_backup(fs, names, handle.get(), opened.facts.size, opened.facts.times, acting,
                                      backup, copied);
        made.outcome != Outcome::done) {
        return made;
    }
    OpenFile backup_file(fs, backup);
    if (request.events) request.events->backed_up();
    StepResult result = rewrite_from_backup(fs, request, backup, copied, handle.get(), seen.first_difference,
                                            opened.facts.times);
    if (result.outcome == Outcome::damaged) return result;  // the .new stays for the next run
    // The rebuild's reads gave the backup the time of the run as its access
    // time: it gets the original's again.
    keep_times(fs, backup, opened.facts.times);

    // 4. The backup takes its name; the file is whole either way.
    const IoErr closed = backup_file.close();  // synced already: told below, not fatal
    if (IoErr err = fs.rename(names.backup_new.c_str(), names.backup.c_str()); err != IoErr::none) {
        if (result.outcome != Outcome::done) return result;
        return StepResult::fail(Outcome::backup_pending, err, kWriting, names.backup);
    }
    IoErr err = closed;
    if (err == IoErr::none) err = fs.sync_directory();
    const std::string& unconfirmed = err == IoErr::none ? file : names.backup;
    if (err == IoErr::none) err = handle.close();
    if (err != IoErr::none && result.outcome == Outcome::done) {
        return StepResult::fail(Outcome::unconfirmed, err, kWriting, unconfirmed);
    }
    return result;
}

StepResult make_backup(FileSystem& fs, const StepNames& names, FileSystem::Handle file,
                       std::uint64_t size, const FileTimes& times, const Identity& acting,
                       FileSystem::Handle& backup, std::uint64_t& copied) {
    // 1. The backup, under a name of its own until it is whole and durable.
    if (IoErr err = fs.create_file(names.backup_tmp.c_str(), file, acting, backup); err != IoErr::none) {
        // A name that is taken is the .tmp's own, not the backup's.
        return StepResult::fail(Outcome::untouched, err, kWriting,
                                err == IoErr::name_taken ? names.backup_tmp : names.backup);
    }
    const auto failed = [&](IoErr err, bool while_reading) {
        fs.close(backup);  // given up on: its close cannot matter
        fs.remove(names.backup_tmp.c_str());  // else the next run removes it
        if (err == IoErr::changed) return StepResult::fail(Outcome::changed, err, kReading, names.file);
        return StepResult::fail(Outcome::untouched, err, while_reading,
                                while_reading ? names.file : names.backup);
    };
    const CopyStatus copy = write_backup(fs, file, size, backup, times, copied);
    if (copy.read != IoErr::none) return failed(copy.read, kReading);
    if (copy.write != IoErr::none) return failed(copy.write, kWriting);
    if (IoErr err = fs.hand_over(backup, file, acting); err != IoErr::none) return failed(err, kWriting);

    // 2. From this rename on, a run that finds the .new puts the file back.
    if (IoErr err = fs.rename(names.backup_tmp.c_str(), names.backup_new.c_str()); err != IoErr::none) {
        return failed(err, kWriting);
    }
    if (IoErr err = fs.sync_directory(); err != IoErr::none) {
        fs.close(backup);
        fs.remove(names.backup_new.c_str());  // the file is as it was: no journal needed
        return StepResult::fail(Outcome::untouched, err, kWriting, names.backup);
    }
    return {};
}

StepResult rewrite_from_backup(FileSystem& fs, const StepRequest& request,
                               FileSystem::Handle backup, std::uint64_t backup_size,
                               FileSystem::Handle file, std::uint64_t unchanged, const FileTimes& times) {
    // 3. The rebuild, read from the backup's own descriptor: no backup name
    // is opened again.
    const StepNames names(request.file);
    if (request.notes) request.notes->reset();  // the rebuild tells them anew
    FileSource from_backup(fs, backup, backup_size);
    InPlaceSink sink(fs, file, unchanged);
    CopyStatus pass = rewrite_lines(from_backup, sink, ModeRules(request).get(), request.line_ends,
                                    request.notes ? *request.notes : null_notes());
    if (pass.read == IoErr::none && pass.write == IoErr::none) pass.write = fs.truncate(file, sink.length());
    if (pass.read == IoErr::none && pass.write == IoErr::none) pass.write = fs.sync(file);
    StepResult result;
    if (pass.read != IoErr::none || pass.write != IoErr::none) {
        const bool reading = pass.read != IoErr::none;
        // The backup's bytes as they were copied, whatever was added since.
        const CopyStatus back = put_back(fs, backup, backup_size, file, times, FileSource::Bound::unchecked);
        const bool put = back.read == IoErr::none && back.write == IoErr::none;
        const bool changed = reading && pass.read == IoErr::changed;
        result = StepResult::fail(put ? (changed ? Outcome::changed : Outcome::restored) : Outcome::damaged,
                                  reading ? pass.read : pass.write, reading,
                                  reading ? names.backup : names.file);
        if (put && changed) result.failed_file = names.file;
    }
    return result;
}

Recovery recover_leftovers(FileSystem& fs, const char* file, bool shared_directory,
                           const Identity& acting, bool dry_run, StepEvents* events) {
    const StepNames names(file);
    Recovery r;
    const auto fail = [&](IoErr err, bool while_reading, const std::string& name) {
        r.outcome = Recovery::Outcome::failed;
        r.error = err;
        r.while_reading = while_reading;
        r.failed_file = name;
        return r;
    };
    const auto refuse = [&](LeftoverFault fault) {
        r.outcome = Recovery::Outcome::not_plain;
        r.fault = fault;
        return r;
    };

    NameKind kind = NameKind::none;
    if (IoErr err = fs.look_up(names.backup_tmp.c_str(), kind); err != IoErr::none) {
        return fail(err, kReading, names.backup_tmp);
    }
    // A .tmp never held a whole backup while its file was touched.
    if (kind == NameKind::other && !dry_run) {
        if (IoErr err = fs.remove(names.backup_tmp.c_str()); err != IoErr::none && err != IoErr::not_found) {
            return fail(err, kWriting, names.backup_tmp);
        }
    }

    if (IoErr err = fs.look_up(names.backup_new.c_str(), kind); err != IoErr::none) {
        return fail(err, kReading, names.backup_new);
    }
    if (kind == NameKind::none) return r;
    const Leftover left = open_leftover(fs, names.backup_new);
    if (left.missing) return r;
    if (left.fault != LeftoverFault::none) return refuse(left.fault);
    if (left.error != IoErr::none) return fail(left.error, kReading, names.backup_new);
    OpenFile leftover(fs, left.handle);

    Opened target = open_step_file(fs, file, shared_directory, !dry_run);
    const bool file_there = target.error == IoErr::none;
    if (!file_there && target.error != IoErr::not_found) {
        if (target.refusal != Outcome::refused) {
            // A link, other names or another run at the file: told as the step tells them.
            r.outcome = Recovery::Outcome::file_refused;
            r.file_refusal = target.refusal;
            return r;
        }
        return fail(target.error, kReading, names.file);
    }
    OpenFile handle(fs, file_there ? target.handle : -1);

    if (const LeftoverFault fault =
            may_become_file(left.facts, file_there ? &target.facts : nullptr, acting, shared_directory);
        fault != LeftoverFault::none) {
        return refuse(fault);
    }
    if (file_there && !target.writable) return fail(IoErr::denied, kWriting, names.file);
    if (dry_run) {
        r.outcome = Recovery::Outcome::would_restore;
        return r;
    }
    const WritesUnderway writing(events);
    if (file_there) {
        const CopyStatus back = put_back(fs, leftover.get(), left.facts.size, handle.get(), left.facts.times);
        if (back.read != IoErr::none) return fail(back.read, kReading, names.backup_new);
        if (back.write != IoErr::none) return fail(back.write, kWriting, names.file);
        if (IoErr e = handle.close(); e != IoErr::none) return fail(e, kWriting, names.file);
        leftover.close();
        if (IoErr e = fs.remove(names.backup_new.c_str()); e != IoErr::none) return fail(e, kWriting, names.backup_new);
    } else {
        leftover.close();
        if (IoErr e = fs.rename(names.backup_new.c_str(), names.file.c_str()); e != IoErr::none) {
            return fail(e, kWriting, names.file);
        }
    }
    if (IoErr e = fs.sync_directory(); e != IoErr::none) return fail(e, kWriting, names.file);
    r.outcome = Recovery::Outcome::restored;
    return r;
}

namespace {

// Drops what it is given.
class NullSink final : public ByteSink {
public:
    IoErr write(const char*, std::size_t) override { return IoErr::none; }
};

// A file's lines as an editor counts them: CR LF, LF and a lone CR each
// end one. The first CHECKED_LINE_MAX bytes of each are kept, the rest
// folded into a hash, so that two lines of any length compare without
// holding either whole. A line's end is part of it: no run changes the end
// of a line it does not rewrite, so one that differs there was edited since.
class LineReader {
public:
    explicit LineReader(ByteSource& source) : source_(source), block_(IO_BLOCK) {}

    enum class End { none, lf, crlf, cr };
    struct Line {
        std::string start;
        std::uint64_t length = 0;
        std::uint64_t hash = 1469598103934665603ull;  // FNV-1a of the rest
        End end = End::none;
        bool same_text(const Line& o) const {
            return length == o.length && hash == o.hash && start == o.start;
        }
    };

    // The next line, its end told apart from its text; false at the end or
    // on an error.
    bool next(Line& line) {
        line = Line{};
        bool any = false;
        for (;;) {
            if (pos_ == end_ && !refill()) return any && error_ == IoErr::none;
            any = true;
            const char* const from = block_.data() + pos_;
            const char* const to = block_.data() + end_;
            const char* at = from;
            while (at != to && *at != '\n' && *at != '\r') ++at;
            add_text(line, std::string_view(from, static_cast<std::size_t>(at - from)));
            pos_ += static_cast<std::size_t>(at - from);
            if (at == to) continue;
            ++pos_;
            if (*at == '\n') {
                line.end = End::lf;
                return true;
            }
            // A CR: CR LF when an LF follows, in this block or the next.
            if (pos_ == end_ && !refill()) {
                line.end = End::cr;
                return error_ == IoErr::none;
            }
            line.end = End::cr;
            if (block_[pos_] == '\n') {
                ++pos_;
                line.end = End::crlf;
            }
            return true;
        }
    }
    IoErr error() const { return error_; }

private:
    void add_text(Line& line, std::string_view text) {
        const std::size_t keep = std::min(text.size(), CHECKED_LINE_MAX - std::min(CHECKED_LINE_MAX, line.start.size()));
        line.start.append(text.substr(0, keep));
        for (const char c : text.substr(keep)) {
            line.hash = (line.hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        }
        line.length += text.size();
    }

    bool refill() {
        if (error_ != IoErr::none) return false;
        std::size_t got = 0;
        error_ = source_.read(block_.data(), block_.size(), got);
        pos_ = 0;
        end_ = error_ == IoErr::none ? got : 0;
        return end_ > 0;
    }

    ByteSource& source_;
    ByteBuffer block_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    IoErr error_ = IoErr::none;
};

// Whether the two ends are the same, or the file's is what the run made
// of the backup's: under the Windows line ends an LF came out as CR LF.
bool same_end(LineReader::End in_file, LineReader::End in_backup, LineEnds line_ends) {
    using End = LineReader::End;
    return in_file == in_backup || (line_ends == LineEnds::crlf && in_backup == End::lf && in_file == End::crlf);
}

// Whether a line of the file and the backup's line in its place are a path
// line a run rewrote: in either mode, a rule claims the backup's line by
// that mode's own test, and the same rule claims the file's.
bool is_path_line(std::string_view in_file, std::string_view in_backup, const RuleList (&path_rules)[2]) {
    for (const RuleList& rules : path_rules) {
        const ModeRules mode(rules, kNoDirs, nullptr, nullptr);
        const Rule* const claimant = mode.get().claimant(in_backup);
        if (claimant != nullptr && mode.get().claimant(in_file) == claimant) return true;
    }
    return false;
}

// Whether the file's lines differ from the backup's only in path lines,
// and in the line ends `line_ends` gives the lines written; IoErr on a
// read error (of either).
IoErr differ_in_path_lines_only(FileSystem& fs, Handle file, Handle backup, const RuleList (&path_rules)[2],
                                LineEnds line_ends, bool& only) {
    FileSource file_source(fs, file), backup_source(fs, backup);
    LineReader file_lines(file_source), backup_lines(backup_source);
    LineReader::Line lf, lb;
    only = true;
    for (;;) {
        const bool more_f = file_lines.next(lf);
        const bool more_b = backup_lines.next(lb);
        if (file_lines.error() != IoErr::none) return file_lines.error();
        if (backup_lines.error() != IoErr::none) return backup_lines.error();
        if (more_f != more_b) {
            only = false;  // not the same number of lines
            return IoErr::none;
        }
        if (!more_f) return IoErr::none;
        if (lf.same_text(lb) && same_end(lf.end, lb.end, line_ends)) continue;
        if (!is_path_line(lf.start, lb.start, path_rules)) {
            only = false;
            return IoErr::none;
        }
    }
}

}  // namespace

Undo undo_file(FileSystem& fs, const char* file, const RuleList (&path_rules)[2],
               bool shared_directory, const Identity& acting, bool dry_run, LineEnds line_ends,
               StepEvents* events, FileClaims* claims) {
    const StepNames names(file);
    Undo u;
    const auto end = [&](Undo::Outcome outcome, IoErr err = IoErr::none, bool reading = kReading,
                         const std::string& name = {}) {
        u.outcome = outcome;
        u.error = err;
        u.while_reading = reading;
        u.failed_file = name;
        return u;
    };

    Opened target = open_step_file(fs, file, shared_directory, !dry_run, claims);
    const bool file_there = target.error == IoErr::none;
    if (!file_there && target.error != IoErr::not_found) {
        if (target.refusal != Outcome::refused) {
            // A link, other names or another run at the file: told as the step tells them.
            u.file_refusal = target.refusal;
            return end(Undo::Outcome::file_refused, IoErr::none, kReading, target.first);
        }
        return end(Undo::Outcome::refused, target.error, kReading, names.file);
    }
    OpenFile handle(fs, file_there ? target.handle : -1);

    const Leftover left = open_leftover(fs, names.backup);
    if (left.missing) return end(file_there ? Undo::Outcome::no_backup : Undo::Outcome::nothing);
    const auto refuse = [&](LeftoverFault fault) {
        u.fault = fault;
        return end(Undo::Outcome::not_plain);
    };
    if (left.fault != LeftoverFault::none) return refuse(left.fault);
    if (left.error != IoErr::none) return end(Undo::Outcome::refused, left.error, kReading, names.backup);
    OpenFile backup(fs, left.handle);
    const FileFacts& facts = left.facts;
    if (const LeftoverFault fault =
            may_become_file(facts, file_there ? &target.facts : nullptr, acting, shared_directory);
        fault != LeftoverFault::none) {
        return refuse(fault);
    }

    if (file_there) {
        bool only = false;
        if (IoErr e = differ_in_path_lines_only(fs, handle.get(), backup.get(), path_rules, line_ends, only);
            e != IoErr::none) {
            return end(Undo::Outcome::refused, e, kReading, names.file);
        }
        if (!only) return end(Undo::Outcome::changed);
    }
    if (file_there && !target.writable) return end(Undo::Outcome::refused, IoErr::denied, kWriting, names.file);
    if (dry_run) return end(Undo::Outcome::would_restore);
    // From the first rename to the last directory sync: an interrupt finds
    // the file either put back, or as it was beside its backup.
    const WritesUnderway writing(events);
    if (!file_there) {
        // The backup takes the file's name: nothing to copy.
        backup.close();
        if (IoErr e = fs.rename(names.backup.c_str(), names.file.c_str()); e != IoErr::none) {
            return end(Undo::Outcome::refused, e, kWriting, names.file);
        }
        if (IoErr e = fs.sync_directory(); e != IoErr::none) return end(Undo::Outcome::failed, e, kWriting, names.file);
        return end(Undo::Outcome::restored);
    }
    // Through the journal: once the backup stands as the .new, a kill or a
    // power loss leaves what the next run of any mode finishes by its
    // put-back. The file keeps its inode, so its links, owner and mode.
    if (IoErr e = fs.rename(names.backup.c_str(), names.backup_new.c_str()); e != IoErr::none) {
        return end(Undo::Outcome::refused, e, kWriting, names.backup);
    }
    if (IoErr e = fs.sync_directory(); e != IoErr::none) {
        // Not durable yet, but in place: the next run finishes it.
        return end(Undo::Outcome::failed, e, kWriting, names.backup);
    }
    const CopyStatus back = put_back(fs, backup.get(), facts.size, handle.get(), facts.times);
    if (back.read != IoErr::none) return end(Undo::Outcome::failed, back.read, kReading, names.backup);
    if (back.write != IoErr::none) return end(Undo::Outcome::failed, back.write, kWriting, names.file);
    if (IoErr e = handle.close(); e != IoErr::none) return end(Undo::Outcome::failed, e, kWriting, names.file);
    backup.close();
    if (IoErr e = fs.remove(names.backup_new.c_str()); e != IoErr::none) {
        return end(Undo::Outcome::failed, e, kWriting, names.backup_new);
    }
    if (IoErr e = fs.sync_directory(); e != IoErr::none) return end(Undo::Outcome::failed, e, kWriting, names.file);
    return end(Undo::Outcome::restored);
}

StepResult scan_file(FileSystem& fs, const char* file, bool shared_directory, bool from_leftover,
                     RuleList rules, const LayoutPlaces* layout, NoteSink& notes) {
    const StepNames names(file);
    const std::string& name = from_leftover ? names.backup_new : names.file;
    const Opened opened = open_step_file(fs, name.c_str(), shared_directory || from_leftover, false);
    if (opened.error != IoErr::none) return refusal(opened, name);
    OpenFile handle(fs, opened.handle);
    FileSource source(fs, handle.get());
    NullSink sink;
    const CopyStatus pass =
        rewrite_lines(source, sink, ModeRules(rules, kNoDirs, nullptr, layout).get(), LineEnds::as_read, notes);
    if (pass.read != IoErr::none) return StepResult::fail(Outcome::refused, pass.read, kReading, name);
    return {};
}

bool scan_backup(FileSystem& fs, const char* file, RuleList rules, NoteSink& notes) {
    const StepNames names(file);
    const Opened target = open_step_file(fs, file, true, false);
    if (target.error != IoErr::none) return false;
    OpenFile target_handle(fs, target.handle);
    Handle opened = -1;
    bool writable = false;
    if (fs.open_file(names.backup.c_str(), FileSystem::Links::refuse, opened, writable) != IoErr::none) {
        return false;
    }
    OpenFile backup(fs, opened);
    FileFacts facts;
    if (fs.facts(backup.get(), facts) != IoErr::none || facts.links != 1 ||
        facts.owner != target.facts.owner) {
        return false;
    }
    FileSource source(fs, backup.get());
    NullSink sink;
    return rewrite_lines(source, sink, ModeRules(rules, kNoDirs, nullptr, nullptr).get(), LineEnds::as_read, notes)
               .read == IoErr::none;
}

}  // namespace treeshift
