#include "update/file_steps.h"

#include "update/text_io.h"

namespace treeshift {

namespace {

using Outcome = StepResult::Outcome;
constexpr bool kReading = true;
constexpr bool kWriting = false;

// Copies the file open behind `in` into the one behind `out`, as
// `line_ends` says, flushes `out` and, when `durable`, syncs it, then closes
// both. Each side's first failure, its close included.
CopyStatus copy_and_close(FileSystem& fs, FileSystem::Handle in, FileSystem::Handle out,
                          LineEnds line_ends, bool durable) {
    FileSource source(fs, in);
    FileSink sink(fs, out);
    CopyStatus copy = copy_file(source, sink, line_ends);
    if (copy.read == IoErr::none && copy.write == IoErr::none) copy.write = fs.flush(out);
    if (durable && copy.read == IoErr::none && copy.write == IoErr::none) copy.write = fs.sync(out);
    const IoErr closed_out = fs.close(out);
    if (copy.write == IoErr::none) copy.write = closed_out;
    const IoErr closed_in = fs.close(in);
    if (copy.read == IoErr::none) copy.read = closed_in;
    return copy;
}

// Puts the backup's bytes back into `file`, emptied anew: no rules, no
// translation. Whether every step of it worked.
bool restore_from_backup(FileSystem& fs, const char* backup, const char* file) {
    FileSystem::Handle in = 0;
    if (fs.open_read(backup, in) != IoErr::none) return false;
    FileSystem::Handle out = 0;
    if (fs.open_write(file, in, out) != IoErr::none) {
        fs.close(in);
        return false;
    }
    const CopyStatus copy = copy_and_close(fs, in, out, LineEnds::as_read, false);
    return copy.read == IoErr::none && copy.write == IoErr::none;
}

}  // namespace

StepResult make_backup(FileSystem& fs, const char* file, const char* backup,
                       LineEnds line_ends) {
    FileSystem::Handle in = 0;
    if (fs.open_read(file, in) != IoErr::none) {
        return StepResult::fail(Outcome::missing, IoErr::not_found, kReading, file);
    }
    FileSystem::Handle out = 0;
    if (IoErr err = fs.create_backup(backup, in, out); err != IoErr::none) {
        fs.close(in);  // only read from, and the failure to report is the other
        return StepResult::fail(Outcome::untouched, err, kWriting, backup);
    }

    // The backup counts only once the system holds it on the device: the
    // file is emptied next, and a backup still in a cache is no backup.
    const CopyStatus copy = copy_and_close(fs, in, out, line_ends, true);

    if (copy.read != IoErr::none) {
        return StepResult::fail(Outcome::untouched, copy.read, kReading, file);
    }
    if (copy.write != IoErr::none) {
        return StepResult::fail(Outcome::untouched, copy.write, kWriting, backup);
    }
    return {};
}

StepResult rewrite_from_backup(FileSystem& fs, const char* backup, const char* file,
                               RuleList rules, const ProjectDirs& dirs,
                               LineEnds line_ends, NoteSink& notes,
                               const ProjectDirs* utf8_dirs) {
    FileSystem::Handle in = 0;
    if (IoErr err = fs.open_read(backup, in); err != IoErr::none) {
        return StepResult::fail(Outcome::untouched, err, kReading, backup);
    }
    FileSystem::Handle out = 0;
    if (IoErr err = fs.open_write(file, in, out); err != IoErr::none) {
        fs.close(in);  // only read from, and the failure to report is the other
        return StepResult::fail(Outcome::untouched, err, kWriting, file);
    }

    FileSource source(fs, in);
    FileSink sink(fs, out);
    CopyStatus pass = rewrite_lines(source, sink, rules, dirs, line_ends, notes, utf8_dirs);
    const IoErr closed_in = fs.close(in);
    if (pass.read == IoErr::none) pass.read = closed_in;
    if (pass.write == IoErr::none) pass.write = fs.flush(out);
    const IoErr closed_out = fs.close(out);
    if (pass.write == IoErr::none) pass.write = closed_out;

    if (pass.read == IoErr::none && pass.write == IoErr::none) return {};
    const Outcome outcome =
        restore_from_backup(fs, backup, file) ? Outcome::restored : Outcome::damaged;
    if (pass.write != IoErr::none) return StepResult::fail(outcome, pass.write, kWriting, file);
    return StepResult::fail(outcome, pass.read, kReading, backup);
}

}  // namespace treeshift
