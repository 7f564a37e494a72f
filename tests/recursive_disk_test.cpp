// -r on the real POSIX disk: a tree of projects with a hidden folder, a
// link to a directory outside, lone Makefiles and a file hard-linked into
// two directories; a directory the runner cannot list; another user's
// directory below root's start; and another user swapping a directory for
// a link to one outside while root walks the tree.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/descriptors_posix.h"
#include "support/project_tree.h"

namespace {

using namespace treeshift::testing;
using RecursiveDisk = ProjectTreeTest;

// The line end of every message, in one place for the tests below.
std::string line(const std::string& text) { return text + kPrintedLineEnd; }

constexpr uid_t kOtherUser = 1234;
constexpr gid_t kOtherGroup = 1234;

void become_other_user() {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherGroup) != 0 || ::setuid(kOtherUser) != 0) ::_exit(125);
}

void chown_tree(const fs::path& top, uid_t uid, gid_t gid) {
    ASSERT_EQ(::lchown(top.c_str(), uid, gid), 0);
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
    }
}

// A project tree moved from /old/fpga to `top`: its files by path.
std::map<std::string, std::string> project_files() {
    return {
        {"a/hw/sys.sopcinfo", "design\n"},
        {"a/sw/bsp/settings.bsp", "<BspGeneratedLocation>/old/fpga/a/sw/bsp</BspGeneratedLocation>\n"
                                  "<SopcDesignFile>/old/fpga/a/hw/sys.sopcinfo</SopcDesignFile>\n"},
        {"a/sw/bsp/create-this-bsp", "SOPC_DIR=/old/fpga/a/hw/\nSOPC_FILE=/old/fpga/a/hw/sys.sopcinfo\n"},
        {"a/sw/app/create-this-app", "BSP_DIR=/old/fpga/a/sw/bsp\nQUARTUS_PROJECT_DIR=/old/fpga/a/hw/\n"},
        {"a/sw/app/Makefile", "QUARTUS_PROJECT_DIR := /old/fpga/a/hw/\nall:\n"},
        {"b/software/bsp/settings.bsp", "<BspGeneratedLocation>/old/fpga/b/software/bsp</BspGeneratedLocation>\n"},
        {".git/x/settings.bsp", "<BspGeneratedLocation>/old/fpga/decoy</BspGeneratedLocation>\n"},
        {"m1/Makefile", "BSP_ROOT_DIR := /old/fpga/a/sw/bsp\n"},
        {"m2/Makefile", "all:\n\tcc x.c\n"},
        {"c/hw/c.sopcinfo", "design\n"},
        {"c/sw/h1/create-this-bsp", "SOPC_DIR=/old/fpga/c/hw/\n"},
    };
}

void make_tree(const fs::path& top, const std::map<std::string, std::string>& files) {
    for (const auto& [path, data] : files) {
        fs::create_directories((top / path).parent_path());
        write_file(top / path, data);
    }
}

// The whole tree below `top`, every file by its path.
std::map<std::string, std::string> tree_of(const fs::path& top) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        const std::string name = entry.path().lexically_relative(top).string();
        if (entry.is_symlink()) out[name] = "<link>";
        else if (entry.is_regular_file()) out[name] = read_file(entry.path());
    }
    return out;
}

