// --undo: a file put back from its backup when it differs from it only in
// path lines.
#include "update/file_steps.h"

#include <algorithm>

#include "update/step_files.h"

namespace treeshift {

namespace {

using Handle = FileSystem::Handle;
using Outcome = StepResult::Outcome;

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

Undo undo_file(FileSystem& fs, const char* file, const RuleList (&path_rules)[2], const StepContext& context,
               StepEvents* events) {
    const bool shared_directory = context.shared;
    const Identity& acting = context.acting;
    const DryRun dry_run = context.dry_run;
    const StepNames names(file);
    Undo u;
    const auto end = [&](Undo::Outcome outcome, Failure failure = {}) {
        u.outcome = outcome;
        u.failure = std::move(failure);
        return u;
    };

    Opened target = open_step_file(fs, file, shared_directory, dry_run == DryRun::no ? Lock::take : Lock::leave, context.claims);
    const bool file_there = target.error == IoErr::none;
    if (!file_there && target.error != IoErr::not_found) {
        if (target.refusal != Outcome::refused) {
            // A link, other names or another run at the file: told as the step tells them.
            u.file_refusal = target.refusal;
            return end(Undo::Outcome::file_refused, {IoErr::none, Access::reading, target.first});
        }
        return end(Undo::Outcome::refused, {target.error, Access::reading, names.file});
    }
    OpenFile handle(fs, file_there ? target.handle : -1);

    const Leftover left = open_leftover(fs, names.backup);
    if (left.missing) return end(file_there ? Undo::Outcome::no_backup : Undo::Outcome::nothing);
    const auto refuse = [&](LeftoverFault fault) {
        u.fault = fault;
        return end(Undo::Outcome::not_plain);
    };
    if (left.fault != LeftoverFault::none) return refuse(left.fault);
    if (left.error != IoErr::none) return end(Undo::Outcome::refused, {left.error, Access::reading, names.backup});
    OpenFile backup(fs, left.handle);
    const FileFacts& facts = left.facts;
    if (const LeftoverFault fault =
            may_become_file(facts, file_there ? &target.facts : nullptr, acting, shared_directory);
        fault != LeftoverFault::none) {
        return refuse(fault);
    }

    if (file_there) {
        bool only = false;
        if (IoErr e = differ_in_path_lines_only(fs, handle.get(), backup.get(), path_rules, context.line_ends, only);
            e != IoErr::none) {
            return end(Undo::Outcome::refused, {e, Access::reading, names.file});
        }
        if (!only) return end(Undo::Outcome::changed);
    }
    if (file_there && !target.writable) return end(Undo::Outcome::refused, {IoErr::denied, Access::writing, names.file});
    if (dry_run == DryRun::yes) return end(Undo::Outcome::would_restore);
    // From the first rename to the last directory sync: an interrupt finds
    // the file either put back, or as it was beside its backup.
    Journal journal(fs, names, events);
    if (!file_there) {
        // The backup takes the file's name: nothing to copy.
        backup.close();
        if (IoErr e = fs.rename(names.backup.c_str(), names.file.c_str()); e != IoErr::none) {
            return end(Undo::Outcome::refused, {e, Access::writing, names.file});
        }
        if (IoErr e = fs.sync_directory(); e != IoErr::none) {
            return end(Undo::Outcome::failed, {e, Access::writing, names.file});
        }
        return end(Undo::Outcome::restored);
    }
    // Through the journal: once the backup stands as the .new, a kill or a
    // power loss leaves what the next run of any mode finishes by its
    // put-back. The file keeps its inode, so its links, owner and mode.
    if (IoErr e = fs.rename(names.backup.c_str(), names.backup_new.c_str()); e != IoErr::none) {
        return end(Undo::Outcome::refused, {e, Access::writing, names.backup});
    }
    if (IoErr e = fs.sync_directory(); e != IoErr::none) {
        // Not durable yet, but in place: the next run finishes it.
        return end(Undo::Outcome::failed, {e, Access::writing, names.backup});
    }
    if (Failure f = journal.put_back(backup, facts, names.backup, handle)) return end(Undo::Outcome::failed, f);
    return end(Undo::Outcome::restored);
}

}  // namespace treeshift
