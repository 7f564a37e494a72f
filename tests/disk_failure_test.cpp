// Failures of a real POSIX disk, each a row: what the directory holds, what
// the tool must print and return, and every byte it must leave on disk.
// The cases work as root too, where permission bits do not count.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "support/project_tree.h"

namespace {

using namespace treeshift::testing;
using DiskFailure = ProjectTreeTest;

const std::string kSettings =
    "<?xml version=\"1.0\"?>\r\n"
    "<BspGeneratedLocation>C:\\old\\sw\\bsp</BspGeneratedLocation>\r\n";
const std::string kBspScript = "SOPC_DIR=C:/old/hw/\r\n";

struct Row {
    const char* note;
    std::function<void(const fs::path& dir)> setup;
    std::string output;  // after the banner
    int status;
    std::function<void(const fs::path& dir, const std::string& new_root)> check;
    std::function<void()> in_child = [] {};  // in the tool's process, before it starts
};

std::string big_settings() {
    std::string text;
    for (int i = 0; i < 60000; ++i) text += "  <Setting><Name>n" + std::to_string(i) + "</Name></Setting>\n";
    return text + "<BspGeneratedLocation>C:\\old\\sw\\bsp</BspGeneratedLocation>\n" + text;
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
    };
    int n = 0;
    for (const Row& row : rows) {
        const fs::path dir = root_ / std::to_string(++n) / "proj" / "sw" / "bsp";
        fs::create_directories(dir);
        fs::create_directories(dir.parent_path().parent_path() / "hw");
        row.setup(dir);
        const ProcessResult r = run_process_with(TREESHIFT_BINARY, {}, dir.string(), row.in_child);
        EXPECT_EQ(r.errors, "") << row.note;
        EXPECT_EQ(r.output, row.output.empty() ? "" : kBanner + row.output) << row.note;
        EXPECT_EQ(r.status, row.status) << row.note;
        row.check(dir, windows_form(dir.parent_path().parent_path()) + "\\");
    }
}

}  // namespace

namespace {

// SIGTERM at moments spread over a run that rebuilds a large file: the file
// is always either as it was or wholly rebuilt, never half written.
TEST_F(DiskFailure, TerminationNeverLeavesAHalfWrittenFile) {
    std::string original;
    for (int i = 0; i < 400000; ++i) original += "  <Setting><Name>n" + std::to_string(i) + "</Name></Setting>\n";
    original = "<BspGeneratedLocation>C:\\o\\sw\\b</BspGeneratedLocation>\n" + original;

    const auto start_in = [](const fs::path& dir) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            if (::chdir(dir.c_str()) != 0) ::_exit(126);
            ::execl(TREESHIFT_BINARY, TREESHIFT_BINARY, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    };
    // How long a whole run takes here, to spread the signals over it.
    const fs::path timed = root_ / "timed" / "proj" / "sw" / "bsp";
    fs::create_directories(timed);
    write_file(timed / "settings.bsp", original);
    const auto began = std::chrono::steady_clock::now();
    int status = 0;
    ::waitpid(start_in(timed), &status, 0);
    const auto whole = std::chrono::steady_clock::now() - began;
    const std::string rebuilt = read_file(timed / "settings.bsp");
    ASSERT_NE(rebuilt, original);

    int interrupted = 0;
    for (int k = 0; k < 12; ++k) {
        const fs::path dir = root_ / ("run" + std::to_string(k)) / "proj" / "sw" / "bsp";
        fs::create_directories(dir);
        write_file(dir / "settings.bsp", original);
        const std::string expected = replace_all(rebuilt, "/timed/", "/run" + std::to_string(k) + "/");
        const pid_t pid = start_in(dir);
        std::this_thread::sleep_for(whole * k / 10);
        ::kill(pid, SIGTERM);
        ::waitpid(pid, &status, 0);
        if (WIFSIGNALED(status)) ++interrupted;
        const std::string now = read_file(dir / "settings.bsp");
        EXPECT_TRUE(now == original || now == expected)
            << "signal at " << k << "/10 of a run: " << now.size() << " bytes of " << original.size()
            << " or " << expected.size();
    }
    EXPECT_GT(interrupted, 0) << "no signal came in while the tool ran";
}

}  // namespace