// -r --any-layout on the tree, and in a twin of it each directory run
// alone: every directory ends as its run alone leaves it, the twin file is
// taken once, and nothing outside the tree or in its hidden folder changes.
TEST_F(RecursiveDisk, TreeEndsAsARunInEachDirectoryLeavesIt) {
    const fs::path top = root_ / "t1", twin = root_ / "t2", outside = root_ / "outside";
    make_tree(top, project_files());
    make_tree(twin, project_files());
    fs::create_directories(outside);
    write_file(outside / "settings.bsp", "<BspGeneratedLocation>/old/fpga/out</BspGeneratedLocation>\n");
    fs::create_directory_symlink(outside, top / "lnk");
    fs::create_directories(top / "c/sw/h2");
    fs::create_hard_link(top / "c/sw/h1/create-this-bsp", top / "c/sw/h2/create-this-bsp");
    const auto outside_before = tree_of(outside);

    const ProcessResult dry = run_in(top, {"-r", "--dry-run", "--any-layout"});
    EXPECT_EQ(dry.status, 2) << dry.output;
    const auto untouched = tree_of(top);
    EXPECT_EQ(untouched.size(), project_files().size() + 2) << "a dry run writes nothing";

    const ProcessResult r = run_in(top, {"-r", "--any-layout"});
    EXPECT_EQ(r.status, 2) << r.output;
    const std::vector<std::string> taken = {"a/sw/app", "a/sw/bsp", "b/software/bsp", "c/sw/h1", "c/sw/h2", "m1"};
    std::size_t at = 0;
    for (const std::string& dir : taken) {
        const std::size_t header = r.output.find(line("") + line("In \"" + dir + "\":"), at);
        EXPECT_NE(header, std::string::npos) << dir << "\n" << r.output;
        if (header != std::string::npos) at = header;
    }
    EXPECT_NE(r.output.find(line("Info: \"lnk\" is a link; it was not entered")), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(line("Error, \"create-this-bsp\" is also \"c/sw/h1/create-this-bsp\", which this "
                                 "run took first; it was left as it is")),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(line("") + line("Info: directories: 6; changed: 5; unchanged: 0; with errors: 1") +
                            line("Info: with errors: \"c/sw/h2\"")),
              std::string::npos)
        << r.output;
    // The dry run told the same, directory by directory, of the same tree.
    EXPECT_NE(dry.output.find("Info: directories: 6; changed: 5; unchanged: 0; with errors: 1"), std::string::npos)
        << dry.output;

    for (const std::string& dir : taken) {
        if (dir == "c/sw/h2") continue;
        const ProcessResult alone = run_in(twin / dir, {"--any-layout"});
        const std::string block = replace_all(alone.output.substr(printed(kBanner).size()), twin.string(), top.string());
        EXPECT_NE(r.output.find(block), std::string::npos) << dir << "\n" << block << "\n" << r.output;
        for (const auto& [name, data] : snapshot(twin / dir)) {
            EXPECT_EQ(read_file(top / dir / name), replace_all(data, twin.string(), top.string())) << dir << "/" << name;
        }
        EXPECT_EQ(snapshot(top / dir).size(), snapshot(twin / dir).size()) << dir;
    }
    EXPECT_EQ(snapshot(top / "c/sw/h2").size(), 1u) << "the twin's second name took no backup";
    EXPECT_EQ(read_file(top / ".git/x/settings.bsp"), project_files().at(".git/x/settings.bsp"));
    EXPECT_EQ(read_file(top / "m2/Makefile"), project_files().at("m2/Makefile"));
    EXPECT_EQ(tree_of(outside), outside_before) << "nothing outside the tree is written";

    // -r --undo puts every backup below back.
    const ProcessResult undo = run_in(top, {"-r", "--undo"});
    // The twin's second name holds no backup: --undo does not take it.
    EXPECT_EQ(undo.status, 0) << undo.output;
    EXPECT_NE(undo.output.find(line("Info: directories: 5; changed: 5; unchanged: 0; with errors: 0")), std::string::npos)
        << undo.output;
    auto after_undo = tree_of(top);
    after_undo.erase("lnk");
    after_undo.erase("c/sw/h2/create-this-bsp");
    EXPECT_EQ(after_undo, project_files());
}

// Run as another user in a tree of theirs: a directory they cannot list is
// an error, named in the summary, and the walk goes on. Run by root: a
// directory of another user below root's own start is not entered.
TEST_F(RecursiveDisk, UnlistableAndOtherUsersDirectories) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to hand the tree to another user";
    const fs::path top = root_ / "t";
    make_tree(top, {{"a/sw/bsp/create-this-bsp", "SOPC_DIR=/old/hw/\n"},
                    {"a/sw/shut/create-this-bsp", "SOPC_DIR=/old/hw/\n"},
                    {"a/sw/zz/create-this-bsp", "SOPC_DIR=/old/hw/\n"}});
    chown_tree(top, kOtherUser, kOtherGroup);
    ::chmod((top / "a/sw/shut").c_str(), 0);
    const fs::path tool = root_ / "treeshift";
    fs::copy_file(TREESHIFT_BINARY, tool);
    ::chmod(tool.c_str(), 0755);
    const ProcessResult r = run_process_with(tool.string(), {"-r"}, top, become_other_user);
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find(line("") + line("Error, could not read directory \"a/sw/shut\" (permission denied); "
                                          "nothing below it was changed")),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(line("Info: directories: 3; changed: 2; unchanged: 0; with errors: 1") +
                            line("Info: with errors: \"a/sw/shut\"")),
              std::string::npos)
        << r.output;
    EXPECT_EQ(read_file(top / "a/sw/zz/create-this-bsp"), "SOPC_DIR=" + top.string() + "/a/hw/\n");
    ::chmod((top / "a/sw/shut").c_str(), 0755);

    // Root's start, another user's directory below.
    const fs::path mine = root_ / "mine";
    make_tree(mine, {{"sw/bsp/create-this-bsp", "SOPC_DIR=/old/hw/\n"}, {"sw/theirs/create-this-bsp", "SOPC_DIR=/old/hw/\n"}});
    ASSERT_EQ(::chown((mine / "sw/theirs").c_str(), kOtherUser, kOtherGroup), 0);
    const ProcessResult root_run = run_in(mine, {"-r"});
    EXPECT_EQ(root_run.status, 0) << root_run.output;
    EXPECT_NE(root_run.output.find(line("Info: \"sw/theirs\" belongs to another user; it was not entered")),
              std::string::npos)
        << root_run.output;
    EXPECT_NE(root_run.output.find(line("Info: directories: 2; changed: 1; unchanged: 1; with errors: 0")),
              std::string::npos)
        << root_run.output;
    EXPECT_EQ(read_file(mine / "sw/theirs/create-this-bsp"), "SOPC_DIR=/old/hw/\n");
}

