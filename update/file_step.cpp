// The file step: the file compared with its rebuild, then backed up and
// rebuilt through its journal.
#include "update/file_steps.h"

#include <algorithm>
#include <memory>

#include "update/step_files.h"

namespace treeshift {

namespace {

using Outcome = StepResult::Outcome;
using Handle = FileSystem::Handle;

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
    CompareSink sink(fs, file, request.context.dry_run == DryRun::yes && request.notes != nullptr);
    NotesSeen notes(request.notes);
    const CopyStatus pass = rewrite_lines(source, sink, ModeRules(request).get(), request.context.line_ends, notes);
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
    const bool touching = request.context.dry_run == DryRun::no;
    Opened opened = open_step_file(fs, file.c_str(), request.context.shared, touching ? Lock::take : Lock::leave,
                                   request.context.claims);
    // A dry run after a run that left a .new without its file: the run
    // would rename the .new to the file's name first.
    const bool only_leftover =
        opened.error == IoErr::not_found && request.read_from_leftover && request.context.dry_run == DryRun::yes;
    if (opened.error != IoErr::none && !only_leftover) return refusal(opened, file);
    OpenFile handle(fs, only_leftover ? -1 : opened.handle);
    const Identity& acting = request.context.acting;
    if (!only_leftover && (request.context.shared || acting.root()) && is_sparse(opened.facts)) {
        return StepResult::fail(request.context.shared ? Outcome::sparse : Outcome::sparse_as_root, IoErr::none,
                                Access::reading, file);
    }

    // What a dry run after an interrupted run starts from is what the
    // restore would put back: the .new's bytes.
    Handle source = handle.get();
    std::uint64_t source_size = opened.facts.size;
    std::unique_ptr<OpenFile> leftover;
    if (request.read_from_leftover) {
        Opened left = open_step_file(fs, names.backup_new.c_str(), true, Lock::leave);
        if (left.error != IoErr::none) return StepResult::fail(Outcome::refused, left.error, Access::reading, names.backup_new);
        leftover = std::make_unique<OpenFile>(fs, left.handle);
        source = left.handle;
        source_size = left.facts.size;
    }

    // After a restore the file would hold the .new's bytes: the rebuild of
    // those is compared with them.
    const Comparison seen = leftover ? compare(fs, request, source, source_size, source, source_size)
                                     : compare(fs, request, source, source_size, handle.get(), opened.facts.size);
    if (seen.read_error == IoErr::changed) return StepResult::fail(Outcome::changed, IoErr::changed, Access::reading, file);
    if (seen.read_error != IoErr::none) {
        return StepResult::fail(Outcome::refused, seen.read_error, Access::reading, file);
    }
    if (seen.utf8 && request.context.name_not_utf8) return StepResult::fail(Outcome::utf8_name, IoErr::none, Access::writing, file);
    const bool changes = seen.changes;

    NameKind at_backup = NameKind::none;
    if (IoErr err = fs.look_up(names.backup.c_str(), at_backup); err != IoErr::none) {
        return StepResult::fail(Outcome::refused, err, Access::reading, names.backup);
    }
    if (!changes && at_backup != NameKind::none) {
        return {request.context.dry_run == DryRun::yes ? Outcome::would_keep : Outcome::unchanged, {}};
    }
    if (!changes && request.no_change == NoChange::leave_alone) {
        return {request.context.dry_run == DryRun::yes ? Outcome::would_keep : Outcome::needs_no_change, {}};
    }
    // A dry run meets these as the run would. The .new a run would rename
    // to the file's name is taken as writable as the file was.
    if (!opened.writable && !only_leftover) return StepResult::fail(Outcome::refused, IoErr::denied, Access::writing, file);
    // A directory at the backup's name would refuse the last rename, after
    // the file was rebuilt: it is refused before anything is written.
    if (at_backup == NameKind::directory) {
        return StepResult::fail(Outcome::untouched, IoErr::is_directory, Access::writing, names.backup);
    }
    // A run removes a leftover .tmp first, but never a directory: one there
    // would refuse the backup's first name, and is named as what stands in
    // the way.
    NameKind at_tmp = NameKind::none;
    if (IoErr err = fs.look_up(names.backup_tmp.c_str(), at_tmp); err != IoErr::none) {
        return StepResult::fail(Outcome::refused, err, Access::reading, names.backup_tmp);
    }
    if (at_tmp == NameKind::directory) {
        return StepResult::fail(Outcome::untouched, IoErr::is_directory, Access::writing, names.backup_tmp);
    }
    if (request.context.dry_run == DryRun::yes) return {Outcome::would_update, {}};

    // From the .tmp's creation to the last directory sync: an interrupt
    // finds the file either not begun or done, its backup at its name.
    Journal journal(fs, names, request.events);
    if (StepResult made = journal.begin(handle.get(), opened.facts.size, opened.facts.times, acting);
        made.outcome != Outcome::done) {
        return made;
    }
    if (request.events) request.events->backed_up();
    const StepResult rebuilt = journal.rebuild(
        handle.get(), seen.first_difference, opened.facts.times, [&](ByteSource& backup, ByteSink& sink) {
            if (request.notes) request.notes->reset();  // the rebuild tells them anew
            return rewrite_lines(backup, sink, ModeRules(request).get(), request.context.line_ends,
                                 request.notes ? *request.notes : null_notes());
        });
    if (rebuilt.outcome == Outcome::damaged) return rebuilt;  // the .new stays for the next run
    return journal.commit(handle, opened.facts.times, rebuilt);
}

}  // namespace treeshift
