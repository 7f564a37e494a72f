// Failures of a real POSIX disk, each a row: what the directory holds, what
// the tool must print and return, and every byte it must leave on disk.
// The first two tables work for any user, root too, where permission bits
// do not count; the last needs root, to hand files and directories to
// another user. Then the built tool killed and run again, two runs on files
// two directories share, a rerun that has nothing to change, and another
// user swapping names while root runs the tool.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/sysmacros.h>
#include <sys/xattr.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "support/descriptors_posix.h"
#include "support/project_tree.h"

namespace {

using namespace treeshift::testing;
using DiskFailure = ProjectTreeTest;

const std::string kSettings =
    "<?xml version=\"1.0\"?>\r\n"
    "<BspGeneratedLocation>C:\\old\\sw\\bsp</BspGeneratedLocation>\r\n";
const std::string kBspScript = "SOPC_DIR=C:/old/hw/\r\n";

// What the lines above become at the new place, given in the Windows form
// the rows get it in ("\\tmp\\...\\proj\\").
std::string script_root(const std::string& new_root) { return replace_all(new_root, "\\", "/"); }
std::string rebuilt_settings(const std::string& new_root) {
    return replace_all(kSettings, "C:\\old\\sw\\", script_root(new_root) + "sw/");
}
std::string rebuilt_bsp_script(const std::string& new_root) {
    return "SOPC_DIR=" + script_root(new_root) + "hw/\r\n";
}

// One message as the tool words it: its text, then its CR LF (printed()
// gives it the platform's line end).
std::string message(const std::string& text) { return text + "\r\n"; }

const std::string kLinkRefused =
    "Error, \"create-this-bsp\" is a link, and other users can write to this directory; it was left as it is\r\n";
const std::string kLeftoverRestored =
    "Info: \"create-this-bsp\" was restored from \"create-this-bsp.bakup.new\", left by a run that did not finish\r\n";
// create-this-bsp's .new refused, for `why`.
std::string leftover_refused(const std::string& why) {
    return "Error, \"create-this-bsp.bakup.new\" " + why + "; \"create-this-bsp\" was left as it is\r\n";
}
// What an interrupted run leaves of create-this-bsp, and what an earlier
// finished one left as its backup.
const std::string kHalfRebuilt = "SOPC_DIR=/tm";
const std::string kEarlierBackup = "an earlier run's backup\n";

// A run that ended in create-this-bsp's rebuild, all but its .new.
void interrupted_rebuild(const fs::path& dir) {
    write_file(dir / "create-this-bsp", kHalfRebuilt);
    write_file(dir / "create-this-bsp.bakup", kEarlierBackup);
}

// The three names as that run left them, the .new as `leftover`.
void expect_as_interrupted(const fs::path& dir, const std::string& leftover) {
    EXPECT_EQ(snapshot(dir), (std::map<std::string, std::string>{{"create-this-bsp", kHalfRebuilt},
                                                                 {"create-this-bsp.bakup", kEarlierBackup},
                                                                 {"create-this-bsp.bakup.new", leftover}}));
}

// Another user, for the cases that hand a file or a directory to one.
constexpr uid_t kOtherUser = 1234;
constexpr gid_t kOtherGroup = 1234;

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

std::pair<uid_t, gid_t> owner_of(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return {st.st_uid, st.st_gid};
}

// A file beside the project directory, for links to point at.
fs::path elsewhere(const fs::path& dir) { return dir.parent_path() / "elsewhere"; }

struct Row {
    const char* note;
    std::function<void(const fs::path& dir)> setup;
    std::string output;  // after the banner; "{root}" is the new place, in "/" form
    int status;
    std::function<void(const fs::path& dir, const std::string& new_root)> check;
    std::function<void()> in_child = [] {};  // in the tool's process, before it starts
    std::vector<std::string> args = {};
};

// Runs each row in a project directory of its own below `root`, with the
// tool at `binary`.
void run_rows(const fs::path& root, const std::vector<Row>& rows,
              const std::string& binary = TREESHIFT_BINARY) {
    int n = 0;
    for (const Row& row : rows) {
        const fs::path dir = root / std::to_string(++n) / "proj" / "sw" / "bsp";
        fs::create_directories(dir);
        fs::create_directories(dir.parent_path().parent_path() / "hw");
        row.setup(dir);
        const std::string new_root = windows_form(dir.parent_path().parent_path()) + "\\";
        const ProcessResult r = run_process_with(binary, row.args, dir.string(), row.in_child);
        EXPECT_EQ(r.errors, "") << row.note;
        const std::string output = replace_all(row.output, "{root}", script_root(new_root));
        EXPECT_EQ(r.output, row.output.empty() ? "" : printed(kBanner + output)) << row.note;
        EXPECT_EQ(r.status, row.status) << row.note;
        row.check(dir, new_root);
    }
}

std::string big_settings() {
    std::string text;
    for (int i = 0; i < 60000; ++i) text += "  <Setting><Name>n" + std::to_string(i) + "</Name></Setting>\n";
    return text + "<BspGeneratedLocation>C:\\old\\sw\\bsp</BspGeneratedLocation>\n" + text;
}

const std::string kNoMakefile = "Info: could not found \"Makefile\"\r\n";
const std::string kUndoThenAnyLayout =
    "Info: some paths above name nothing; \"treeshift --undo\" puts the files back, then "
    "\"treeshift --any-layout\" moves each path by the project's own layout\r\n";

// Notes a file may print of each kind before the rest are only counted.
constexpr int kNotesShown = 50;
constexpr int kPathsNamingNothing = 200;
constexpr int kLinesKept = 60;

// A create-this-app of many lines whose paths name nothing, then many that
// are kept as they are.
std::string many_notes_script() {
    std::string text = "#!/bin/sh\n";
    for (int i = 0; i < kPathsNamingNothing; ++i) text += "BSP_DIR=/nowhere/sw/x\n";
    for (int i = 0; i < kLinesKept; ++i) text += "BSP_DIR=\"${TOP}/bsp\"\n";
    return text;
}

// Its notes: the kept lines' first, then the missing paths', each kind cut
// at the bound.
std::string many_notes() {
    std::string notes;
    const int first_kept = 2 + kPathsNamingNothing;
    for (int line = first_kept; line < first_kept + kNotesShown; ++line) {
        notes += "Info: \"create-this-app\" line " + std::to_string(line) +
                 " left unchanged: its value holds no \"/sw/\" (a relative value needs no repair)\r\n";
    }
    notes += "Info: \"create-this-app\": " + std::to_string(kLinesKept - kNotesShown) +
             " more notes like the one above\r\n";
    for (int line = 2; line < 2 + kNotesShown; ++line) {
        notes += "Info: \"create-this-app\" line " + std::to_string(line) +
                 " names a path that does not exist: {root}sw/x\r\n";
    }
    return notes + "Info: \"create-this-app\": " + std::to_string(kPathsNamingNothing - kNotesShown) +
           " more notes like the one above\r\n";
}

// A settings.bsp whose rebuild is larger than it: the new place is longer
// than the old one.
std::string growing_settings() {
    return "<BspGeneratedLocation>C:\\o\\sw\\b</BspGeneratedLocation>\n" + std::string(200000, '#') + "\n";
}

TEST_F(DiskFailure, Table) {
    const fs::path outside = root_ / "outside.txt";
    write_file(outside, "a file outside the project\n");
    const std::vector<Row> rows = {
        {"another run holds the directory",
         [](const fs::path& d) {
             write_file(d / "settings.bsp", kSettings);
             write_file(d / "settings.bsp.bakup", "stale\n");
             write_file(d / "create-this-bsp", kBspScript);
         },
         "Error, another run of treeshift is working in this directory; no file was touched\r\n", 2,
         [](const fs::path& d, const std::string&) {
             EXPECT_EQ(snapshot(d), (std::map<std::string, std::string>{
                                        {"settings.bsp", kSettings}, {"settings.bsp.bakup", "stale\n"},
                                        {"create-this-bsp", kBspScript}}));
         },
         [] {
             const int fd = ::open(".", O_RDONLY | O_DIRECTORY);
             if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) ::_exit(125);
             // Held by a process of its own, as another run would hold it,
             // with none of the tool's output pipes open.
             if (::fork() == 0) {
                 for (int std_fd = 0; std_fd <= 2; ++std_fd) ::close(std_fd);
                 ::sleep(2);
                 ::_exit(0);
             }
             ::close(fd);
         }},
        {"a file-size limit between the backup's size and the rebuild's",
         [](const fs::path& d) { write_file(d / "settings.bsp", growing_settings()); },
         "Update settings.bsp\r\n"
         "Error, could not write \"settings.bsp\" (the file would pass the file-size limit); "
         "\"settings.bsp\" was restored from \"settings.bsp.bakup\"\r\n" + kNoBspScript + kNoAppScript,
         2,
         [](const fs::path& d, const std::string&) {
             EXPECT_EQ(read_file(d / "settings.bsp"), native_copy(growing_settings()));
             EXPECT_EQ(read_file(d / "settings.bsp.bakup"), native_copy(growing_settings()));
         },
         [] {
             const rlim_t limit = growing_settings().size() + 4;
             const struct rlimit r{limit, limit};
             ::setrlimit(RLIMIT_FSIZE, &r);
         }},
        {"standard input and output closed: no message lands in a file",
         [](const fs::path& d) {
             write_file(d / "create-this-app", "#!/bin/sh\nBSP_DIR=../b\n");
             write_file(d / "Makefile", "all:\n");
         },
         "", 0,
         [](const fs::path& d, const std::string&) {
             for (const auto& [name, data] : snapshot(d)) {
                 EXPECT_EQ(data.find("Info:"), std::string::npos) << name;
                 EXPECT_EQ(data.find("Update"), std::string::npos) << name;
             }
             EXPECT_EQ(read_file(d / "create-this-app"), "#!/bin/sh\nBSP_DIR=../b\n");
         },
         [] {
             ::close(0);
             ::close(1);
         }},
        {"a link to a file outside, and a hard link to a sibling, at backup names",
         [&outside](const fs::path& d) {
             write_file(d / "settings.bsp", kSettings);
             write_file(d / "create-this-bsp", kBspScript);
             fs::create_symlink(outside, d / "settings.bsp.bakup");
             fs::create_hard_link(d / "create-this-bsp", d / "create-this-bsp.bakup");
         },
         "Update settings.bsp\r\nUpdate create-this-bsp\r\n" + kNoAppScript, 0,
         [&outside](const fs::path& d, const std::string&) {
             EXPECT_EQ(read_file(outside), "a file outside the project\n");
             for (const char* name : {"settings.bsp", "create-this-bsp"}) {
                 const fs::path backup = d / (std::string(name) + ".bakup");
                 EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(backup))) << name;
                 EXPECT_EQ(fs::hard_link_count(backup), 1u) << name;
             }
             EXPECT_EQ(read_file(d / "settings.bsp.bakup"), native_copy(kSettings));
             EXPECT_EQ(read_file(d / "create-this-bsp.bakup"), native_copy(kBspScript));
         }},
        {"a named pipe at a backup name: replaced, no hang",
         [](const fs::path& d) {
             write_file(d / "create-this-bsp", kBspScript);
             ASSERT_EQ(::mkfifo((d / "create-this-bsp.bakup").c_str(), 0644), 0);
         },
         kNoSettings + "Update create-this-bsp\r\n" + kNoAppScript, 0,
         [](const fs::path& d, const std::string&) {
             EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(d / "create-this-bsp.bakup")));
             EXPECT_EQ(read_file(d / "create-this-bsp.bakup"), native_copy(kBspScript));
         }},
        {"the backup's name is taken by a directory",
         [](const fs::path& d) {
             write_file(d / "settings.bsp", kSettings);
             fs::create_directory(d / "settings.bsp.bakup");
         },
         "Error, could not write \"settings.bsp.bakup\" (it is a directory); \"settings.bsp\" left unchanged\r\n" +
             kNoBspScript + kNoAppScript,
         2,
         [](const fs::path& d, const std::string&) {
             EXPECT_EQ(snapshot(d), (std::map<std::string, std::string>{
                                        {"settings.bsp", kSettings}, {"settings.bsp.bakup", "<dir>"}}));
         }},
        // A .tmp the put-back could not remove stands in the way of the
        // backup's first name: it is the name the error gives.
        {"a directory at the .tmp's name",
         [](const fs::path& d) {
             write_file(d / "create-this-bsp", kBspScript);
             fs::create_directory(d / "create-this-bsp.bakup.tmp");
         },
         kNoSettings +
             message("Error, could not write \"create-this-bsp.bakup.tmp\" (it is a directory); \"create-this-bsp\" "
                     "left unchanged") +
             kNoAppScript,
         2,
         [](const fs::path& d, const std::string&) {
             EXPECT_EQ(snapshot(d), (std::map<std::string, std::string>{
                                        {"create-this-bsp", kBspScript}, {"create-this-bsp.bakup.tmp", "<dir>"}}));
         }},
        {"a link that points back at itself, in one's own directory",
         [](const fs::path& d) { fs::create_symlink("create-this-bsp", d / "create-this-bsp"); },
         kNoSettings + message("Error, \"create-this-bsp\" is a link that points back at itself; it was left as it is") +
             kNoAppScript,
         2,
         [](const fs::path& d, const std::string&) {
             EXPECT_EQ(snapshot(d), (std::map<std::string, std::string>{{"create-this-bsp", "<link>"}}));
         }},
        {"a link to a device at the backup's name is replaced, not written through",
         [](const fs::path& d) {
             write_file(d / "create-this-bsp", kBspScript);
             fs::create_symlink("/dev/full", d / "create-this-bsp.bakup");
         },
         kNoSettings + "Update create-this-bsp\r\n" + kNoAppScript, 0,
         [](const fs::path& d, const std::string&) {
             EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(d / "create-this-bsp.bakup")));
             EXPECT_EQ(read_file(d / "create-this-bsp.bakup"), native_copy(kBspScript));
         }},
        {"a link to its own file at the backup's name is replaced, the file kept whole",
         [](const fs::path& d) {
             write_file(d / "settings.bsp", kSettings);
             fs::create_symlink("settings.bsp", d / "settings.bsp.bakup");
         },
         "Update settings.bsp\r\n" + kNoBspScript + kNoAppScript, 0,
         [](const fs::path& d, const std::string&) {
             EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(d / "settings.bsp.bakup")));
             EXPECT_EQ(read_file(d / "settings.bsp.bakup"), native_copy(kSettings));
         }},
        {"settings.bsp is a directory: an error, not a missing file",
         [](const fs::path& d) { fs::create_directory(d / "settings.bsp"); },
         "Error, could not read \"settings.bsp\" (it is a directory); it was left as it is\r\n" +
             kNoBspScript + kNoAppScript, 2,
         [](const fs::path& d, const std::string&) { EXPECT_EQ(snapshot(d).size(), 1u); }},
        {"create-this-bsp is a named pipe: an error, and no hang",
         [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "create-this-bsp").c_str(), 0644), 0); },
         kNoSettings + "Error, could not read \"create-this-bsp\" (it is not a regular file); it was left as it is\r\n" +
             kNoAppScript, 2,
         [](const fs::path& d, const std::string&) { EXPECT_EQ(snapshot(d).size(), 1u); }},
        {"Makefile missing, a stale backup beside it",
         [](const fs::path& d) {
             write_file(d / "create-this-app", "BSP_DIR=C:/old/sw/bsp\n");
             write_file(d / "Makefile.bakup", "stale\r\n");
         },
         kNoSettings + kNoBspScript + "Update create-this-app\r\nInfo: could not found \"Makefile\"\r\n", 0,
         [](const fs::path& d, const std::string&) {
             EXPECT_EQ(read_file(d / "Makefile.bakup"), "stale\r\n");
             EXPECT_FALSE(fs::exists(d / "Makefile"));
         }},
        {"empty files",
         [](const fs::path& d) {
             write_file(d / "create-this-app", "");
             write_file(d / "Makefile", "");
         },
         kNoSettings + kNoBspScript + "Update create-this-app\r\nUpdate application Makefile\r\n", 0,
         [](const fs::path& d, const std::string&) {
             for (const auto& [name, data] : snapshot(d)) EXPECT_EQ(data, "") << name;
             EXPECT_EQ(snapshot(d).size(), 4u);
         }},
        {"a file of several megabytes",
         [](const fs::path& d) { write_file(d / "settings.bsp", big_settings()); },
         "Update settings.bsp\r\n" + kNoBspScript + kNoAppScript, 0,
         [](const fs::path& d, const std::string& new_root) {
             const std::string original = big_settings();
             EXPECT_EQ(read_file(d / "settings.bsp.bakup"), native_copy(original));
             EXPECT_EQ(read_file(d / "settings.bsp"),
                       native_copy(replace_all(original, "C:\\old\\sw\\",
                                               replace_all(new_root, "\\", "/") + "sw/")));
         }},

        // Others may write to the directory: a name there may be swapped for
        // a link at any moment, so only a plain file of one name is taken.
        {"others may write to the directory: a link at create-this-bsp is refused, the run goes on",
         [](const fs::path& d) {
             write_file(d / "settings.bsp", kSettings);
             write_file(elsewhere(d), kBspScript);
             fs::create_symlink(elsewhere(d), d / "create-this-bsp");
             ::chmod(d.c_str(), 0757);
         },
         "Update settings.bsp\r\n" + kLinkRefused + kNoAppScript, 2,
         [](const fs::path& d, const std::string& new_root) {
             EXPECT_EQ(read_file(elsewhere(d)), kBspScript);
             EXPECT_EQ(snapshot(d), (std::map<std::string, std::string>{
                                        {"settings.bsp", rebuilt_settings(new_root)},
                                        {"settings.bsp.bakup", kSettings},
                                        {"create-this-bsp", "<link>"}}));
         }},
        {"others may write to the directory: a hard link at create-this-bsp is refused",
         [](const fs::path& d) {
             write_file(elsewhere(d), kBspScript);
             fs::create_hard_link(elsewhere(d), d / "create-this-bsp");
             ::chmod(d.c_str(), 0757);
         },
         kNoSettings +
             "Error, \"create-this-bsp\" has other names (hard links), and other users can write to this "
             "directory; it was left as it is\r\n" + kNoAppScript,
         2,
         [](const fs::path& d, const std::string&) {
             EXPECT_EQ(read_file(elsewhere(d)), kBspScript);
             EXPECT_EQ(fs::hard_link_count(elsewhere(d)), 2u);
             EXPECT_EQ(snapshot(d).size(), 1u);
         }},
        {"group-write for the runner's own primary group is not shared: the link is followed",
         [](const fs::path& d) {
             write_file(elsewhere(d), kBspScript);
             fs::create_symlink(elsewhere(d), d / "create-this-bsp");
             ASSERT_EQ(::chown(d.c_str(), -1, ::getgid()), 0);
             ::chmod(d.c_str(), 0775);
         },
         kNoSettings + "Update create-this-bsp\r\n" + kNoAppScript, 0,
         [](const fs::path& d, const std::string& new_root) {
             EXPECT_EQ(read_file(elsewhere(d)), rebuilt_bsp_script(new_root));
             EXPECT_EQ(snapshot(d), (std::map<std::string, std::string>{
                                        {"create-this-bsp", "<link>"}, {"create-this-bsp.bakup", kBspScript}}));
         }},

        // What a run that did not finish leaves.
        {"a .new beside a half-rebuilt file: put back, then the step runs; the earlier backup gives way",
         [](const fs::path& d) {
             interrupted_rebuild(d);
             write_file(d / "create-this-bsp.bakup.new", kBspScript);
         },
         kLeftoverRestored + kNoSettings + "Update create-this-bsp\r\n" + kNoAppScript, 0,
         [](const fs::path& d, const std::string& new_root) {
             EXPECT_EQ(snapshot(d), (std::map<std::string, std::string>{
                                        {"create-this-bsp", rebuilt_bsp_script(new_root)},
                                        {"create-this-bsp.bakup", kBspScript}}));
         }},
        {"a .new and no file: the .new takes the file's name, then the step runs",
         [](const fs::path& d) {
             write_file(d / "create-this-bsp.bakup.new", kBspScript);
             ::chmod((d / "create-this-bsp.bakup.new").c_str(), 0751);
         },
         kLeftoverRestored + kNoSettings + "Update create-this-bsp\r\n" + kNoAppScript, 0,
         [](const fs::path& d, const std::string& new_root) {
             EXPECT_EQ(snapshot(d), (std::map<std::string, std::string>{
                                        {"create-this-bsp", rebuilt_bsp_script(new_root)},
                                        {"create-this-bsp.bakup", kBspScript}}));
             EXPECT_EQ(mode_of(d / "create-this-bsp"), 0751u);
         }},
        {"a .new that is a link: refused, all three names as they were, the link's file too",
         [](const fs::path& d) {
             interrupted_rebuild(d);
             write_file(elsewhere(d), kBspScript);
             fs::create_symlink(elsewhere(d), d / "create-this-bsp.bakup.new");
         },
         leftover_refused("is a link") + kNoSettings + kNoAppScript, 2,
         [](const fs::path& d, const std::string&) {
             EXPECT_EQ(read_file(elsewhere(d)), kBspScript);
             expect_as_interrupted(d, "<link>");
         }},
        {"a .new with a second name: refused, all three names as they were",
         [](const fs::path& d) {
             interrupted_rebuild(d);
             write_file(elsewhere(d), kBspScript);
             fs::create_hard_link(elsewhere(d), d / "create-this-bsp.bakup.new");
         },
         leftover_refused("has other names (hard links)") + kNoSettings + kNoAppScript, 2,
         [](const fs::path& d, const std::string&) {
             EXPECT_EQ(fs::hard_link_count(elsewhere(d)), 2u);
             expect_as_interrupted(d, kBspScript);
         }},
        {"stale .tmps are removed, one that is a link without following it; the steps run as usual",
         [](const fs::path& d) {
             write_file(d / "settings.bsp", kSettings);
             write_file(d / "settings.bsp.bakup.tmp", "half a bac");
             write_file(d / "create-this-bsp", kBspScript);
             write_file(elsewhere(d), "a file outside the project\n");
             fs::create_symlink(elsewhere(d), d / "create-this-bsp.bakup.tmp");
         },
         "Update settings.bsp\r\nUpdate create-this-bsp\r\n" + kNoAppScript, 0,
         [](const fs::path& d, const std::string& new_root) {
             EXPECT_EQ(read_file(elsewhere(d)), "a file outside the project\n");
             EXPECT_EQ(snapshot(d), (std::map<std::string, std::string>{
                                        {"settings.bsp", rebuilt_settings(new_root)},
                                        {"settings.bsp.bakup", kSettings},
                                        {"create-this-bsp", rebuilt_bsp_script(new_root)},
                                        {"create-this-bsp.bakup", kBspScript}}));
         }},

        {"200 paths that name nothing and 60 kept lines: 50 notes of each kind, the rest counted, "
         "on the rerun that changes nothing too",
         [](const fs::path& d) { write_file(d / "create-this-app", many_notes_script()); },
         kNoSettings + kNoBspScript + "Update create-this-app\r\n" + many_notes() + kNoMakefile +
             kUndoThenAnyLayout, 0,
         [](const fs::path& d, const std::string& new_root) {
             const ProcessResult again = run_process(TREESHIFT_BINARY, {}, d);
             EXPECT_EQ(again.output,
                       printed(kBanner + kNoSettings + kNoBspScript +
                               "Info: \"create-this-app\" already points at this place; it and its backup were "
                               "left as they are\r\n" +
                               replace_all(many_notes(), "{root}", script_root(new_root)) + kNoMakefile +
                               kUndoThenAnyLayout));
             EXPECT_EQ(again.status, 0);
         }},
    };
    run_rows(root_, rows);
}

