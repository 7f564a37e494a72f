// The file step on the in-memory disk: the journal's order, the rerun that
// changes nothing, the put-back of an interrupted run's leftovers, and the
// files a hostile directory may hold in a file's place.
#include "update/file_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "run/messages.h"
#include "update/layout_rules.h"
#include "support/memory_fs.h"
#include "support/string_io.h"
#include "support/text_model.h"

namespace treeshift {
namespace {

using Outcome = StepResult::Outcome;
using testing::MemoryFs;
using testing::NoteList;
using testing::as_written;

const ProjectDirs kDirs{"D:/p/sw/", "D:/p/hw/"};
const std::string kScript = "#!/bin/sh\nSOPC_DIR=C:/old/hw/\r\nend";
const std::string kRebuilt = "#!/bin/sh\nSOPC_DIR=D:/p/hw/\r\nend";

enum class Shared { no, yes };

// A run's circumstances in `fs`'s directory, acting as its user.
StepContext context_of(const MemoryFs& fs, Shared shared = Shared::no, DryRun dry_run = DryRun::no,
                       LineEnds line_ends = LineEnds::as_read) {
    StepContext context;
    context.shared = shared == Shared::yes;
    context.acting = fs.identity;
    context.dry_run = dry_run;
    context.line_ends = line_ends;
    return context;
}

std::size_t index_of(const std::vector<std::string>& log, const std::string& entry) {
    return std::find(log.begin(), log.end(), entry) - log.begin();
}

StepResult step(MemoryFs& fs, bool shared = false, bool dry_run = false,
                LineEnds ends = LineEnds::as_read, NoChange no_change = NoChange::back_up_and_rewrite) {
    NoteList notes;
    StepRequest request;
    request.file = "create-this-bsp";
    request.rules = bsp_script_rules();
    request.dirs = &kDirs;
    request.context = context_of(fs, shared ? Shared::yes : Shared::no, dry_run ? DryRun::yes : DryRun::no, ends);
    request.no_change = no_change;
    request.notes = &notes;
    const StepResult result = update_file(fs, request);
    EXPECT_EQ(fs.open_handles(), 0u);
    return result;
}

// A file that grows while it is read, or a backup that grows while the file
// is rebuilt from it, ends the step at the size read after the lock: the
// file is left as it was. A sparse file is refused where its rebuild would
// write its holes for someone else; a lock held where others can write is
// not said to be a run's.
TEST(FileStep, BoundedByTheSizeReadAfterTheLock) {
    const std::string changed = "Error, \"create-this-bsp\" changed while it was read; it was left as it is\r\n";
    const struct {
        const char* note;
        std::function<void(MemoryFs&)> set_up;
        bool shared;
        std::string message;  // empty: done
        std::string file;     // what the file holds after
        bool backup_made;
    } cases[] = {
        {"the file grows while read", [](MemoryFs& fs) { fs.grows.insert("create-this-bsp"); }, false, changed,
         "", false},
        {"the backup grows while the file is rebuilt from it",
         [](MemoryFs& fs) { fs.grows.insert("create-this-bsp.bakup.new"); }, false, changed, kScript, true},
        {"a sparse file where others can write",
         [](MemoryFs& fs) { fs.allocated["create-this-bsp"] = 0; }, true,
         "Error, \"create-this-bsp\" is sparse, and other users can write to this directory; it was left as it "
         "is\r\n",
         kScript, false},
        {"a sparse file in root's own directory: root's writes would fill every hole",
         [](MemoryFs& fs) {
             fs.allocated["create-this-bsp"] = 0;
             fs.identity = Identity{true, 0, 0, {}};
         },
         false,
         "Error, \"create-this-bsp\" is sparse, and its rebuild by root would write every hole; it was left as it "
         "is\r\n",
         kScript, false},
        {"a sparse file in the runner's own directory: its holes are its own",
         [](MemoryFs& fs) { fs.allocated["create-this-bsp"] = 0; }, false, "", kRebuilt, true},
        {"a lock held where others can write",
         [](MemoryFs& fs) { fs.locked_files.insert("create-this-bsp"); }, true,
         "Error, another process holds a lock on \"create-this-bsp\"; it was left as it is\r\n", kScript, false},
        {"a lock held in the runner's own directory: another run",
         [](MemoryFs& fs) { fs.locked_files.insert("create-this-bsp"); }, false,
         "Error, another run of treeshift is working on \"create-this-bsp\"; it was left as it is\r\n", kScript,
         false},
    };
    for (const auto& c : cases) {
        MemoryFs fs;
        fs.files["create-this-bsp"] = std::string(IO_BLOCK + 100, '#') + "\n" + kScript;
        fs.files["create-this-bsp.bakup"] = "an older backup";
        const std::string original = fs.files.at("create-this-bsp");
        c.set_up(fs);
        const StepResult r = step(fs, c.shared);
        EXPECT_EQ(step_message(r, "create-this-bsp"), c.message) << c.note;
        if (c.message.empty()) {
            EXPECT_EQ(r.outcome, Outcome::done) << c.note;
        }
        const std::string expected = c.file.empty() ? fs.files.at("create-this-bsp")  // what the other process made of it
                                     : c.file == kScript ? original
                                                         : std::string(IO_BLOCK + 100, '#') + "\n" + kRebuilt;
        EXPECT_EQ(fs.files.at("create-this-bsp"), expected) << c.note;
        EXPECT_EQ(fs.files.at("create-this-bsp.bakup") == "an older backup", !c.backup_made) << c.note;
        EXPECT_EQ(fs.files.size(), 2u) << c.note << ": no .tmp or .new is left";
    }
}

// A backup is copied by the file's stretches of data, holes left as holes;
// stretches that touch are one, so a line end between them is translated
// as one: the Windows backup is the text-mode copy all the same.
TEST(FileStep, BackupCopiesStretchesOfData) {
    const std::string original = "SOPC_DIR=C:/old/hw/\r\na\nb" + std::string(100, '\0') + "c\r\nd\n";
    for (const LineEnds ends : {LineEnds::as_read, LineEnds::crlf}) {
        MemoryFs fs;
        fs.files["create-this-bsp"] = original;
        // The first CR LF is split between two stretches that touch; a hole
        // of 99 zeros before "c".
        fs.extents["create-this-bsp"] = {{0, 20}, {20, 25}, {124, 130}};
        ASSERT_EQ(step(fs, false, false, ends).outcome, Outcome::done);
        // The original, whatever line ends the rebuild gets.
        EXPECT_EQ(fs.files.at("create-this-bsp.bakup"), original);
        EXPECT_EQ(fs.made_sparse.count("create-this-bsp.bakup.tmp"), 1u) << "marked to keep its holes";
    }
}

TEST(FileStep, BackupThenRebuildInTheJournalsOrder) {
    MemoryFs fs;
    fs.files["create-this-bsp"] = kScript;
    fs.files["create-this-bsp.bakup"] = "stale";
    ASSERT_EQ(step(fs).outcome, Outcome::done);
    EXPECT_EQ(fs.files.at("create-this-bsp"), kRebuilt);
    EXPECT_EQ(fs.files.at("create-this-bsp.bakup"), kScript);
    EXPECT_EQ(fs.files.size(), 2u) << "no .tmp or .new is left";

    // Each move is durable before the next one relies on it.
    const auto& log = fs.log();
    const auto at = [&](const std::string& entry) {
        const std::size_t i = index_of(log, entry);
        EXPECT_LT(i, log.size()) << entry;
        return i;
    };
    const std::size_t created = at("create_file create-this-bsp.bakup.tmp");
    const std::size_t backup_synced = at("sync create-this-bsp.bakup.tmp");
    const std::size_t renamed = at("rename create-this-bsp.bakup.tmp create-this-bsp.bakup.new");
    const std::size_t journal_durable =
        std::find(log.begin() + renamed, log.end(), "sync_directory .") - log.begin();
    const std::size_t first_write = index_of(log, "write create-this-bsp");
    const std::size_t file_synced = at("sync create-this-bsp");
    const std::size_t over = at("rename create-this-bsp.bakup.new create-this-bsp.bakup");
    EXPECT_LT(created, backup_synced);
    EXPECT_LT(backup_synced, renamed);
    EXPECT_LT(journal_durable, first_write);
    EXPECT_LT(first_write, file_synced);
    EXPECT_LT(file_synced, over);
    EXPECT_EQ(log.back(), "close create-this-bsp") << "the file's lock is held to the end";
    EXPECT_LT(index_of(log, "lock_file create-this-bsp"), created);
}

// Under the Windows line ends only the rebuilt file gets CR LF: the backup
// is the original, so that putting it back gives an LF script back.
TEST(FileStep, WindowsBackupIsTheOriginal) {
    MemoryFs fs;
    fs.files["create-this-bsp"] = kScript;
    ASSERT_EQ(step(fs, false, false, LineEnds::crlf).outcome, Outcome::done);
    EXPECT_EQ(fs.files.at("create-this-bsp.bakup"), kScript);
    EXPECT_EQ(fs.files.at("create-this-bsp"), "#!/bin/sh\r\nSOPC_DIR=D:/p/hw/\r\nend");
}

TEST(FileStep, RebuildWritesFromTheFirstChangedByte) {
    MemoryFs fs;
    const std::string head(100000, 'x');
    fs.files["create-this-bsp"] = head + "\nSOPC_DIR=C:/old/hw/\n";
    fs.read_chunk = 4096;
    ASSERT_EQ(step(fs).outcome, Outcome::done);
    EXPECT_EQ(fs.files.at("create-this-bsp"), head + "\nSOPC_DIR=D:/p/hw/\n");
    // The 100 kB before the change are the file's own: one write, of the rest.
    EXPECT_EQ(std::count(fs.log().begin(), fs.log().end(), "write create-this-bsp"), 1);
}

TEST(FileStep, RerunThatChangesNothingKeepsTheFirstBackup) {
    MemoryFs fs;
    fs.files["create-this-bsp"] = kRebuilt;
    fs.files["create-this-bsp.bakup"] = kScript;
    EXPECT_EQ(step(fs).outcome, Outcome::unchanged);
    EXPECT_EQ(fs.files.at("create-this-bsp.bakup"), kScript);
    EXPECT_EQ(fs.files.at("create-this-bsp"), kRebuilt);
    for (const std::string& entry : fs.log()) {
        EXPECT_EQ(entry.rfind("write", 0), std::string::npos) << entry;
        EXPECT_EQ(entry.rfind("create_file", 0), std::string::npos) << entry;
    }
    // With no backup yet, the same file gets one.
    fs.files.erase("create-this-bsp.bakup");
    EXPECT_EQ(step(fs).outcome, Outcome::done);
    EXPECT_EQ(fs.files.at("create-this-bsp.bakup"), kRebuilt);
}

// What may stand at the file's name, or in the way of its backup, and what
// the step does with it. Nothing of the file is ever lost.
TEST(FileStep, RefusalsLeaveEveryByte) {
    const struct {
        const char* note;
        std::function<void(MemoryFs&)> set_up;
        bool shared;
        Outcome outcome;
        IoErr error;
    } cases[] = {
        {"no file", [](MemoryFs& fs) { fs.files.erase("create-this-bsp"); }, false, Outcome::missing, IoErr::not_found},
        {"a link, where others may write", [](MemoryFs& fs) { fs.links.insert("create-this-bsp"); }, true, Outcome::link, IoErr::is_link},
        {"a link in one's own directory is followed", [](MemoryFs& fs) { fs.links.insert("create-this-bsp"); }, false, Outcome::done, IoErr::none},
        {"hard links, where others may write", [](MemoryFs& fs) { fs.link_counts["create-this-bsp"] = 2; }, true, Outcome::hard_links, IoErr::other},
        {"hard links in one's own directory", [](MemoryFs& fs) { fs.link_counts["create-this-bsp"] = 2; }, false, Outcome::done, IoErr::none},
        {"another run holds the file", [](MemoryFs& fs) { fs.locked_files.insert("create-this-bsp"); }, false, Outcome::busy, IoErr::busy},
        {"no permission to read: not absent", [](MemoryFs& fs) { fs.unreadable.insert("create-this-bsp"); }, false, Outcome::refused, IoErr::denied},
        {"a pipe: not absent", [](MemoryFs& fs) { fs.files.erase("create-this-bsp"); fs.pipes.insert("create-this-bsp"); }, false, Outcome::refused, IoErr::not_regular},
        {"read only, and it would change", [](MemoryFs& fs) { fs.read_only.insert("create-this-bsp"); }, false, Outcome::refused, IoErr::denied},
        {"a directory at the backup's name", [](MemoryFs& fs) { fs.directories.insert("create-this-bsp.bakup"); }, false, Outcome::untouched, IoErr::is_directory},
    };
    for (const auto& c : cases) {
        MemoryFs fs;
        fs.files["create-this-bsp"] = kScript;
        c.set_up(fs);
        const auto before = fs.files;
        const StepResult r = step(fs, c.shared);
        EXPECT_EQ(r.outcome, c.outcome) << c.note;
        if (c.outcome != Outcome::done) {
            EXPECT_EQ(r.failure.error, c.error) << c.note;
            EXPECT_EQ(fs.files, before) << c.note;
        }
    }
}

TEST(FileStep, ReadOnlyFileThatWouldNotChangeIsFine) {
    MemoryFs fs;
    fs.files["create-this-bsp"] = kRebuilt;
    fs.files["create-this-bsp.bakup"] = kScript;
    fs.read_only.insert("create-this-bsp");
    EXPECT_EQ(step(fs).outcome, Outcome::unchanged);
}

// A dry run says what the run would do, and writes nothing: the run with
// no argument backs up and rewrites a file that would not change and has
// no backup; one that leaves such a file alone leaves it alone; a file with
// a backup that would not change is kept in either.
TEST(FileStep, DryRunWritesNothing) {
    const struct {
        bool changes;
        bool backup;
        NoChange no_change;
        Outcome dry, run;
    } cases[] = {
        {true, false, NoChange::back_up_and_rewrite, Outcome::would_update, Outcome::done},
        {false, false, NoChange::back_up_and_rewrite, Outcome::would_update, Outcome::done},
        {false, true, NoChange::back_up_and_rewrite, Outcome::would_keep, Outcome::unchanged},
        {true, false, NoChange::leave_alone, Outcome::would_update, Outcome::done},
        {false, false, NoChange::leave_alone, Outcome::would_keep, Outcome::needs_no_change},
        {false, true, NoChange::leave_alone, Outcome::would_keep, Outcome::unchanged},
    };
    for (const auto& c : cases) {
        MemoryFs fs;
        fs.files["create-this-bsp"] = c.changes ? kScript : kRebuilt;
        if (c.backup) fs.files["create-this-bsp.bakup"] = kScript;
        const auto before = fs.files;
        EXPECT_EQ(step(fs, false, true, LineEnds::as_read, c.no_change).outcome, c.dry);
        EXPECT_EQ(fs.files, before);
        EXPECT_EQ(index_of(fs.log(), "lock_file create-this-bsp"), fs.log().size());
        EXPECT_EQ(step(fs, false, false, LineEnds::as_read, c.no_change).outcome, c.run);
        EXPECT_EQ(fs.files.count("create-this-bsp.bakup"), c.backup || c.run == Outcome::done ? 1u : 0u);
    }
}

// A write of the rebuild fails: the backup's bytes go back into the file;
// when every later operation fails too, the .new keeps the original for the
// next run.
TEST(FileStep, RebuildFailurePutsTheOriginalBack) {
    for (const bool every_later : {false, true}) {
        MemoryFs fs;
        fs.files["create-this-bsp"] = kScript;
        step(fs);  // counts the operations up to the rebuild's write
        const std::size_t write = index_of(fs.log(), "write create-this-bsp") + 1;
        MemoryFs again;
        again.files["create-this-bsp"] = kScript;
        again.fail_at(write, IoErr::no_space, every_later, true);
        const StepResult r = step(again);
        EXPECT_EQ(r.outcome, every_later ? Outcome::damaged : Outcome::restored);
        EXPECT_EQ(r.failure.error, IoErr::no_space);
        EXPECT_EQ(r.failure.file, "create-this-bsp");
        if (every_later) {
            EXPECT_EQ(again.files.at("create-this-bsp.bakup.new"), kScript);
        } else {
            EXPECT_EQ(again.files.at("create-this-bsp"), kScript);
            EXPECT_EQ(again.files.at("create-this-bsp.bakup"), kScript);
            EXPECT_EQ(again.files.size(), 2u);
        }
    }
}

TEST(Recovery, LeftoversOfAnInterruptedRun) {
    const struct {
        const char* note;
        std::function<void(MemoryFs&)> set_up;
        Recovery::Outcome outcome;
        std::map<std::string, std::string> after;
    } cases[] = {
        {"nothing left", [](MemoryFs&) {}, Recovery::Outcome::nothing,
         {{"create-this-bsp", "half"}}},
        {"a .new beside a half-rebuilt file goes back into it",
         [](MemoryFs& fs) { fs.files["create-this-bsp.bakup.new"] = kScript; },
         Recovery::Outcome::restored, {{"create-this-bsp", kScript}}},
        {"a .new without its file takes the file's name",
         [](MemoryFs& fs) {
             fs.files.erase("create-this-bsp");
             fs.files["create-this-bsp.bakup.new"] = kScript;
         },
         Recovery::Outcome::restored, {{"create-this-bsp", kScript}}},
        {"a .tmp never held a whole backup: removed",
         [](MemoryFs& fs) { fs.files["create-this-bsp.bakup.tmp"] = "part"; },
         Recovery::Outcome::nothing, {{"create-this-bsp", "half"}}},
        {"a .new with another name is not taken",
         [](MemoryFs& fs) {
             fs.files["create-this-bsp.bakup.new"] = "secret";
             fs.link_counts["create-this-bsp.bakup.new"] = 2;
         },
         Recovery::Outcome::not_plain,
         {{"create-this-bsp", "half"}, {"create-this-bsp.bakup.new", "secret"}}},
        {"a .new of another owner is not taken",
         [](MemoryFs& fs) {
             fs.files["create-this-bsp.bakup.new"] = "secret";
             fs.owners["create-this-bsp.bakup.new"] = 0;
         },
         Recovery::Outcome::not_plain,
         {{"create-this-bsp", "half"}, {"create-this-bsp.bakup.new", "secret"}}},
        {"a link at the .new is not followed",
         [](MemoryFs& fs) {
             fs.files["create-this-bsp.bakup.new"] = "secret";
             fs.links.insert("create-this-bsp.bakup.new");
         },
         Recovery::Outcome::not_plain,
         {{"create-this-bsp", "half"}, {"create-this-bsp.bakup.new", "secret"}}},
    };
    for (const auto& c : cases) {
        for (const DryRun dry_run : {DryRun::no, DryRun::yes}) {
            MemoryFs fs;
            fs.files["create-this-bsp"] = "half";
            c.set_up(fs);
            const auto before = fs.files;
            const Recovery r = recover_leftovers(fs, "create-this-bsp", context_of(fs, Shared::no, dry_run));
            EXPECT_EQ(fs.open_handles(), 0u) << c.note;
            if (dry_run == DryRun::yes) {
                EXPECT_EQ(r.outcome, c.outcome == Recovery::Outcome::restored
                                         ? Recovery::Outcome::would_restore
                                         : c.outcome)
                    << c.note;
                EXPECT_EQ(fs.files, before) << c.note << " (dry run)";
            } else {
                EXPECT_EQ(r.outcome, c.outcome) << c.note;
                EXPECT_EQ(fs.files, c.after) << c.note;
            }
        }
    }
}

}  // namespace
}  // namespace treeshift

