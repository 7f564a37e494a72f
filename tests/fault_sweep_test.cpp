// Every file operation of a whole run made to fail in turn: once alone, and
// with every later operation failing too, as an error and as a short write,
// under both platforms' line ends. Whatever fails, no file's content is
// lost, a file emptied for its rebuild is put back from its backup, and no
// failure passes for success.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "run/run_sequence.h"
#include "support/directory_query.h"
#include "support/memory_fs.h"
#include "support/string_io.h"
#include "support/text_model.h"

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
const Files kBspDirectory = {
    {"settings.bsp", "<SopcDesignFile>C:\\o\\hw\\s.sopcinfo</SopcDesignFile>\n" + std::string(70000, 'x') + "\n"},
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

// Each file starts with a stale backup of an earlier run beside it.
Outcome run_with(const Files& originals, const Conventions& conventions, std::size_t fail_op,
                 bool every_later, bool short_write) {
    MemoryFs fs;
    for (const auto& [name, data] : originals) {
        fs.files[name] = data;
        fs.files[name + ".bakup"] = "stale backup of " + name + "\r\n";
    }
    if (fail_op > 0) fs.fail_at(fail_op, IoErr::no_space, every_later, short_write);
    StringConsole console;
    const int status = run(fs, console, query_for("D:\\new\\proj\\sw\\dir"), conventions);
    return {status, console.text, fs.files, fs.operations(), fs.open_handles()};
}

void sweep(const Files& originals, const Conventions& conventions) {
    const auto backup_of = [&](const std::string& original) {
        return conventions.line_ends == LineEnds::crlf ? as_written(original) : original;
    };
    const Outcome clean = run_with(originals, conventions, 0, false, false);
    ASSERT_EQ(clean.status, 0) << clean.out;
    for (const auto& [name, data] : originals) ASSERT_NE(clean.files.at(name), backup_of(data)) << name;

    for (std::size_t op = 1; op <= clean.operations; ++op) {
        for (const bool every_later : {false, true}) {
            for (const bool short_write : {false, true}) {
                const Outcome o = run_with(originals, conventions, op, every_later, short_write);
                const std::string where = "operation " + std::to_string(op) +
                                          (every_later ? " and later" : "") +
                                          (short_write ? ", short write" : "") + "\n" + o.out;
                EXPECT_EQ(o.open_handles, 0u) << where;
                EXPECT_EQ(o.files.size(), 2 * originals.size()) << "no other file appears; " << where;
                if (!every_later) {
                    EXPECT_FALSE(has(o.out, "may be incomplete")) << "one failure is always mended; " << where;
                }

                bool all_done = true;
                for (const auto& [name, original] : originals) {
                    const std::string& now = o.files.at(name);
                    const std::string& backup = o.files.at(name + ".bakup");
                    const bool missing = has(o.out, "Info: could not found \"" + name + "\"");
                    const bool unchanged = now == original;
                    const bool updated = now == clean.files.at(name) && backup == backup_of(original);
                    const bool restored = has(o.out, "\"" + name + "\" was restored from") &&
                                          now == backup && backup == backup_of(original);
                    const bool saved = has(o.out, "\"" + name + "\" may be incomplete") &&
                                       backup == backup_of(original);
                    EXPECT_TRUE(unchanged || updated || restored || saved) << name << ": " << where;
                    if (missing) {
                        EXPECT_EQ(backup, "stale backup of " + name + "\r\n")
                            << "a stale backup of a file not read stays; " << name << ": " << where;
                    }
                    // The Makefile's step follows only a create-this-app that was there.
                    const bool skipped = name == "Makefile" &&
                                         has(o.out, "Info: could not found \"create-this-app\"");
                    if (skipped) {
                        EXPECT_EQ(now, original) << where;
                    }
                    if (!updated && !missing && !skipped) all_done = false;
                }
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

}  // namespace
}  // namespace treeshift