// Another user swaps a directory of their tree for a link to a directory
// outside and back, over and over, while root walks the tree with -r: the
// directory outside is never written, and no run ends otherwise than with
// 0 or 2.
TEST_F(RecursiveDisk, DirectorySwappedForALinkWhileTheWalkGoes) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to be the one the other user works against";
    const fs::path top = root_ / "t", outside = root_ / "outside";
    make_tree(top, {{"p/sw/app/create-this-app", "BSP_DIR=/old/p/sw/bsp\n"},
                    {"p/sw/bsp/create-this-bsp", "SOPC_DIR=/old/p/hw/\n"},
                    {"p/sw/bsp/deeper/create-this-bsp", "SOPC_DIR=/old/p/hw/\n"}});
    chown_tree(top, kOtherUser, kOtherGroup);
    make_tree(outside, {{"create-this-bsp", "SOPC_DIR=/root/only/hw/\n"}, {"deeper/create-this-bsp", "SOPC_DIR=/root/only/hw/\n"}});
    const auto outside_before = tree_of(outside);

    const pid_t test = ::getpid();
    const pid_t swapper = ::fork();
    if (swapper == 0) {
        become_other_user();
        if (::chdir((top / "p/sw").c_str()) != 0) ::_exit(125);
        // It ends with this test, should the test end before it can stop it.
        while (::getppid() == test) {
            ::rename("bsp", "held");
            if (::symlink(outside.c_str(), "planted") == 0) ::rename("planted", "bsp");
            ::unlink("bsp");
            ::rename("held", "bsp");
        }
        ::_exit(0);
    }
    for (int run = 0; run < 40; ++run) {
        const ProcessResult r = run_in(top, {"-r"});
        ::kill(swapper, SIGSTOP);
        ::waitpid(swapper, nullptr, WUNTRACED);
        EXPECT_TRUE(r.status == 0 || r.status == 2) << "run " << run << "\n" << r.output;
        EXPECT_EQ(tree_of(outside), outside_before) << "run " << run << "\n" << r.output;
        ::kill(swapper, SIGCONT);
    }
    ::kill(swapper, SIGKILL);
    int status = 0;
    ::waitpid(swapper, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the other user's process ended before the runs did";
    EXPECT_EQ(tree_of(outside), outside_before);
}

// Descriptors the walk of sw/NAME holds (start, sw, NAME), the three
// standard ones, the directory's own, and a file with its backup.
constexpr rlim_t kDescriptorsForOneDirectory = 9;

// As many descriptors as one directory needs take the walk through a dozen:
// each run gives back what it held, the directory's own included. Too few
// to open a directory: it is an error of its own, and nothing below it is
// touched.
TEST_F(RecursiveDisk, DescriptorsGivenBackBetweenDirectories) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitized tool checks its virtual calls with descriptors of its own";
#endif
    const fs::path top = root_ / "t";
    std::map<std::string, std::string> files;
    for (int i = 10; i < 22; ++i) files["sw/b" + std::to_string(i) + "/create-this-bsp"] = "SOPC_DIR=/old/hw/\n";
    make_tree(top, files);
    ProcessResult r = run_process_with(TREESHIFT_BINARY, {"-r"}, top, [] { limit_descriptors(kDescriptorsForOneDirectory); });
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(line("Info: directories: 12; changed: 12; unchanged: 0; with errors: 0")), std::string::npos)
        << r.output;

    make_tree(top, files);  // the originals again
    r = run_process_with(TREESHIFT_BINARY, {"-r"}, top, [] { limit_descriptors(5); });
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_EQ(r.output, printed(kBanner) + line("") +
                            line("Error, could not read directory \"sw\" (too many open files); nothing below it was changed") +
                            line("") + line("Info: directories: 1; changed: 0; unchanged: 0; with errors: 1") +
                            line("Info: with errors: \"sw\""));
    for (const auto& [path, data] : files) EXPECT_EQ(read_file(top / path), data) << path;
}

}  // namespace