namespace treeshift {
namespace {

// Hears when a step's writes begin and end, as the disk's operation count.
class WritesSeen final : public StepEvents {
public:
    explicit WritesSeen(const MemoryFs& fs) : fs_(fs) {}
    void writes_begin() override {
        ++begun;
        begin = fs_.log().size();
    }
    void writes_end() override { end = fs_.log().size(); }
    int begun = 0;
    std::size_t begin = 0, end = 0;

private:
    const MemoryFs& fs_;
};

// Every operation that changes a name or a byte, from the first to the
// last directory sync, falls within the writes told: an interrupt that
// waits for their end finds each file done or not begun.
void expect_writes_within(const MemoryFs& fs, const WritesSeen& seen, const std::string& note) {
    EXPECT_EQ(seen.begun, 1) << note;
    const auto& log = fs.log();
    for (std::size_t i = 0; i < log.size(); ++i) {
        const std::string& op = log[i];
        const bool changes = op.rfind("create_file", 0) == 0 || op.rfind("rename", 0) == 0 ||
                             op.rfind("remove", 0) == 0 || op.rfind("write", 0) == 0 ||
                             op.rfind("truncate", 0) == 0 || op.rfind("clone", 0) == 0 ||
                             op.rfind("sync", 0) == 0;
        if (changes) {
            EXPECT_GE(i, seen.begin) << note << ": " << op << " before the writes began";
            EXPECT_LT(i, seen.end) << note << ": " << op << " after the writes ended";
        }
    }
}

TEST(Interrupts, WaitForTheWholeStepAndEveryPutBack) {
    {
        MemoryFs fs;
        fs.files["create-this-bsp"] = kScript;
        fs.files["create-this-bsp.bakup"] = "stale";
        WritesSeen seen(fs);
        StepRequest request;
        request.file = "create-this-bsp";
        request.rules = bsp_script_rules();
        request.dirs = &kDirs;
        request.events = &seen;
        ASSERT_EQ(update_file(fs, request).outcome, Outcome::done);
        expect_writes_within(fs, seen, "a file step, .tmp to the backup's last rename");
    }
    for (const bool file_there : {true, false}) {
        MemoryFs fs;
        if (file_there) fs.files["create-this-bsp"] = "half";
        fs.files["create-this-bsp.bakup.new"] = kScript;
        WritesSeen seen(fs);
        ASSERT_EQ(recover_leftovers(fs, "create-this-bsp", context_of(fs), &seen).outcome,
                  Recovery::Outcome::restored);
        expect_writes_within(fs, seen, file_there ? "a leftover put back into its file" : "a leftover renamed");
    }
    const RuleList path_rules[2] = {bsp_script_rules(), layout_bsp_script_rules()};
    for (const bool file_there : {true, false}) {
        MemoryFs fs;
        if (file_there) fs.files["create-this-bsp"] = kRebuilt;
        fs.files["create-this-bsp.bakup"] = kScript;
        WritesSeen seen(fs);
        ASSERT_EQ(undo_file(fs, "create-this-bsp", path_rules, context_of(fs), &seen).outcome,
                  Undo::Outcome::restored);
        expect_writes_within(fs, seen, file_there ? "an undo put back into its file" : "an undo renamed");
    }
}

// Which lines --undo takes for path lines: a differing line is one when a
// rule of either mode claims the backup's line by that mode's own test,
// and the same rule claims the file's. Lines are counted as an editor
// counts them; under the Windows line ends an LF that became CR LF is the
// run's own change.
TEST(Undo, PathLinesAreTheLinesAModeRewrites) {
    const std::string kMakefile =
        "QUARTUS_PROJECT_DIR := C:/old/hw/\n"
        "  BSP_ROOT_DIR = C:/old/sw/bsp/\n"
        "all:\n"
        "\t@echo building in $(QUARTUS_PROJECT_DIR)\n";
    const struct {
        const char* note;
        std::string backup, file;
        LineEnds line_ends;
        bool restored;
    } cases[] = {
        {"the no-argument run's line", kMakefile,
         "QUARTUS_PROJECT_DIR := D:/p/hw/\n  BSP_ROOT_DIR = C:/old/sw/bsp/\nall:\n\t@echo building in $(QUARTUS_PROJECT_DIR)\n",
         LineEnds::as_read, true},
        {"the --any-layout run's line, its key starting it", kMakefile,
         "QUARTUS_PROJECT_DIR := C:/old/hw/\n  BSP_ROOT_DIR = /srv/sw/bsp/\nall:\n\t@echo building in $(QUARTUS_PROJECT_DIR)\n",
         LineEnds::as_read, true},
        {"a recipe line that only mentions a key, edited", kMakefile,
         "QUARTUS_PROJECT_DIR := D:/p/hw/\n  BSP_ROOT_DIR = C:/old/sw/bsp/\nall:\n\t@echo building now in $(QUARTUS_PROJECT_DIR)\n",
         LineEnds::as_read, false},
        {"a commented-out setting the no-argument run rewrote",
         "#QUARTUS_PROJECT_DIR := C:/old/hw/\nall:\n", "QUARTUS_PROJECT_DIR := D:/p/hw/\nall:\n",
         LineEnds::as_read, true},
        {"a path line turned into another rule's", "  BSP_ROOT_DIR = C:/old/sw/bsp/\n",
         "QUARTUS_PROJECT_DIR = C:/old/sw/bsp/\n", LineEnds::as_read, false},
        {"a lone CR ends a line: an edit before it is no path line's",
         "echo $(QUARTUS_PROJECT_DIR)\rQUARTUS_PROJECT_DIR := C:/old/hw/\n",
         "echo $(QUARTUS_PROJECT_DIR) x\rQUARTUS_PROJECT_DIR := D:/p/hw/\n", LineEnds::as_read, false},
        {"lone CRs kept, the path line between them rewritten",
         "all:\rQUARTUS_PROJECT_DIR := C:/old/hw/\rend\r", "all:\rQUARTUS_PROJECT_DIR := D:/p/hw/\r\nend\r",
         LineEnds::as_read, true},
        {"a lone CR turned into an LF", "all:\rend\n", "all:\nend\n", LineEnds::as_read, false},
        {"Windows: each LF of the backup a CR LF in the file", kMakefile,
         "QUARTUS_PROJECT_DIR := D:/p/hw/\r\n  BSP_ROOT_DIR = C:/old/sw/bsp/\r\nall:\r\n"
         "\t@echo building in $(QUARTUS_PROJECT_DIR)\r\n",
         LineEnds::crlf, true},
        {"POSIX: no run turns an LF into CR LF", "all:\n", "all:\r\n", LineEnds::as_read, false},
        {"Windows: nor a CR LF into an LF", "all:\r\n", "all:\n", LineEnds::crlf, false},
    };
    const RuleList path_rules[2] = {makefile_rules(), layout_makefile_rules()};
    for (const auto& c : cases) {
        MemoryFs fs;
        fs.files["Makefile"] = c.file;
        fs.files["Makefile.bakup"] = c.backup;
        const Undo u = undo_file(fs, "Makefile", path_rules, context_of(fs, Shared::no, DryRun::no, c.line_ends));
        EXPECT_EQ(u.outcome, c.restored ? Undo::Outcome::restored : Undo::Outcome::changed) << c.note;
        const std::map<std::string, std::string> after =
            c.restored ? std::map<std::string, std::string>{{"Makefile", c.backup}}
                       : std::map<std::string, std::string>{{"Makefile", c.file}, {"Makefile.bakup", c.backup}};
        EXPECT_EQ(fs.files, after) << c.note;
    }
}

// --undo refuses the file where a run's step would, and says so in the
// step's own words: a Windows link is not one "other users can write to".
TEST(Undo, RefusesTheFileAsTheStepDoes) {
    const struct {
        const char* note;
        std::function<void(MemoryFs&)> set_up;
        bool shared;
    } cases[] = {
        {"a link, where others may write", [](MemoryFs& fs) { fs.links.insert("create-this-bsp"); }, true},
        {"hard links, where others may write", [](MemoryFs& fs) { fs.link_counts["create-this-bsp"] = 2; }, true},
        {"another run holds the file", [](MemoryFs& fs) { fs.locked_files.insert("create-this-bsp"); }, false},
        // The first open is the file's, in either call.
        {"a reparse point, refused wherever it stands", [](MemoryFs& fs) { fs.fail_at(1, IoErr::is_link); }, false},
    };
    const RuleList path_rules[2] = {bsp_script_rules(), bsp_script_rules()};
    for (const auto& c : cases) {
        const auto disk = [&](MemoryFs& fs) {
            fs.files["create-this-bsp"] = kRebuilt;
            fs.files["create-this-bsp.bakup"] = kScript;
            c.set_up(fs);
        };
        MemoryFs step_fs, undo_fs;
        disk(step_fs);
        disk(undo_fs);
        const StepResult stepped = step(step_fs, c.shared);
        ASSERT_NE(stepped.outcome, Outcome::done) << c.note;
        const auto before = undo_fs.files;
        const Undo u = undo_file(undo_fs, "create-this-bsp", path_rules, context_of(undo_fs, c.shared ? Shared::yes : Shared::no));
        EXPECT_EQ(undo_message(u, "create-this-bsp"), step_message(stepped, "create-this-bsp")) << c.note;
        EXPECT_EQ(undo_fs.files, before) << c.note;
        EXPECT_EQ(undo_fs.open_handles(), 0u) << c.note;
    }
}

// Where others may write, a link at the file is refused for the put-back
// too, and said as such: the leftover waits beside it.
TEST(Recovery, FileRefusedInASharedDirectory) {
    MemoryFs fs;
    fs.files["create-this-bsp"] = "half";
    fs.files["create-this-bsp.bakup.new"] = kScript;
    fs.links.insert("create-this-bsp");
    const auto before = fs.files;
    const Recovery r = recover_leftovers(fs, "create-this-bsp", context_of(fs, Shared::yes));
    EXPECT_EQ(r.outcome, Recovery::Outcome::file_refused);
    EXPECT_EQ(r.file_refusal, StepResult::Outcome::link);
    EXPECT_EQ(fs.files, before);
    EXPECT_EQ(fs.open_handles(), 0u);
}

}  // namespace
}  // namespace treeshift

