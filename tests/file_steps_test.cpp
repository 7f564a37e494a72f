// The backup copy and the rebuild on the in-memory disk: what each leaves
// behind, and in which order it touches the files.
#include "update/file_steps.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/memory_fs.h"
#include "support/string_io.h"

namespace treeshift {
namespace {

using Outcome = StepResult::Outcome;
using testing::MemoryFs;
using testing::NoteList;

std::size_t index_of(const std::vector<std::string>& log, const std::string& entry) {
    return std::find(log.begin(), log.end(), entry) - log.begin();
}

TEST(FileSteps, BackupThenRebuild) {
    MemoryFs fs;
    fs.files["create-this-bsp"] = "#!/bin/sh\nSOPC_DIR=C:/old/hw/\r\nend";
    fs.files["create-this-bsp.bakup"] = "stale";
    ASSERT_EQ(make_backup(fs, "create-this-bsp", "create-this-bsp.bakup", LineEnds::crlf).outcome, Outcome::done);
    EXPECT_EQ(fs.files["create-this-bsp.bakup"], "#!/bin/sh\r\nSOPC_DIR=C:/old/hw/\r\nend");
    NoteList notes;
    const ProjectDirs dirs{"D:/p/sw/", "D:/p/hw/"};
    ASSERT_EQ(rewrite_from_backup(fs, "create-this-bsp.bakup", "create-this-bsp",
                                  bsp_script_rules(), dirs, LineEnds::crlf, notes).outcome,
              Outcome::done);
    EXPECT_EQ(fs.files["create-this-bsp"], "#!/bin/sh\r\nSOPC_DIR=D:/p/hw/\r\nend");
    EXPECT_EQ(fs.open_handles(), 0u);
}

TEST(FileSteps, BackupIsDurableBeforeTheFileIsEmptied) {
    MemoryFs fs;
    fs.files["Makefile"] = "all:\n";
    NoteList notes;
    make_backup(fs, "Makefile", "Makefile.bakup", LineEnds::crlf);
    rewrite_from_backup(fs, "Makefile.bakup", "Makefile", makefile_rules(), {}, LineEnds::crlf, notes);
    const auto& log = fs.log();
    const std::size_t synced = index_of(log, "sync Makefile.bakup");
    const std::size_t emptied = index_of(log, "open_write Makefile");
    ASSERT_LT(synced, log.size());
    EXPECT_LT(synced, index_of(log, "close Makefile.bakup"));
    EXPECT_LT(index_of(log, "close Makefile.bakup"), emptied);
}

TEST(FileSteps, MissingFileLeavesAStaleBackupAlone) {
    MemoryFs fs;
    fs.files["Makefile.bakup"] = "old run";
    fs.directories.insert("settings.bsp");
    EXPECT_EQ(make_backup(fs, "Makefile", "Makefile.bakup", LineEnds::crlf).outcome, Outcome::missing);
    EXPECT_EQ(make_backup(fs, "settings.bsp", "settings.bsp.bakup", LineEnds::crlf).outcome, Outcome::missing);
    EXPECT_EQ(fs.files.size(), 1u);
    EXPECT_EQ(fs.files["Makefile.bakup"], "old run");
}

TEST(FileSteps, BackupFailureLeavesTheFileUnchanged) {
    MemoryFs fs;
    fs.files["settings.bsp"] = "<a/>\n";
    fs.directories.insert("settings.bsp.bakup");
    const StepResult r = make_backup(fs, "settings.bsp", "settings.bsp.bakup", LineEnds::crlf);
    EXPECT_EQ(r.outcome, Outcome::untouched);
    EXPECT_EQ(r.error, IoErr::is_directory);
    EXPECT_STREQ(r.failed_file, "settings.bsp.bakup");
    EXPECT_FALSE(r.while_reading);
    EXPECT_EQ(fs.files["settings.bsp"], "<a/>\n");
}

// A write of the rebuild fails after the file was emptied: the backup's
// bytes go back into the file; when every later operation fails too, the
// file may be incomplete and the backup holds it.
TEST(FileSteps, RebuildFailureAfterEmptying) {
    for (const bool every_later : {false, true}) {
        MemoryFs fs;
        fs.files["create-this-app"] = "x\n";
        ASSERT_EQ(make_backup(fs, "create-this-app", "create-this-app.bakup", LineEnds::crlf).outcome,
                  Outcome::done);
        const std::size_t before = fs.operations();
        // open_read backup, open_write file, read, read (the end), then the write.
        fs.fail_at(before + 5, IoErr::no_space, every_later);
        NoteList notes;
        const StepResult r = rewrite_from_backup(fs, "create-this-app.bakup", "create-this-app",
                                                 app_script_rules(), {}, LineEnds::crlf, notes);
        EXPECT_EQ(r.outcome, every_later ? Outcome::damaged : Outcome::restored);
        EXPECT_EQ(r.error, IoErr::no_space);
        EXPECT_STREQ(r.failed_file, "create-this-app");
        EXPECT_EQ(fs.files["create-this-app.bakup"], "x\r\n");
        if (!every_later) {
            EXPECT_EQ(fs.files["create-this-app"], "x\r\n");
        }
        EXPECT_EQ(fs.open_handles(), 0u);
    }
}

}  // namespace
}  // namespace treeshift
