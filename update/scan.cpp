// The scans: the line pass over a file or its backup for what it tells,
// writing nothing.
#include "update/file_steps.h"

#include "update/step_files.h"

namespace treeshift {

using Outcome = StepResult::Outcome;
using Handle = FileSystem::Handle;

namespace {

// Drops what it is given.
class NullSink final : public ByteSink {
public:
    // Reporting success lets the pass read its input to the end, as it stops at the first failure
    // on either side.
    IoErr write(const char*, std::size_t) override { return IoErr::none; }
};

}  // namespace

// Runs the line pass for its notes alone: the rules get no directories, and the rebuilt text is
// dropped. A failed open or read comes back as a result built with the name that was tried.
StepResult scan_file(FileSystem& fs, const char* file, bool shared_directory, ScanOf of,
                     RuleList rules, const LayoutPlaces* layout, NoteSink& notes) {
    const StepNames names(file);
    const bool from_leftover = of == ScanOf::leftover;
    const std::string& name = from_leftover ? names.backup_new : names.file;
    const Opened opened = open_step_file(fs, name.c_str(), shared_directory || from_leftover, Lock::leave);
    if (opened.error != IoErr::none) return refusal(opened, name);
    OpenFile handle(fs, opened.handle);
    FileSource source(fs, handle.get());
    NullSink sink;
    const CopyStatus pass =
        rewrite_lines(source, sink, ModeRules(rules, kNoDirs, nullptr, layout).get(), LineEnds::as_read, notes);
    // NullSink cannot fail, so only the read side needs a check.
    if (pass.read != IoErr::none) return StepResult::fail(Outcome::refused, pass.read, Access::reading, name);
    return {};
}

// False stands for any failure, with no reason given. A read error can come after some notes were
// told, so on false they may cover only part of the backup.
bool scan_backup(FileSystem& fs, const char* file, RuleList rules, NoteSink& notes) {
    const StepNames names(file);
    // The file itself is opened only for its owner, which the backup's owner is compared with
    // below.
    const Opened target = open_step_file(fs, file, true, Lock::leave);
    if (target.error != IoErr::none) return false;
    OpenFile target_handle(fs, target.handle);
    Handle opened = -1;
    bool writable = false;
    if (fs.open_file(names.backup.c_str(), FileSystem::Links::refuse, opened, writable) != IoErr::none) {
        return false;
    }
    OpenFile backup(fs, opened);
    FileFacts facts;
    // A backup that has a second hard link, or belongs to someone other than the file's owner, is
    // turned down before a byte of it reaches the notes.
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