// Descriptors a run holds before it opens any file: the three standard
// ones and the directory's.
constexpr rlim_t kDescriptorsBeforeAFile = 4;

// Few descriptors. None left for a file: the system says so before it
// looks at the name, so a file that is there is an error, never a missing
// one, and one that is not there is still missing; nothing is written
// either way. Two, as many as a step or a put-back holds at once: every
// step closes what it opened, or a later one would run out.
TEST_F(DiskFailure, FewDescriptors) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitized tool checks its virtual calls with descriptors of its own";
#endif
    const std::vector<Row> rows = {
        {"none for a file: the two there cannot be read, the one not there is missing",
         [](const fs::path& d) {
             write_file(d / "settings.bsp", kSettings);
             write_file(d / "create-this-bsp", kBspScript);
         },
         "Error, could not read \"settings.bsp\" (too many open files); it was left as it is\r\n"
         "Error, could not read \"create-this-bsp\" (too many open files); it was left as it is\r\n" +
             kNoAppScript,
         2,
         [](const fs::path& d, const std::string&) {
             EXPECT_EQ(snapshot(d), (std::map<std::string, std::string>{{"settings.bsp", kSettings},
                                                                        {"create-this-bsp", kBspScript}}));
         },
         [] { limit_descriptors(kDescriptorsBeforeAFile); }},
        {"one for the file, none for its backup: nothing written, no name left behind",
         [](const fs::path& d) { write_file(d / "create-this-bsp", kBspScript); },
         kNoSettings +
             "Error, could not write \"create-this-bsp.bakup\" (too many open files); \"create-this-bsp\" left "
             "unchanged\r\n" + kNoAppScript,
         2,
         [](const fs::path& d, const std::string&) {
             EXPECT_EQ(snapshot(d), (std::map<std::string, std::string>{{"create-this-bsp", kBspScript}}));
         },
         [] { limit_descriptors(kDescriptorsBeforeAFile + 1); }},
        {"a .new and none left for its file: the file is not taken for missing, all three names stay",
         [](const fs::path& d) {
             interrupted_rebuild(d);
             write_file(d / "create-this-bsp.bakup.new", kBspScript);
         },
         "Error, could not read \"create-this-bsp\" (too many open files); \"create-this-bsp\" still holds what "
         "an interrupted run left; its original is kept in \"create-this-bsp.bakup.new\"\r\n" +
             kNoSettings + kNoAppScript,
         2,
         [](const fs::path& d, const std::string&) {
             expect_as_interrupted(d, kBspScript);
         },
         [] { limit_descriptors(kDescriptorsBeforeAFile + 1); }},
        {"two for files at once: two put back, one left as it is, three rebuilt, all in turn",
         [](const fs::path& d) {
             write_file(d / "settings.bsp", rebuilt_settings(windows_form(d.parent_path().parent_path()) + "\\"));
             write_file(d / "settings.bsp.bakup", kSettings);
             interrupted_rebuild(d);
             write_file(d / "create-this-bsp.bakup.new", kBspScript);
             write_file(d / "create-this-app", "BSP_DIR=C:/old/sw/bsp\n");
             write_file(d / "Makefile.bakup.new", "QUARTUS_PROJECT_DIR := C:/old/hw/\n");
         },
         kLeftoverRestored +
             "Info: \"Makefile\" was restored from \"Makefile.bakup.new\", left by a run that did not finish\r\n"
             "Info: \"settings.bsp\" already points at this place; it and its backup were left as they are\r\n"
             "Update create-this-bsp\r\nUpdate create-this-app\r\nUpdate application Makefile\r\n",
         0,
         [](const fs::path& d, const std::string& new_root) {
             EXPECT_EQ(snapshot(d), (std::map<std::string, std::string>{
                                        {"settings.bsp", rebuilt_settings(new_root)},
                                        {"settings.bsp.bakup", kSettings},
                                        {"create-this-bsp", rebuilt_bsp_script(new_root)},
                                        {"create-this-bsp.bakup", kBspScript},
                                        {"create-this-app", "BSP_DIR=" + script_root(new_root) + "sw/bsp\n"},
                                        {"create-this-app.bakup", "BSP_DIR=C:/old/sw/bsp\n"},
                                        {"Makefile", "QUARTUS_PROJECT_DIR := " + script_root(new_root) + "hw/\n"},
                                        {"Makefile.bakup", "QUARTUS_PROJECT_DIR := C:/old/hw/\n"}}));
         },
         [] { limit_descriptors(kDescriptorsBeforeAFile + 2); }},
    };
    run_rows(root_, rows);
}

