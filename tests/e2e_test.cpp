// The built binary, run in project trees on the real disk: its output byte
// for byte, its exit status, and every file it leaves in the directory.
#include "support/project_tree.h"

namespace {

using namespace treeshift::testing;
using EndToEnd = ProjectTreeTest;

// The samples, moved: every recorded path now names the new place, every
// other line is as it was but for its CR LF line end.
TEST_F(EndToEnd, SampleProjectsMoved) {
    const struct {
        const char* sample;
        std::string old_settings_root;  // as settings.bsp records it
        std::string old_script_root;    // as the scripts record it
    } samples[] = {
        {"generated-on-windows", "C:\\work\\old_site\\blinky\\", "C:/work/old_site/blinky/"},
        {"generated-on-linux", "/home/olduser/fpga/blinky/", "/home/olduser/fpga/blinky/"},
    };
    for (const auto& s : samples) {
        const fs::path moved = root_ / s.sample / "new_site" / "blinky";
        fs::create_directories(moved.parent_path());
        fs::copy(fs::path(TREESHIFT_EXAMPLES) / s.sample / "blinky", moved,
                 fs::copy_options::recursive);
        const std::string new_root = windows_form(moved) + "\\";
        const std::string new_settings_root =
            s.old_settings_root[0] == '/' ? replace_all(new_root, "\\", "/") : new_root;
        const std::string new_script_root = replace_all(new_root, "\\", "/");

        const fs::path bsp = moved / "sw" / "blinky_bsp";
        const auto bsp_before = snapshot(bsp);
        ProcessResult r = run_in(bsp);
        EXPECT_EQ(r.status, 0) << s.sample;
        EXPECT_EQ(r.output, kBanner + "Update settings.bsp\r\nUpdate create-this-bsp\r\n" + kNoAppScript);
        const auto bsp_after = snapshot(bsp);
        EXPECT_EQ(bsp_after.size(), 4u);
        for (const char* file : {"settings.bsp", "create-this-bsp"}) {
            const std::string& old_text = bsp_before.at(file);
            EXPECT_EQ(bsp_after.at(std::string(file) + ".bakup"), as_written(old_text)) << file;
            const std::string expected =
                std::string(file) == "settings.bsp"
                    ? replace_all(old_text, s.old_settings_root, new_settings_root)
                    : replace_all(old_text, s.old_script_root, new_script_root);
            EXPECT_EQ(bsp_after.at(file), as_written(expected)) << s.sample << " " << file;
        }

        const fs::path app = moved / "sw" / "blinky_app";
        const auto app_before = snapshot(app);
        r = run_in(app);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, kBanner + kNoSettings + kNoBspScript +
                                "Update create-this-app\r\nUpdate application Makefile\r\n");
        const auto app_after = snapshot(app);
        for (const char* file : {"create-this-app", "Makefile"}) {
            const std::string& old_text = app_before.at(file);
            EXPECT_EQ(app_after.at(std::string(file) + ".bakup"), as_written(old_text));
            EXPECT_EQ(app_after.at(file), as_written(replace_all(old_text, s.old_script_root, new_script_root)))
                << s.sample << " " << file;
        }
    }
}

TEST_F(EndToEnd, ArgumentsAndInputChangeNothing) {
    const std::map<std::string, std::string> files = {
        {"create-this-app", "BSP_DIR=C:/o/sw/b\n"}, {"Makefile", "all:\r\n"}};
    const fs::path plain = project_dir(files, "plain");
    const fs::path with_args = project_dir(files, "with_args");
    const ProcessResult a = run_in(plain);
    const ProcessResult b = run_in(with_args, {"--help", "-v", "settings.bsp", "C:\\other\\sw\\x"});
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(b.status, a.status);
    EXPECT_EQ(b.output, a.output);
    EXPECT_EQ(snapshot(with_args), snapshot(plain));
}

TEST_F(EndToEnd, SecondRunBacksUpWhatTheFirstLeft) {
    const fs::path dir = project_dir({{"create-this-bsp", "SOPC_DIR=C:/o/hw/\nSOPC_FILE=C:/o/hw/s.sopcinfo"}});
    run_in(dir);
    const auto first = snapshot(dir);
    const ProcessResult r = run_in(dir);
    EXPECT_EQ(r.status, 0);
    const auto second = snapshot(dir);
    EXPECT_EQ(second.at("create-this-bsp.bakup"), first.at("create-this-bsp"));
    EXPECT_EQ(second.at("create-this-bsp"), first.at("create-this-bsp"));
}

// Bytes a C runtime's text mode would change or stop at: CR LF (must not
// become CR CR LF), a lone CR, Ctrl-Z and NUL, on every platform's disk.
TEST_F(EndToEnd, LineEndsControlZAndNulSurvive) {
    using namespace std::string_literals;
    const std::string original = "#!/bin/sh\r\nA=1\x1a" "B\rC\nD\0E\r\nSOPC_DIR=x\r\nlast\r"s;
    const fs::path dir = project_dir({{"create-this-bsp", original}});
    const ProcessResult r = run_in(dir);
    EXPECT_EQ(r.status, 0);
    const std::string hw = replace_all(windows_form(root_ / "proj"), "\\", "/") + "/hw/";
    EXPECT_EQ(read_file(dir / "create-this-bsp.bakup"),
              "#!/bin/sh\r\nA=1\x1a" "B\rC\r\nD\0E\r\nSOPC_DIR=x\r\nlast\r"s);
    EXPECT_EQ(read_file(dir / "create-this-bsp"),
              "#!/bin/sh\r\nA=1\x1a" "B\rC\r\nD\0E\r\nSOPC_DIR="s + hw + "\r\nlast\r");
}

// The directory limit on the real current directory: 259 bytes in Windows
// form are taken, 260 are not, and then nothing is touched.
// Where no process starts in so long a directory, the longest one that
// can be entered (258 bytes) is run, and the query's limit is tested in
// process.
TEST_F(EndToEnd, DirectoryLengthLimit) {
    const std::vector<std::size_t> lengths = can_start_processes_in_long_directories()
                                                 ? std::vector<std::size_t>{259, 260}
                                                 : std::vector<std::size_t>{258};
    for (const std::size_t length : lengths) {
        const fs::path sw = root_ / ("len" + std::to_string(length)) / "sw";
        const std::size_t used = windows_form(sw).size() + 1;
        ASSERT_LT(used + 20, length) << "temporary directory too deep for this test";
        const fs::path dir = path_of_length(sw, length);
        ASSERT_EQ(windows_form(dir).size(), length);
        fs::create_directories(dir);
        write_file(dir / "create-this-bsp", "SOPC_DIR=C:/o/hw/\n");
        const ProcessResult r = run_in(dir);
        if (length <= 259) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.output, kBanner + kNoSettings + "Update create-this-bsp\r\n" + kNoAppScript);
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.output, kBanner + "Error, directory buffer to small!\r\n");
            EXPECT_EQ(snapshot(dir).size(), 1u);
        }
    }
}

TEST_F(EndToEnd, WrongProjectStructureTouchesNothing) {
    const fs::path dir = root_ / "proj" / "software" / "app";
    fs::create_directories(dir);
    write_file(dir / "create-this-app", "BSP_DIR=C:/o/sw/b\n");
    write_file(dir / "Makefile", "all:\n");
    const auto before = snapshot(dir);
    const ProcessResult r = run_in(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, kBanner + "Error, wrong project structure!\r\n");
    EXPECT_EQ(snapshot(dir), before);
}

}  // namespace
