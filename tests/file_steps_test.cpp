// The file step on the in-memory disk: the journal's order, the rerun that
// changes nothing, the put-back of an interrupted run's leftovers, and the
// files a hostile directory may hold in a file's place.
#include "update/file_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "run/messages.h"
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

std::size_t index_of(const std::vector<std::string>& log, const std::string& entry) {
    return std::find(log.begin(), log.end(), entry) - log.begin();
}

StepResult step(MemoryFs& fs, bool shared = false, bool dry_run = false,
                LineEnds ends = LineEnds::as_read) {
    NoteList notes;
    StepRequest request;
    request.file = "create-this-bsp";
    request.rules = bsp_script_rules();
    request.dirs = &kDirs;
    request.line_ends = ends;
    request.shared_directory = shared;
    request.dry_run = dry_run;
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
        const std::string expected = ends == LineEnds::crlf ? as_written(original) : original;
        EXPECT_EQ(fs.files.at("create-this-bsp.bakup"), expected);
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

TEST(FileStep, WindowsBackupIsTheTextModeCopy) {
    MemoryFs fs;
    fs.files["create-this-bsp"] = kScript;
    ASSERT_EQ(step(fs, false, false, LineEnds::crlf).outcome, Outcome::done);
    EXPECT_EQ(fs.files.at("create-this-bsp.bakup"), "#!/bin/sh\r\nSOPC_DIR=C:/old/hw/\r\nend");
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
            EXPECT_EQ(r.error, c.error) << c.note;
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

TEST(FileStep, DryRunWritesNothing) {
    for (const bool changes : {true, false}) {
        MemoryFs fs;
        fs.files["create-this-bsp"] = changes ? kScript : kRebuilt;
        const auto before = fs.files;
        EXPECT_EQ(step(fs, false, true).outcome, changes ? Outcome::would_update : Outcome::would_keep);
        EXPECT_EQ(fs.files, before);
        EXPECT_EQ(index_of(fs.log(), "lock_file create-this-bsp"), fs.log().size());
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
        EXPECT_EQ(r.error, IoErr::no_space);
        EXPECT_EQ(r.failed_file, "create-this-bsp");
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
        for (const bool dry_run : {false, true}) {
            MemoryFs fs;
            fs.files["create-this-bsp"] = "half";
            c.set_up(fs);
            const auto before = fs.files;
            const Recovery r = recover_leftovers(fs, "create-this-bsp", false, fs.identity, dry_run);
            EXPECT_EQ(fs.open_handles(), 0u) << c.note;
            if (dry_run) {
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
        const Undo u = undo_file(undo_fs, "create-this-bsp", path_rules, c.shared, undo_fs.identity, false);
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
    const Recovery r = recover_leftovers(fs, "create-this-bsp", true, fs.identity, false);
    EXPECT_EQ(r.outcome, Recovery::Outcome::file_refused);
    EXPECT_EQ(r.file_refusal, StepResult::Outcome::link);
    EXPECT_EQ(fs.files, before);
    EXPECT_EQ(fs.open_handles(), 0u);
}

}  // namespace
}  // namespace treeshift