// Cases only root can set up: files and directories of another user, and
// a run as another user, where permission bits count again.
TEST_F(DiskFailure, TableAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files to another user";
    const auto as_other_user = [] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherGroup) != 0 || ::setuid(kOtherUser) != 0) ::_exit(125);
    };
    const std::vector<Row> rows = {
        {"root in a directory of another user acts as that user: root's file behind a link is not written",
         [](const fs::path& d) {
             write_file(elsewhere(d), kBspScript);
             fs::create_symlink(elsewhere(d), d / "create-this-bsp");
             ASSERT_EQ(::chown(d.c_str(), kOtherUser, kOtherGroup), 0);
         },
         kNoSettings + "Error, could not write \"create-this-bsp\" (permission denied); it was left as it is\r\n" +
             kNoAppScript,
         2,
         [](const fs::path& d, const std::string&) {
             EXPECT_EQ(read_file(elsewhere(d)), kBspScript);
             EXPECT_EQ(snapshot(d).size(), 1u);
         }},
        {"root in another user's directory: a file only root may write is not written",
         [](const fs::path& d) {
             write_file(d / "create-this-bsp", kBspScript);
             ASSERT_EQ(::chown(d.c_str(), kOtherUser, kOtherGroup), 0);
         },
         kNoSettings + "Error, could not write \"create-this-bsp\" (permission denied); it was left as it is\r\n" +
             kNoAppScript,
         2,
         [](const fs::path& d, const std::string&) {
             EXPECT_EQ(snapshot(d), (std::map<std::string, std::string>{{"create-this-bsp", kBspScript}}));
         }},
        {"root in another user's directory: the backup is the owner's, in the file's group, which the owner is in",
         [](const fs::path& d) {
             write_file(d / "create-this-bsp", kBspScript);
             ::chmod((d / "create-this-bsp").c_str(), 0664);
             ASSERT_EQ(::chown((d / "create-this-bsp").c_str(), kOtherUser, kOtherGroup), 0);
             ASSERT_EQ(::chown(d.c_str(), kOtherUser, kOtherGroup), 0);
         },
         kNoSettings + "Update create-this-bsp\r\n" + kNoAppScript, 0,
         [](const fs::path& d, const std::string&) {
             EXPECT_EQ(owner_of(d / "create-this-bsp.bakup"), std::make_pair(kOtherUser, kOtherGroup));
             EXPECT_EQ(mode_of(d / "create-this-bsp.bakup"), 0664u);
         }},
        {"root in another user's directory: a file of a group the owner is not in gives no group rights",
         [](const fs::path& d) {
             write_file(d / "create-this-bsp", kBspScript);
             ::chmod((d / "create-this-bsp").c_str(), 0646);
             ASSERT_EQ(::chown((d / "create-this-bsp").c_str(), kOtherUser, 0), 0);
             ASSERT_EQ(::chown(d.c_str(), kOtherUser, kOtherGroup), 0);
         },
         kNoSettings + "Update create-this-bsp\r\n" + kNoAppScript, 0,
         [](const fs::path& d, const std::string&) {
             EXPECT_EQ(owner_of(d / "create-this-bsp.bakup"), std::make_pair(kOtherUser, kOtherGroup));
             EXPECT_EQ(mode_of(d / "create-this-bsp.bakup"), 0606u);
         }},
        {"group-write for a group not the runner's own is shared: the link is refused",
         [](const fs::path& d) {
             write_file(elsewhere(d), kBspScript);
             fs::create_symlink(elsewhere(d), d / "create-this-bsp");
             ASSERT_EQ(::chown(d.c_str(), 0, kOtherGroup), 0);
             ::chmod(d.c_str(), 0775);
         },
         kNoSettings + kLinkRefused + kNoAppScript, 2,
         [](const fs::path& d, const std::string&) {
             EXPECT_EQ(read_file(elsewhere(d)), kBspScript);
             EXPECT_EQ(snapshot(d).size(), 1u);
         }},

        {"a setuid and setgid settings.bsp: its backup is neither, the file keeps its mode",
         [](const fs::path& d) {
             write_file(d / "settings.bsp", kSettings);
             ::chmod((d / "settings.bsp").c_str(), 06755);
         },
         "Update settings.bsp\r\n" + kNoBspScript + kNoAppScript, 0,
         [](const fs::path& d, const std::string&) {
             EXPECT_EQ(mode_of(d / "settings.bsp.bakup"), 0755u);
             EXPECT_EQ(mode_of(d / "settings.bsp"), 06755u);
             EXPECT_EQ(read_file(d / "settings.bsp.bakup"), kSettings);
         }},
        {"another user's file: its backup is that user's, not root's",
         [](const fs::path& d) {
             write_file(d / "create-this-bsp", kBspScript);
             ::chmod((d / "create-this-bsp").c_str(), 0640);
             ASSERT_EQ(::chown((d / "create-this-bsp").c_str(), kOtherUser, kOtherGroup), 0);
         },
         kNoSettings + "Update create-this-bsp\r\n" + kNoAppScript, 0,
         [](const fs::path& d, const std::string&) {
             EXPECT_EQ(owner_of(d / "create-this-bsp.bakup"), std::make_pair(kOtherUser, kOtherGroup));
             EXPECT_EQ(mode_of(d / "create-this-bsp.bakup"), 0640u);
         }},
        {"root's own file where new files take the directory's group: the backup keeps the file's group",
         [](const fs::path& d) {
             ASSERT_EQ(::chown(d.c_str(), 0, kOtherGroup), 0);
             ::chmod(d.c_str(), 02755);
             write_file(d / "create-this-bsp", kBspScript);
             ::chmod((d / "create-this-bsp").c_str(), 0640);
             ASSERT_EQ(::chown((d / "create-this-bsp").c_str(), 0, 0), 0);
         },
         kNoSettings + "Update create-this-bsp\r\n" + kNoAppScript, 0,
         [](const fs::path& d, const std::string&) {
             EXPECT_EQ(owner_of(d / "create-this-bsp.bakup"), std::make_pair(uid_t{0}, gid_t{0}));
             EXPECT_EQ(mode_of(d / "create-this-bsp.bakup"), 0640u);
         }},

        {"a .new of another user than the file's owner and root: refused, all three names as they were",
         [](const fs::path& d) {
             interrupted_rebuild(d);
             write_file(d / "create-this-bsp.bakup.new", kBspScript);
             ASSERT_EQ(::chown((d / "create-this-bsp.bakup.new").c_str(), kOtherUser, kOtherGroup), 0);
         },
         leftover_refused("belongs to another user") + kNoSettings + kNoAppScript, 2,
         [](const fs::path& d, const std::string&) {
             expect_as_interrupted(d, kBspScript);
         }},
        {"a .new of the file's own owner, not root: put back",
         [](const fs::path& d) {
             write_file(d / "create-this-bsp", kHalfRebuilt);
             write_file(d / "create-this-bsp.bakup.new", kBspScript);
             for (const char* name : {"create-this-bsp", "create-this-bsp.bakup.new"}) {
                 ASSERT_EQ(::chown((d / name).c_str(), kOtherUser, kOtherGroup), 0);
             }
         },
         kLeftoverRestored + kNoSettings + "Update create-this-bsp\r\n" + kNoAppScript, 0,
         [](const fs::path& d, const std::string& new_root) {
             EXPECT_EQ(snapshot(d), (std::map<std::string, std::string>{
                                        {"create-this-bsp", rebuilt_bsp_script(new_root)},
                                        {"create-this-bsp.bakup", kBspScript}}));
             EXPECT_EQ(owner_of(d / "create-this-bsp"), std::make_pair(kOtherUser, kOtherGroup));
         }},

        // Run as another user: a file the runner may not open is an error,
        // never a missing file; one it may only read is left, or told to be
        // already right.
        {"a file the runner may not read, one it may only read: errors, both left as they are",
         [](const fs::path& d) {
             write_file(d / "settings.bsp", kSettings);
             ::chmod((d / "settings.bsp").c_str(), 0);
             write_file(d / "create-this-bsp", kBspScript);
             ::chmod((d / "create-this-bsp").c_str(), 0444);
         },
         "Error, could not read \"settings.bsp\" (permission denied); it was left as it is\r\n"
         "Error, could not write \"create-this-bsp\" (permission denied); it was left as it is\r\n" +
             kNoAppScript,
         2,
         [](const fs::path& d, const std::string&) {
             EXPECT_EQ(snapshot(d), (std::map<std::string, std::string>{{"settings.bsp", kSettings},
                                                                        {"create-this-bsp", kBspScript}}));
         },
         as_other_user},
        {"a file the runner may only read, already pointing here, with its backup: told so, no error",
         [](const fs::path& d) {
             const std::string here = rebuilt_bsp_script(windows_form(d.parent_path().parent_path()) + "\\");
             write_file(d / "create-this-bsp", here);
             write_file(d / "create-this-bsp.bakup", kBspScript);
             ::chmod((d / "create-this-bsp").c_str(), 0444);
         },
         kNoSettings +
             "Info: \"create-this-bsp\" already points at this place; it and its backup were left as they are\r\n" +
             kNoAppScript,
         0,
         [](const fs::path& d, const std::string& new_root) {
             EXPECT_EQ(snapshot(d), (std::map<std::string, std::string>{
                                        {"create-this-bsp", rebuilt_bsp_script(new_root)},
                                        {"create-this-bsp.bakup", kBspScript}}));
         },
         as_other_user},
    };
    // Another user must reach the tool: the build tree may lie in a
    // directory only root can enter (a clone below a private temporary one).
    const fs::path tool = root_ / "treeshift";
    fs::copy_file(TREESHIFT_BINARY, tool);
    fs::permissions(tool, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    run_rows(root_, rows, tool.string());
}

