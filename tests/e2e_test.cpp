// The built binary, run in project trees on the real disk: its output byte
// for byte, its exit status, and every file it leaves in the directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>

#include "support/process.h"

namespace fs = std::filesystem;

namespace {

using treeshift::testing::ProcessResult;
using treeshift::testing::run_process;

const std::string kBanner =
    "\r\ntreeshift v20140503\r\nCopyright (c) 2014 the treeshift authors\r\n"
    "https://treeshift.example.org/\r\n\r\n";
const std::string kNoSettings = "Info: could not found \"settings.bsp\"\r\n";
const std::string kNoBspScript = "Info: could not found \"create-this-bsp\"\r\n";
const std::string kNoAppScript = "Info: could not found \"create-this-app\"\r\n";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

// Every regular file of a directory with its bytes; a directory or other
// entry as "<dir>" or "<link>".
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink()) files[name] = "<link>";
        else if (entry.is_directory()) files[name] = "<dir>";
        else files[name] = read_file(entry.path());
    }
    return files;
}

std::string crlf(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The directory as the tool sees it on this platform: "\" separators.
std::string windows_form(const fs::path& path) {
    return replace_all(path.string(), "/", "\\");
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        root_ = fs::temp_directory_path() / ("treeshift-e2e-" + std::to_string(seed()));
        fs::create_directories(root_);
        root_ = fs::canonical(root_);  // the tool sees the real path
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    ProcessResult run_in(const fs::path& dir, const std::vector<std::string>& args = {}) {
        ProcessResult r = run_process(TREESHIFT_BINARY, args, dir.string());
        EXPECT_EQ(r.errors, "") << "nothing goes to standard error";
        return r;
    }

    // A project directory below root/proj/sw/ holding the given files.
    fs::path project_dir(const std::map<std::string, std::string>& files,
                         const std::string& name = "bsp") {
        const fs::path dir = root_ / "proj" / "sw" / name;
        fs::create_directories(dir);
        for (const auto& [file, data] : files) write_file(dir / file, data);
        return dir;
    }

    fs::path root_;
};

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
            EXPECT_EQ(bsp_after.at(std::string(file) + ".bakup"), crlf(old_text)) << file;
            const std::string expected =
                std::string(file) == "settings.bsp"
                    ? replace_all(old_text, s.old_settings_root, new_settings_root)
                    : replace_all(old_text, s.old_script_root, new_script_root);
            EXPECT_EQ(bsp_after.at(file), crlf(expected)) << s.sample << " " << file;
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
            EXPECT_EQ(app_after.at(std::string(file) + ".bakup"), crlf(old_text));
            EXPECT_EQ(app_after.at(file), crlf(replace_all(old_text, s.old_script_root, new_script_root)))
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

// The directory limit on the real current directory: 259 bytes in Windows
// form are taken, 260 are not, and then nothing is touched.
TEST_F(EndToEnd, DirectoryLengthLimit) {
    for (const std::size_t length : {std::size_t{259}, std::size_t{260}}) {
        const fs::path sw = root_ / ("len" + std::to_string(length)) / "sw";
        const std::size_t used = windows_form(sw).size() + 1;
        ASSERT_LT(used + 20, length) << "temporary directory too deep for this test";
        // Components of at most 200 bytes, the last one filling up.
        fs::path dir = sw;
        std::size_t left = length - used;
        while (left > 0) {
            const std::size_t part = left > 201 ? 200 : left;
            dir /= std::string(part, 'd');
            left -= part == left ? part : part + 1;
        }
        ASSERT_EQ(windows_form(dir).size(), length);
        fs::create_directories(dir);
        write_file(dir / "create-this-bsp", "SOPC_DIR=C:/o/hw/\n");
        const ProcessResult r = run_in(dir);
        if (length == 259) {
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
