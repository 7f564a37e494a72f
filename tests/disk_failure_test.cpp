// Failures of a real POSIX disk, each a row: what the directory holds, what
// the tool must print and return, and every byte it must leave on disk.
// The cases work as root too, where permission bits do not count.
#include <sys/stat.h>

#include <functional>

#include "support/project_tree.h"

namespace {

using namespace treeshift::testing;
using DiskFailure = ProjectTreeTest;

const std::string kSettings =
    "<?xml version=\"1.0\"?>\r\n"
    "<BspGeneratedLocation>C:\\old\\sw\\b</BspGeneratedLocation>\r\n";
const std::string kBspScript = "SOPC_DIR=C:/old/hw/\r\n";

struct Row {
    const char* note;
    std::function<void(const fs::path& dir)> setup;
    std::string output;  // after the banner
    int status;
    std::function<void(const fs::path& dir, const std::string& new_root)> check;
};

std::string big_settings() {
    std::string text;
    for (int i = 0; i < 60000; ++i) text += "  <Setting><Name>n" + std::to_string(i) + "</Name></Setting>\n";
    return text + "<BspGeneratedLocation>C:\\old\\sw\\b</BspGeneratedLocation>\n" + text;
}

TEST_F(DiskFailure, Table) {
    const std::vector<Row> rows = {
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
        {"settings.bsp is a directory: not found",
         [](const fs::path& d) { fs::create_directory(d / "settings.bsp"); },
         kNoSettings + kNoBspScript + kNoAppScript, 0,
         [](const fs::path& d, const std::string&) { EXPECT_EQ(snapshot(d).size(), 1u); }},
        {"create-this-bsp is a named pipe: not found, and no hang",
         [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "create-this-bsp").c_str(), 0644), 0); },
         kNoSettings + kNoBspScript + kNoAppScript, 0,
         [](const fs::path& d, const std::string&) { EXPECT_EQ(snapshot(d).size(), 1u); }},
        {"Makefile missing, a stale backup beside it",
         [](const fs::path& d) {
             write_file(d / "create-this-app", "BSP_DIR=C:/old/sw/b\n");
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
        row.setup(dir);
        const ProcessResult r = run_in(dir);
        EXPECT_EQ(r.output, kBanner + row.output) << row.note;
        EXPECT_EQ(r.status, row.status) << row.note;
        row.check(dir, windows_form(dir.parent_path().parent_path()) + "\\");
    }
}

}  // namespace