std::vector<std::string> names_in(const fs::path& dir);  // below

// The bytes of a file only root may read, outside the project.
const std::string kRootOnly = "root's own secret\n";

// Gives the directory an access list that lets `user` write, as
// "setfacl -m u:USER:rwx" would: the system's own encoding, which the
// kernel checks as it takes it.
void let_user_write(const fs::path& dir, uid_t user) {
    const auto entry = [](std::uint16_t tag, std::uint16_t perms, std::uint32_t id) {
        std::string e(8, '\0');
        for (int i = 0; i < 2; ++i) e[i] = static_cast<char>(tag >> (8 * i));
        for (int i = 0; i < 2; ++i) e[2 + i] = static_cast<char>(perms >> (8 * i));
        for (int i = 0; i < 4; ++i) e[4 + i] = static_cast<char>(id >> (8 * i));
        return e;
    };
    const std::uint32_t none = 0xFFFFFFFF;
    const std::string acl = std::string("\x02\0\0\0", 4) + entry(0x01, 7, none) + entry(0x02, 7, user) +
                            entry(0x04, 5, none) + entry(0x10, 7, none) + entry(0x20, 5, none);
    ASSERT_EQ(::setxattr(dir.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
        << "a file system without access lists";
}

// Another user's process that appends to each of `names` in `dir` a little
// at a time, from when it first can, until it is stopped (at most a few
// seconds).
pid_t start_appending(const fs::path& dir, const std::vector<std::string>& names) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherGroup) != 0 || ::setuid(kOtherUser) != 0) ::_exit(125);
    const std::string block(4096, '+');
    for (int i = 0; i < 5000; ++i) {
        const std::string path = (dir / names[i % names.size()]).string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        if (fd >= 0) {
            if (::write(fd, block.data(), block.size()) < 0) ::_exit(1);
            ::close(fd);
        }
        ::usleep(500);
    }
    ::_exit(0);
}

