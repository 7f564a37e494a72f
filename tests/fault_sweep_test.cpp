// Every file operation of a whole run made to fail in turn, as an error and
// as a short write, under both platforms' line ends, and on POSIX also on a
// disk that clones the backups: once alone, as a kill just before it, and
// as a power loss there. One failure loses nothing, a file emptied for its
// rebuild is put back from its backup, and no failure passes for success;
// after a kill or a power loss, the next run leaves everything as one clean
// run would.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "run/run_sequence.h"
#include "support/directory_query.h"
#include "support/memory_fs.h"
#include "support/string_io.h"
#include "support/text_model.h"
#include "update/text_io.h"

namespace treeshift {
namespace {

using testing::MemoryFs;
using testing::StringConsole;
using testing::as_written;

using Files = std::map<std::string, std::string>;

const Files kAppDirectory = {
    {"settings.bsp", "<x>\n<BspGeneratedLocation>C:\\o\\sw\\b</BspGeneratedLocation>\r\n"},
    {"create-this-bsp", "SOPC_DIR=C:/o/hw/\nSOPC_FILE=C:/o/hw/s.sopcinfo"},
    {"create-this-app", "#!/bin/sh\r\nBSP_DIR=C:/o/sw/b\nQUARTUS_PROJECT_DIR=C:/o/hw/\n"},
    {"Makefile", "QUARTUS_PROJECT_DIR := C:/o/hw/\nall:\n\tcc main.c\n"},
};
// Its settings.bsp is longer than a block: the copy and the rebuild each
// take more than one read and write, and can be cut between them.
const Files kBspDirectory = {
    {"settings.bsp", "<SopcDesignFile>C:\\o\\hw\\s.sopcinfo</SopcDesignFile>\n" + std::string(IO_BLOCK + 4000, 'x') + "\n"},
    {"create-this-bsp", "SOPC_DIR=C:/o/hw/\r\n"},
};


bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct Outcome {
    int status;
    std::string out;
    Files files;
    std::size_t operations;
    std::size_t open_handles;
};

Outcome run_once(MemoryFs& fs, const Conventions& conventions) {
    StringConsole console;
    const int status = run(fs, console, query_for("D:\\new\\proj\\sw\\dir"), conventions);
    return {status, console.text, fs.files, fs.operations(), fs.open_handles()};
}

// Each file starts with a stale backup of an earlier run beside it.
void set_up(MemoryFs& fs, const Files& originals) {
    for (const auto& [name, data] : originals) {
        fs.files[name] = data;
        fs.files[name + ".bakup"] = "stale backup of " + name + "\r\n";
    }
}

// What a failure may leave must, with the next run, come to what one clean
// run leaves: every file rebuilt, every backup its original, no other name.
enum class Ending {
    error,       // the one operation fails; the run goes on
    kill,        // the process ends before that operation
    power_loss,  // the machine stops there: only what was synced stays
};

// `clones`: the disk shares blocks, so a POSIX backup is a clone, and a
// failed clone falls back to a copy. `as_root`: the run is root's, which
// gives each backup its owner once the copy is whole.
void sweep(const Files& originals, const Conventions& conventions, bool clones = false, bool as_root = false) {
    const auto runner = [&](MemoryFs& fs) {
        if (as_root) fs.identity = Identity{true, 0, 0, {}};
    };
    // The backup is the original, whatever the line ends of the rebuild.
    const auto backup_of = [](const std::string& original) { return original; };
    MemoryFs clean_fs;
    clean_fs.clones = clones;
    runner(clean_fs);
    set_up(clean_fs, originals);
    const Outcome clean = run_once(clean_fs, conventions);
    ASSERT_EQ(clean.status, 0) << clean.out;
    for (const auto& [name, data] : originals) ASSERT_NE(clean.files.at(name), backup_of(data)) << name;
    for (const auto& [name, data] : originals) {
        const auto& log = clean_fs.log();
        const bool copied = std::find(log.begin(), log.end(), "write " + name + ".bakup.tmp") != log.end();
        EXPECT_EQ(copied, !clones) << name << ": a clone, where the disk makes one, is the whole backup";
    }

    // Each operation fails as a full disk would, and as a file that grew or
    // shrank while it was read: the bound of every copy is a read too.
    struct Failure {
        Ending ending;
        IoErr error;
    };
    const Failure failures[] = {{Ending::error, IoErr::no_space},
                                {Ending::error, IoErr::changed},
                                {Ending::kill, IoErr::no_space},
                                {Ending::power_loss, IoErr::no_space}};
    for (std::size_t op = 1; op <= clean.operations; ++op) {
        for (const auto [ending, error] : failures) {
            for (const bool short_write : {false, true}) {
                MemoryFs fs;
                fs.clones = clones;
                runner(fs);
                set_up(fs, originals);
                fs.fail_at(op, error, ending != Ending::error, short_write);
                const Outcome o = run_once(fs, conventions);
                const char* const kEndings[] = {"", " and later (killed)", " (power lost)"};
                const std::string where = "operation " + std::to_string(op) +
                                          kEndings[static_cast<int>(ending)] +
                                          (error == IoErr::changed ? ", a change while read" : "") +
                                          (short_write ? ", short write" : "") + "\n" + o.out;
                EXPECT_EQ(o.open_handles, 0u) << where;
                if (ending != Ending::error) {
                    if (ending == Ending::kill) fs.end_process();
                    if (ending == Ending::power_loss) fs.power_loss();
                    const Outcome again = run_once(fs, conventions);
                    EXPECT_EQ(again.status, 0) << where << again.out;
                    EXPECT_EQ(again.files, clean.files) << "the next run mends it; " << where << again.out;
                    continue;
                }
                EXPECT_FALSE(has(o.out, "may be incomplete")) << "one failure is always mended; " << where;

                const auto file = [&o](const std::string& name) {
                    const auto it = o.files.find(name);
                    return it == o.files.end() ? std::string("(no such file)") : it->second;
                };
                bool all_done = true;
                std::size_t pending = 0;
                for (const auto& [name, original] : originals) {
                    const std::string now = file(name);
                    // Rebuilt, but the backup could not take its name: the
                    // .new holds the original, and the next run starts from it.
                    if (has(o.out, "\"" + name + "\" was updated, and its original is kept in \"" +
                                       name + ".bakup.new\"")) {
                        EXPECT_EQ(now, clean.files.at(name)) << where;
                        EXPECT_EQ(file(name + ".bakup.new"), backup_of(original)) << where;
                        ++pending;
                        continue;
                    }
                    const std::string backup = file(name + ".bakup");
                    if (has(o.out, "\"" + name + "\" was updated, but the system did not confirm")) {
                        EXPECT_EQ(now, clean.files.at(name)) << where;
                        EXPECT_EQ(backup, backup_of(original)) << where;
                        continue;
                    }
                    const bool missing = has(o.out, "Info: could not found \"" + name + "\"");
                    const bool unchanged = now == original;
                    const bool updated = now == clean.files.at(name) && backup == backup_of(original);
                    const bool restored = (has(o.out, "\"" + name + "\" was restored from") ||
                                           has(o.out, "\"" + name + "\" changed while it was read")) &&
                                          now == backup && backup == backup_of(original);
                    EXPECT_TRUE(unchanged || updated || restored) << name << ": " << where;
                    EXPECT_FALSE(missing) << "a file that is there is never called absent; " << where;
                    // The Makefile's step follows only a create-this-app that was there.
                    const bool skipped = name == "Makefile" &&
                                         has(o.out, "Info: could not found \"create-this-app\"");
                    if (skipped) {
                        EXPECT_EQ(now, original) << where;
                    }
                    if (!updated && !skipped) all_done = false;
                }
                EXPECT_EQ(o.files.size(), 2 * originals.size() + pending) << "no other file appears; " << where;
                const bool error_line = has(o.out, "Error, ");
                EXPECT_EQ(o.status, error_line ? 2 : 0) << where;
                if (o.status == 0) {
                    EXPECT_TRUE(all_done) << "exit 0 means every file done; " << where;
                }
            }
        }
    }
}

TEST(FaultSweep, ApplicationDirectoryWithAllFourFiles) {
    sweep(kAppDirectory, kWindowsConventions);
    sweep(kAppDirectory, kPosixConventions);
}

TEST(FaultSweep, BspDirectory) {
    sweep(kBspDirectory, kWindowsConventions);
    sweep(kBspDirectory, kPosixConventions);
}

// A clone is taken only for a byte-exact backup: POSIX alone.
TEST(FaultSweep, ClonedBackups) {
    sweep(kAppDirectory, kPosixConventions, true);
    sweep(kBspDirectory, kPosixConventions, true);
}

// Root hands each backup to its file's owner once it is whole and synced:
// one more operation that can fail.
TEST(FaultSweep, RunByRoot) {
    sweep(kAppDirectory, kPosixConventions, false, true);
}

}  // namespace
}  // namespace treeshift