namespace treeshift {
namespace {

const FileTimes kLongAgo{123, 45, true};  // before the disk's clock starts

// The number of the operation `entry` of a step that rebuilds kScript
// (counted from 1), for fail_at.
std::size_t operation_of_step(const std::string& entry) {
    MemoryFs count;
    count.files["create-this-bsp"] = kScript;
    step(count);
    return index_of(count.log(), entry) + 1;
}

// A backup has its original's times, cloned or copied, so that it sorts
// and compares by time as the original did; the rebuilt file has the
// time of its rebuild. Whatever puts a file back from its backup or its
// .new gives it that file's times: it comes back as it was.
TEST(FileTimes, BackupsAndPutBacksKeepTheOriginalsTimes) {
    for (const bool clones : {false, true}) {
        MemoryFs fs;
        fs.clones = clones;
        fs.files["create-this-bsp"] = kScript;
        fs.set_times_of("create-this-bsp", kLongAgo);
        ASSERT_EQ(step(fs).outcome, Outcome::done);
        EXPECT_EQ(fs.times_of("create-this-bsp.bakup"), kLongAgo) << clones;
        EXPECT_GT(fs.times_of("create-this-bsp").modified, kLongAgo.modified) << "rebuilt now";

        const RuleList path_rules[2] = {bsp_script_rules(), bsp_script_rules()};
        const Undo u = undo_file(fs, "create-this-bsp", path_rules, context_of(fs));
        ASSERT_EQ(u.outcome, Undo::Outcome::restored);
        EXPECT_EQ(fs.files.at("create-this-bsp"), kScript);
        EXPECT_EQ(fs.times_of("create-this-bsp"), kLongAgo) << "after --undo";
    }

    MemoryFs left;
    left.files["create-this-bsp"] = "half";
    left.files["create-this-bsp.bakup.new"] = kScript;
    left.set_times_of("create-this-bsp.bakup.new", kLongAgo);
    ASSERT_EQ(recover_leftovers(left, "create-this-bsp", context_of(left)).outcome, Recovery::Outcome::restored);
    EXPECT_EQ(left.times_of("create-this-bsp"), kLongAgo) << "put back from the .new";

    MemoryFs failing;
    failing.files["create-this-bsp"] = kScript;
    failing.set_times_of("create-this-bsp", kLongAgo);
    failing.fail_at(operation_of_step("write create-this-bsp"), IoErr::no_space);
    ASSERT_EQ(step(failing).outcome, Outcome::restored);
    EXPECT_EQ(failing.times_of("create-this-bsp"), kLongAgo) << "restored after a failed rebuild";
}

// Setting a time is best effort: where the system refuses it (a file of
// another owner), or it fails, the step ends as it would have.
TEST(FileTimes, ARefusedTimeChangesNothingElse) {
    MemoryFs other;
    other.files["create-this-bsp"] = kScript;
    other.owners["create-this-bsp"] = MemoryFs::kRunner + 1;
    other.set_times_of("create-this-bsp", kLongAgo);
    EXPECT_EQ(step(other).outcome, Outcome::done);
    EXPECT_EQ(other.files.at("create-this-bsp.bakup"), kScript);
    EXPECT_NE(other.times_of("create-this-bsp.bakup"), kLongAgo) << "the time of the copy";

    MemoryFs failing;
    failing.files["create-this-bsp"] = kScript;
    failing.fail_at(operation_of_step("set_times create-this-bsp.bakup.tmp"), IoErr::other);
    EXPECT_EQ(step(failing).outcome, Outcome::done);
    EXPECT_EQ(failing.files.at("create-this-bsp"), kRebuilt);
    EXPECT_EQ(failing.files.at("create-this-bsp.bakup"), kScript);
}

}  // namespace
}  // namespace treeshift