void stop(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Every file in the directory that holds root-only bytes is still root's
// alone.
void expect_root_only_bytes_kept(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.is_symlink()) continue;
        if (read_file(entry.path()).find(kRootOnly) == std::string::npos) continue;
        EXPECT_EQ(owner_of(entry.path()).first, 0u) << entry.path();
        EXPECT_EQ(mode_of(entry.path()) & 077, 0u) << entry.path() << ": readable by others";
    }
}

// A script of many lines whose first line the rebuild changes: it is
// rewritten whole, which takes a while.
std::string long_script() { return kBspScript + std::string(48 << 20, '#') + "\n"; }

// Root in a directory another user can write to, in the ways that user may
// prepare it: each row names what may not happen, and checks that nothing
// outside the directory changed and no root-only byte became the other
// user's to read.
TEST_F(DiskFailure, HostileDirectoryAgainstRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to be the one the other user works against";
    const fs::path secret = root_ / "root-only";
    write_file(secret, kRootOnly);
    ::chmod(secret.c_str(), 0600);
    static pid_t appender = -1;
    const auto links_to_root_files = [secret](const fs::path& d) {
        write_file(elsewhere(d), kBspScript);
        fs::create_symlink(elsewhere(d), d / "create-this-bsp");
        fs::create_symlink(secret, d / "settings.bsp");
    };
    const std::string links_refused =
        "Error, \"settings.bsp\" is a link, and other users can write to this directory; it was left as it is\r\n" +
        kLinkRefused + kNoAppScript;
    const auto others_may_write = [](const fs::path& d) { ::chmod(d.c_str(), 0777); };
    const auto planted = [secret](const fs::path& d, const std::string& name) {
        write_file(d / "create-this-bsp", kHalfRebuilt);
        ASSERT_EQ(::chown((d / "create-this-bsp").c_str(), kOtherUser, kOtherGroup), 0);
        fs::copy_file(secret, d / name);
        ::chmod((d / name).c_str(), 0600);
    };
    const auto theirs = [](const fs::path& d, const std::string& name, const std::string& text) {
        write_file(d / name, text);
        ASSERT_EQ(::chown((d / name).c_str(), kOtherUser, kOtherGroup), 0);
    };
    std::vector<Row> rows = {
        {"an access list lets another user write to root's directory: links are refused",
         [=](const fs::path& d) {
             links_to_root_files(d);
             let_user_write(d, kOtherUser);
         },
         links_refused, 2,
         [](const fs::path& d, const std::string&) { EXPECT_EQ(snapshot(d).size(), 2u); }},
        {"group write for a group whose members are not known: links are refused",
         [=](const fs::path& d) {
             links_to_root_files(d);
             ASSERT_EQ(::chown(d.c_str(), 0, kOtherGroup), 0);
             ::chmod(d.c_str(), 0775);
         },
         links_refused, 2,
         [](const fs::path& d, const std::string&) { EXPECT_EQ(snapshot(d).size(), 2u); }},
        {"a root-only file planted as the .new of another user's file: not put back",
         [=](const fs::path& d) {
             others_may_write(d);
             planted(d, "create-this-bsp.bakup.new");
         },
         leftover_refused("belongs to another user") + kNoSettings + kNoAppScript, 2,
         [](const fs::path& d, const std::string&) {
             EXPECT_EQ(read_file(d / "create-this-bsp"), kHalfRebuilt);
             EXPECT_EQ(read_file(d / "create-this-bsp.bakup.new"), kRootOnly);
         }},
        {"a root-only file planted as the backup of another user's file: --undo does not take it",
         [=](const fs::path& d) {
             others_may_write(d);
             planted(d, "create-this-bsp.bakup");
         },
         "Error, \"create-this-bsp.bakup\" belongs to another user; \"create-this-bsp\" was left as it is\r\n", 2,
         [](const fs::path& d, const std::string&) {
             EXPECT_EQ(read_file(d / "create-this-bsp"), kHalfRebuilt);
             EXPECT_EQ(read_file(d / "create-this-bsp.bakup"), kRootOnly);
         },
         [] {}, {"--undo"}},
        {"the other user's file grows while root reads it: the copy stops at its size",
         [=](const fs::path& d) {
             theirs(d, "create-this-bsp", long_script());
             appender = start_appending(d, {"create-this-bsp"});
             ::usleep(20000);  // it has begun
         },
         kNoSettings + "Error, \"create-this-bsp\" changed while it was read; it was left as it is\r\n" +
             kNoAppScript,
         2,
         [](const fs::path& d, const std::string&) {
             stop(appender);
             EXPECT_EQ(names_in(d), std::vector<std::string>{"create-this-bsp"}) << "no backup, no .tmp, no .new";
             EXPECT_EQ(read_file(d / "create-this-bsp").compare(0, kBspScript.size(), kBspScript), 0);
         }},
        {"the other user's backup grows while root rebuilds the file from it: the file is put back",
         [=](const fs::path& d) {
             theirs(d, "create-this-bsp", long_script());
             // The backup is the file owner's once it is whole: the .tmp,
             // then the .new.
             appender = start_appending(d, {"create-this-bsp.bakup.tmp", "create-this-bsp.bakup.new"});
         },
         kNoSettings + "Update create-this-bsp\r\n" +
             "Error, \"create-this-bsp\" changed while it was read; it was left as it is\r\n" + kNoAppScript,
         2,
         [](const fs::path& d, const std::string&) {
             stop(appender);
             std::vector<std::string> names = names_in(d);
             std::sort(names.begin(), names.end());
             EXPECT_EQ(names, (std::vector<std::string>{"create-this-bsp", "create-this-bsp.bakup"}));
             EXPECT_TRUE(read_file(d / "create-this-bsp") == long_script()) << "put back as it was";
         }},
        {"a sparse file: root would write every hole",
         [](const fs::path& d) {
             write_file(d / "create-this-bsp", kBspScript);
             ASSERT_EQ(::truncate((d / "create-this-bsp").c_str(), off_t{1} << 30), 0);
         },
         kNoSettings +
             "Error, \"create-this-bsp\" is sparse, and its rebuild by root would write every hole; it was left as "
             "it is\r\n" +
             kNoAppScript,
         2,
         [](const fs::path& d, const std::string&) {
             EXPECT_EQ(names_in(d), std::vector<std::string>{"create-this-bsp"});
             EXPECT_EQ(fs::file_size(d / "create-this-bsp"), std::uintmax_t{1} << 30);
         }},
        {"a device node at a file's name is never opened",
         [=](const fs::path& d) {
             others_may_write(d);
             ASSERT_EQ(::mknod((d / "create-this-bsp").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         },
         kNoSettings + "Error, could not read \"create-this-bsp\" (it is not a regular file); it was left as it is\r\n" +
             kNoAppScript,
         2,
         [](const fs::path& d, const std::string&) {
             struct stat st {};
             ASSERT_EQ(::lstat((d / "create-this-bsp").c_str(), &st), 0);
             EXPECT_TRUE(S_ISCHR(st.st_mode));
             EXPECT_EQ(names_in(d).size(), 1u);
         }},
        {"a lock another user's process holds where others may write: not called a run's",
         [=](const fs::path& d) {
             others_may_write(d);
             write_file(d / "create-this-bsp", kBspScript);
         },
         kNoSettings + "Error, another process holds a lock on \"create-this-bsp\"; it was left as it is\r\n" +
             kNoAppScript,
         2,
         [](const fs::path& d, const std::string&) {
             EXPECT_EQ(snapshot(d), (std::map<std::string, std::string>{{"create-this-bsp", kBspScript}}));
         },
         [] {
             const int fd = ::open("create-this-bsp", O_RDONLY);
             if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) ::_exit(125);
             if (::fork() == 0) {
                 for (int std_fd = 0; std_fd <= 2; ++std_fd) ::close(std_fd);
                 ::sleep(2);
                 ::_exit(0);
             }
             ::close(fd);
         }},
    };
    for (Row& row : rows) {
        const auto check = row.check;
        row.check = [check, secret](const fs::path& d, const std::string& new_root) {
            check(d, new_root);
            EXPECT_EQ(read_file(secret), kRootOnly) << "nothing outside the directory changes";
            if (fs::exists(elsewhere(d))) {
                EXPECT_EQ(read_file(elsewhere(d)), kBspScript);
            }
            expect_root_only_bytes_kept(d);
        };
    }
    const fs::path tool = root_ / "treeshift";
    fs::copy_file(TREESHIFT_BINARY, tool);
    fs::permissions(tool, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    // The other user reaches the rows' directories.
    ::chmod(root_.c_str(), 0755);
    run_rows(root_, rows, tool.string());
}

}  // namespace

namespace {

// The tool started in `dir`, not waited for; what it prints, to standard
// output and error alike, goes to `output`.
pid_t start_tool(const fs::path& dir, const fs::path& output = "/dev/null", const char* mode = nullptr) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::execl(TREESHIFT_BINARY, TREESHIFT_BINARY, mode, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// The exit status of a tool started above; -1 when a signal ended it.
int wait_for(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// How two directories' entries differ, named briefly: the files here are
// too large to print.
std::string differences(const std::map<std::string, std::string>& now,
                        const std::map<std::string, std::string>& expected) {
    std::string told;
    for (const auto& [name, data] : now) {
        const auto it = expected.find(name);
        if (it == expected.end()) told += " " + name + " should not be there;";
        else if (it->second != data) {
            told += " " + name + " differs (" + std::to_string(data.size()) + " bytes, expected " +
                    std::to_string(it->second.size()) + ");";
        }
    }
    for (const auto& [name, data] : expected) {
        if (!now.count(name)) told += " " + name + " is missing;";
    }
    return told;
}

// The names in a directory, none of them read.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    return names;
}

bool is_journal_name(const std::string& name) { return ends_with(name, ".tmp") || ends_with(name, ".new"); }

// Lines of a settings.bsp large enough that a run takes a while, and a kill
// can land in each part of its step. This test's own reading of the files
// is what a sanitized build slows down most: there they are smaller.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kLargeSettingsLines = 20000;
#else
constexpr int kLargeSettingsLines = 100000;
#endif

// The four files of an application directory.
std::map<std::string, std::string> project_files(int settings_lines) {
    std::string settings = "<?xml version=\"1.0\"?>\n<BspGeneratedLocation>C:\\old\\sw\\app</BspGeneratedLocation>\n";
    for (int i = 0; i < settings_lines; ++i) settings += "  <Setting><Name>n" + std::to_string(i) + "</Name></Setting>\n";
    settings += "<SopcDesignFile>C:\\old\\hw\\</SopcDesignFile>\n";
    return {{"settings.bsp", settings},
            {"create-this-bsp", "#!/bin/sh\nSOPC_DIR=C:/old/hw/\n"},
            {"create-this-app", "#!/bin/sh\nBSP_DIR=C:/old/sw/app\n"},
            {"Makefile", "QUARTUS_PROJECT_DIR := C:/old/hw/\nall:\n"}};
}

// Kills spread over a run, as fractions of its measured length; a few land
// after its end.
constexpr int kKillSteps = 30;
constexpr int kKillsPastTheEnd = 5;

// SIGKILL, which no run can put off, at moments spread over a run, then
// one more run in the same directory, as a user who did not notice would
// start it: every file as one clean run leaves it, every backup the
// original, no other name; with and without backups an earlier run left,
// with no argument and under --any-layout.
TEST_F(DiskFailure, KilledAnywhereThenRunAgainEndsAsOneCleanRun) {
    const auto originals = project_files(kLargeSettingsLines);
    const fs::path dir = root_ / "proj" / "sw" / "app";
    fs::create_directories(root_ / "proj" / "hw");
    const struct {
        const char* mode;
        bool earlier_backups;
    } kinds[] = {{nullptr, false}, {nullptr, true}, {"--any-layout", false}, {"--any-layout", true}};
    for (const auto& [mode, earlier_backups] : kinds) {
        const auto reset = [&] {
            remove_tree(dir);
            fs::create_directories(dir);
            for (const auto& [name, data] : originals) {
                write_file(dir / name, data);
                if (earlier_backups) write_file(dir / (name + ".bakup"), "an earlier run's backup of " + name + "\n");
            }
        };
        // The shortest of a few clean runs: one slowed by a busy machine
        // would push most kills past the end.
        auto whole = std::chrono::steady_clock::duration::max();
        for (int i = 0; i < 3; ++i) {
            reset();
            const auto began = std::chrono::steady_clock::now();
            ASSERT_EQ(wait_for(start_tool(dir, "/dev/null", mode)), 0);
            whole = std::min(whole, std::chrono::steady_clock::now() - began);
        }
        const auto clean = snapshot(dir);
        ASSERT_EQ(clean.size(), 2 * originals.size());
        for (const auto& [name, data] : originals) ASSERT_EQ(clean.at(name + ".bakup"), data) << name;

        int interrupted = 0;
        for (int k = 0; k <= kKillSteps + kKillsPastTheEnd; ++k) {
            reset();
            const pid_t pid = start_tool(dir, "/dev/null", mode);
            std::this_thread::sleep_for(whole * k / kKillSteps);
            ::kill(pid, SIGKILL);
            const bool killed = wait_for(pid) == -1;
            interrupted += killed;
            std::string left;
            for (const std::string& name : names_in(dir)) {
                if (is_journal_name(name)) left += " " + name;
            }
            const std::string when = "killed at " + std::to_string(k) + "/" + std::to_string(kKillSteps) +
                                     (killed ? "" : " (after its end)") + (earlier_backups ? ", earlier backups" : "") +
                                     (mode ? std::string(", ") + mode : std::string()) +
                                     ", leaving" + (left.empty() ? " no journal" : left);
            const ProcessResult again =
                run_process(TREESHIFT_BINARY, mode ? std::vector<std::string>{mode} : std::vector<std::string>{}, dir);
            EXPECT_EQ(again.status, 0) << when << "\n" << again.output;
            EXPECT_EQ(again.errors, "") << when;
            EXPECT_EQ(differences(snapshot(dir), clean), "") << when;
        }
        EXPECT_GT(interrupted, 0) << "no kill came while the tool ran";
    }
}

// Two directories whose files are the same files (a tree copied with
// cp -al), a run started in each at once, round after round: B in another
// tree, and B beside A in the same tree, where both runs write the same
// bytes and the second finds the file already pointing at its place.
//
// Each run locks a file before it reads it and keeps the lock until its
// backup has its name, so on a shared file the runs take turns: one finds
// it held and refuses it, or comes after the other has finished it. A
// rebuild depends on the place alone, so coming second, B makes of A's
// output what it makes of the original. What may end, for a file, is then
// only (and the same with A and B swapped):
//  - B refused it: it is A's output, A's backup the original, B has none;
//  - A came first, B after: it is B's output, A's backup the original,
//    B's backup A's output (what B found there).
// Anything else, a mix of two runs above all, is a fault. The file stays
// one file: it is rebuilt in place, through both names.
TEST_F(DiskFailure, TwoRunsOnFilesTwoDirectoriesShare) {
    using Files = std::map<std::string, std::string>;
    const Files originals = {{"settings.bsp", project_files(kLargeSettingsLines / 2).at("settings.bsp")},
                             {"create-this-bsp", "#!/bin/sh\nSOPC_DIR=C:/old/hw/\n"}};
    const auto reset = [](const fs::path& dir, const Files& files) {
        remove_tree(dir);
        fs::create_directories(dir);
        for (const auto& [name, data] : files) write_file(dir / name, data);
    };
    // What one run alone makes of `files` in `dir`.
    const auto rebuilt = [&](const fs::path& dir, const Files& files) {
        reset(dir, files);
        EXPECT_EQ(run_process(TREESHIFT_BINARY, {}, dir).status, 0);
        Files out;
        for (const auto& [name, data] : files) out[name] = read_file(dir / name);
        return out;
    };
    const auto backup_of = [](const fs::path& dir, const std::string& name) -> std::string {
        const fs::path backup = dir / (name + ".bakup");
        return fs::exists(backup) ? read_file(backup) : "<none>";
    };
    const auto busy_line = [](const std::string& name) {
        return printed("Error, another run of treeshift is working on \"" + name + "\"; it was left as it is\r\n");
    };
    // A run's output, as it must be for the files it refused.
    const auto expected_output = [&](const std::string& output) {
        std::string expected = printed(kBanner);
        for (const char* name : {"settings.bsp", "create-this-bsp"}) {
            const bool lost = output.find(busy_line(name)) != std::string::npos;
            expected += lost ? busy_line(name) : printed("Update " + std::string(name) + "\r\n");
        }
        return expected + printed(kNoAppScript);
    };

    const fs::path a = root_ / "a" / "proj" / "sw" / "app";
    for (const fs::path& b : {root_ / "b" / "proj" / "sw" / "app", root_ / "a" / "proj" / "sw" / "app2"}) {
        for (const fs::path& dir : {a, b}) fs::create_directories(dir.parent_path().parent_path() / "hw");
        const Files out_a = rebuilt(a, originals), out_b = rebuilt(b, originals);
        ASSERT_EQ(rebuilt(b, out_a), out_b);
        ASSERT_EQ(rebuilt(a, out_b), out_a);
        const auto version = [&](const std::string& name, const std::string& text) -> std::string {
            if (text == "<none>") return "none";
            if (text == originals.at(name)) return "the original";
            if (text == out_a.at(name)) return "A's output";
            if (text == out_b.at(name)) return "B's output";
            return "a mix of " + std::to_string(text.size()) + " bytes";
        };

        for (int round = 0; round < 10; ++round) {
            reset(a, originals);
            reset(b, {});
            for (const auto& [name, data] : originals) fs::create_hard_link(a / name, b / name);
            const pid_t run_a = start_tool(a, root_ / "a.out"), run_b = start_tool(b, root_ / "b.out");
            const int status_a = wait_for(run_a), status_b = wait_for(run_b);
            const std::string said_a = read_file(root_ / "a.out"), said_b = read_file(root_ / "b.out");
            const std::string r = b.string() + ", round " + std::to_string(round);
            EXPECT_EQ(said_a, expected_output(said_a)) << r;
            EXPECT_EQ(said_b, expected_output(said_b)) << r;
            EXPECT_EQ(status_a, said_a.find("Error") != std::string::npos ? 2 : 0) << r;
            EXPECT_EQ(status_b, said_b.find("Error") != std::string::npos ? 2 : 0) << r;

            for (const auto& [name, original] : originals) {
                const bool lost_a = said_a.find(busy_line(name)) != std::string::npos;
                const bool lost_b = said_b.find(busy_line(name)) != std::string::npos;
                const std::string now = read_file(a / name);
                const std::string backup_a = backup_of(a, name), backup_b = backup_of(b, name);
                const std::string &from_a = out_a.at(name), &from_b = out_b.at(name);
                bool allowed = false;
                if (lost_a && !lost_b) allowed = now == from_b && backup_b == original && backup_a == "<none>";
                if (lost_b && !lost_a) allowed = now == from_a && backup_a == original && backup_b == "<none>";
                if (!lost_a && !lost_b) {
                    allowed = (now == from_b && backup_a == original && backup_b == from_a) ||
                              (now == from_a && backup_b == original && backup_a == from_b);
                }
                EXPECT_TRUE(allowed) << r << ", " << name << (lost_a ? ", A refused it" : "")
                                     << (lost_b ? ", B refused it" : "") << ": the file is " << version(name, now)
                                     << ", A's backup " << version(name, backup_a) << ", B's backup "
                                     << version(name, backup_b);
                EXPECT_TRUE(fs::equivalent(a / name, b / name)) << r << ", " << name;
            }
            for (const fs::path& dir : {a, b}) {
                for (const std::string& name : names_in(dir)) EXPECT_FALSE(is_journal_name(name)) << r << ": " << name;
            }
        }
    }
}

struct Stamp {
    ino_t inode;
    mode_t mode;
    off_t size;
    std::pair<long, long> modified, changed;  // seconds and nanoseconds
    bool operator==(const Stamp& o) const {
        return inode == o.inode && mode == o.mode && size == o.size && modified == o.modified &&
               changed == o.changed;
    }
};

std::ostream& operator<<(std::ostream& out, const Stamp& s) {
    return out << "inode " << s.inode << ", mode " << std::oct << s.mode << std::dec << ", " << s.size
               << " bytes, modified " << s.modified.first << "." << s.modified.second << ", changed "
               << s.changed.first << "." << s.changed.second;
}

Stamp stamp_of(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return {st.st_ino, st.st_mode, st.st_size, {st.st_mtim.tv_sec, st.st_mtim.tv_nsec},
            {st.st_ctim.tv_sec, st.st_ctim.tv_nsec}};
}

// A rerun with nothing to change touches nothing: the first run's backups,
// the only copies of the originals, keep their bytes, inode, mode and
// times, and so do the files; no name comes or goes in the directory, not
// even for a moment.
TEST_F(DiskFailure, RerunWithNothingToChangeTouchesNothing) {
    const fs::path dir = root_ / "proj" / "sw" / "app";
    fs::create_directories(root_ / "proj" / "hw");
    fs::create_directories(dir);
    const std::map<std::string, mode_t> modes = {
        {"settings.bsp", 0640}, {"create-this-bsp", 0755}, {"create-this-app", 0750}, {"Makefile", 0600}};
    for (const auto& [name, data] : project_files(10)) {
        write_file(dir / name, data);
        ::chmod((dir / name).c_str(), modes.at(name));
    }
    ASSERT_EQ(run_process(TREESHIFT_BINARY, {}, dir).status, 0);

    // Times long past, so that a rewrite within the same clock tick shows.
    const struct timespec long_ago[2] = {{978307200, 0}, {978307200, 0}};
    std::vector<fs::path> names = {dir};
    for (const auto& [name, data] : snapshot(dir)) names.push_back(dir / name);
    ASSERT_EQ(names.size(), 9u);
    for (const fs::path& name : names) ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), long_ago, 0), 0);
    std::map<fs::path, Stamp> before;
    for (const fs::path& name : names) before.emplace(name, stamp_of(name));
    const auto contents = snapshot(dir);

    const ProcessResult r = run_process(TREESHIFT_BINARY, {}, dir);
    EXPECT_EQ(r.status, 0);
    std::string expected = kBanner;
    for (const char* name : {"settings.bsp", "create-this-bsp", "create-this-app", "Makefile"}) {
        expected += "Info: \"" + std::string(name) +
                    "\" already points at this place; it and its backup were left as they are\r\n";
    }
    EXPECT_EQ(r.output, printed(expected));
    EXPECT_EQ(snapshot(dir), contents);
    for (const fs::path& name : names) EXPECT_EQ(stamp_of(name), before.at(name)) << name;
    EXPECT_EQ(mode_of(dir / "create-this-bsp.bakup"), 0755u);
}

// Another user swaps names in a directory both may write to while root
// runs the tool there again and again: create-this-bsp is now a file of
// theirs, now a link to a file only root may read, and links to it stand
// at the backup's names. No write ever reaches that file, and none of its
// bytes reach a file in the directory, where the other user could read
// them: every name is opened once, never through a link, and a leftover
// of theirs is never taken.
TEST_F(DiskFailure, NamesSwappedByAnotherUserNeverCarryAWriteOrARead) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to be the one the other user works against";
    const fs::path dir = root_ / "proj" / "sw" / "bsp";
    fs::create_directories(dir);
    fs::create_directories(root_ / "proj" / "hw");
    ::chmod(dir.c_str(), 0777);
    const fs::path secret = root_ / "secret";
    const std::string secret_text = "SOPC_DIR=C:/root/only/hw/\n";
    write_file(secret, secret_text);
    ::chmod(secret.c_str(), 0600);
    const Stamp secret_before = stamp_of(secret);

    const pid_t test = ::getpid();
    const pid_t swapper = ::fork();
    if (swapper == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherGroup) != 0 || ::setuid(kOtherUser) != 0 ||
            ::chdir(dir.c_str()) != 0) {
            ::_exit(125);
        }
        const char* const backup_names[] = {"create-this-bsp.bakup", "create-this-bsp.bakup.new",
                                            "create-this-bsp.bakup.tmp"};
        // It ends with this test, should the test end before it can stop it.
        for (unsigned i = 0; ::getppid() == test; ++i) {
            const int fd = ::open("planted", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0 && ::write(fd, kBspScript.data(), kBspScript.size()) < 0) ::_exit(124);
            if (fd >= 0) ::close(fd);
            ::rename("planted", "create-this-bsp");
            // A link that cannot be made this round leaves the name free;
            // the rename then swaps nothing, and the next round tries again.
            if (::symlink(secret.c_str(), "planted") != 0) continue;
            ::rename("planted", "create-this-bsp");
            // Now and then a link at one of the backup's names, gone again
            // soon: a leftover that stayed would stop every run there.
            const char* backup_name = backup_names[i / 2 % 3];
            if (i % 2 == 0) {
                if (::symlink(secret.c_str(), "planted") == 0) ::rename("planted", backup_name);
            } else {
                ::unlink(backup_name);
            }
        }
        ::_exit(0);
    }
    for (int run = 0; run < 40; ++run) {
        const ProcessResult r = run_process(TREESHIFT_BINARY, {}, dir);
        // Looked at with the other user stopped: a name swapped while it is
        // read would be read through its link.
        ::kill(swapper, SIGSTOP);
        ::waitpid(swapper, nullptr, WUNTRACED);
        EXPECT_EQ(r.errors, "") << "run " << run;
        EXPECT_TRUE(r.status == 0 || r.status == 2) << "run " << run << "\n" << r.output;
        EXPECT_EQ(stamp_of(secret), secret_before) << "run " << run;
        for (const auto& [name, data] : snapshot(dir)) {
            EXPECT_EQ(data.find("/root/only/"), std::string::npos) << "run " << run << ": " << name;
        }
        ::kill(swapper, SIGCONT);
    }
    ::kill(swapper, SIGKILL);
    int status = 0;
    ::waitpid(swapper, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the other user's process ended before the runs did";
    EXPECT_EQ(read_file(secret), secret_text);
}

}  // namespace

namespace {

// The size of the file at `path`; -1 when there is none.
long long size_of(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// SIGTERM to a tool started in `dir` (with `arg`), once `moment` holds or
// the tool has ended; with no moment, after `delay`. Whether the signal
// ended it.
bool terminated(const fs::path& dir, const char* arg, const std::function<bool()>& moment,
                std::chrono::steady_clock::duration delay = {}) {
    const pid_t pid = start_tool(dir, "/dev/null", arg);
    int status = 0;
    if (moment) {
        while (!moment()) {
            if (::waitpid(pid, &status, WNOHANG) == pid) return false;
        }
    } else {
        std::this_thread::sleep_for(delay);
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status);
}

// SIGTERM at moments spread over a run that rebuilds a large file, and at
// the moments a step is most exposed: during the rebuild, right after it
// (the backup not yet at its name), and during the put-back of what an
// interrupted run left; then the same for --undo, and during its put-back.
// Each time the file is either not begun or done, with its backup at its
// name: never half written, never with its original only in a .new.
TEST_F(DiskFailure, TerminationLeavesEachFileDoneOrNotBegun) {
    std::string original;
    for (int i = 0; i < 400000; ++i) original += "  <Setting><Name>n" + std::to_string(i) + "</Name></Setting>\n";
    original = "<BspGeneratedLocation>C:\\o\\sw\\b</BspGeneratedLocation>\n" + original;
    using Files = std::map<std::string, std::string>;

    // How long a whole run and a whole undo take here, to spread the
    // signals over them.
    const fs::path timed = root_ / "timed" / "proj" / "sw" / "bsp";
    fs::create_directories(timed);
    write_file(timed / "settings.bsp", original);
    auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(wait_for(start_tool(timed)), 0);
    const auto whole_run = std::chrono::steady_clock::now() - began;
    const std::string rebuilt = read_file(timed / "settings.bsp");
    ASSERT_NE(rebuilt, original);
    began = std::chrono::steady_clock::now();
    ASSERT_EQ(wait_for(start_tool(timed, "/dev/null", "--undo")), 0);
    const auto whole_undo = std::chrono::steady_clock::now() - began;
    ASSERT_EQ(snapshot(timed), (Files{{"settings.bsp", original}}));

    int n = 0;
    int interrupted = 0;
    const auto one = [&](const std::string& note, const Files& before, const char* arg,
                         const std::function<bool(const fs::path&)>& moment,
                         std::chrono::steady_clock::duration delay, const std::vector<Files>& allowed) {
        const std::string name = "run" + std::to_string(++n);
        const fs::path dir = root_ / name / "proj" / "sw" / "bsp";
        fs::create_directories(dir);
        const auto here = [&](Files files) {
            for (auto& [file, data] : files) data = replace_all(data, "/timed/", "/" + name + "/");
            return files;
        };
        for (const auto& [file, data] : here(before)) write_file(dir / file, data);
        const bool ended = terminated(dir, arg, moment ? [&] { return moment(dir); } : std::function<bool()>(), delay);
        interrupted += ended;
        const Files now = snapshot(dir);
        EXPECT_TRUE(std::any_of(allowed.begin(), allowed.end(), [&](const Files& a) { return now == here(a); }))
            << note << (ended ? "" : " (after the tool's end)") << ": left" << [&] {
                   std::string names;
                   for (const auto& [file, data] : now) names += " " + file + " (" + std::to_string(data.size()) + " bytes)";
                   return names;
               }();
    };

    const Files fresh{{"settings.bsp", original}};
    const Files run_done{{"settings.bsp", rebuilt}, {"settings.bsp.bakup", original}};
    for (int k = 0; k < 12; ++k) {
        one("run, signal at " + std::to_string(k) + "/10", fresh, nullptr, nullptr, whole_run * k / 10, {fresh, run_done});
    }
    const auto journal = [](const fs::path& d) { return fs::exists(fs::symlink_status(d / "settings.bsp.bakup.new")); };
    one("run, during the rebuild", fresh, nullptr, journal, {}, {fresh, run_done});
    one("run, right after the rebuild", fresh, nullptr,
        [&](const fs::path& d) {
            return journal(d) && size_of(d / "settings.bsp") == static_cast<long long>(rebuilt.size());
        },
        {}, {fresh, run_done});
    // What a run killed in its rebuild leaves: the start of the rebuilt
    // file, the original in the .new.
    // Put back, it is the original, and its own step may not have begun.
    const Files leftover{{"settings.bsp", rebuilt.substr(0, 4096)}, {"settings.bsp.bakup.new", original}};
    one("run, during the put-back of a leftover", leftover, nullptr,
        [](const fs::path& d) { return size_of(d / "settings.bsp") > 4096; }, {}, {leftover, fresh, run_done});
    one("run, right after the put-back of a leftover", leftover, nullptr,
        [&](const fs::path& d) { return size_of(d / "settings.bsp") == static_cast<long long>(original.size()); },
        {}, {leftover, fresh, run_done});

    for (int k = 0; k < 12; ++k) {
        one("--undo, signal at " + std::to_string(k) + "/10", run_done, "--undo", nullptr, whole_undo * k / 10,
            {run_done, fresh});
    }
    one("--undo, during its put-back", run_done, "--undo", journal, {}, {run_done, fresh});
    EXPECT_GT(interrupted, 0) << "no signal came in while the tool ran";
}

}  // namespace
