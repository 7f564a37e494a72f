// The built binary, run in project trees on the real disk: its output byte
// for byte, its exit status, and every file it leaves in the directory.
#include <set>

#include "support/project_tree.h"
#include "update/file_system.h"

namespace {

using namespace treeshift::testing;
using EndToEnd = ProjectTreeTest;

struct Sample {
    const char* name;
    std::string old_settings_root;  // as settings.bsp records it
    std::string old_script_root;    // as the scripts record it
};

const Sample kSamples[] = {
    {"generated-on-windows", "C:\\work\\old_site\\blinky\\", "C:/work/old_site/blinky/"},
    {"generated-on-linux", "/home/olduser/fpga/blinky/", "/home/olduser/fpga/blinky/"},
};

// A copy of a sample project at root/NAME/new_site/blinky.
fs::path move_sample(const fs::path& root, const Sample& s) {
    const fs::path moved = root / s.name / "new_site" / "blinky";
    fs::create_directories(moved.parent_path());
    fs::copy(fs::path(TREESHIFT_EXAMPLES) / s.name / "blinky", moved, fs::copy_options::recursive);
    return moved;
}

// The samples, moved: every recorded path now names the new place, every
// other byte is as it was (on Windows, with CR LF line ends).
TEST_F(EndToEnd, SampleProjectsMoved) {
    for (const Sample& s : kSamples) {
        const fs::path moved = move_sample(root_, s);
        const std::string new_root = windows_form(moved) + "\\";
        const std::string new_script_root = replace_all(new_root, "\\", "/");
        // Windows keeps a value's backslashes; elsewhere only "/" names a path.
        const std::string new_settings_root =
            kWindowsBuild && s.old_settings_root[0] != '/' ? new_root : new_script_root;

        const fs::path bsp = moved / "sw" / "blinky_bsp";
        const auto bsp_before = snapshot(bsp);
        ProcessResult r = run_in(bsp);
        EXPECT_EQ(r.status, 0) << s.name;
        EXPECT_EQ(r.output, kBanner + "Update settings.bsp\r\nUpdate create-this-bsp\r\n" + kNoAppScript);
        const auto bsp_after = snapshot(bsp);
        EXPECT_EQ(bsp_after.size(), 4u);
        for (const char* file : {"settings.bsp", "create-this-bsp"}) {
            const std::string& old_text = bsp_before.at(file);
            EXPECT_EQ(bsp_after.at(std::string(file) + ".bakup"), native_copy(old_text)) << file;
            // settings.bsp: the directory and the last separator before the
            // value's last component are the tool's, the rest the file's.
            const auto settings_value = [&](const std::string& root, const char* dir) {
                return root + dir + root.back();
            };
            std::string expected = replace_all(old_text, s.old_script_root, new_script_root);
            if (std::string(file) == "settings.bsp") {
                expected = old_text;
                for (const char* dir : {"sw", "hw"}) {
                    expected = replace_all(expected, settings_value(s.old_settings_root, dir),
                                           settings_value(new_settings_root, dir));
                }
            }
            EXPECT_EQ(bsp_after.at(file), native_copy(expected)) << s.name << " " << file;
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
            EXPECT_EQ(app_after.at(std::string(file) + ".bakup"), native_copy(old_text));
            EXPECT_EQ(app_after.at(file), native_copy(replace_all(old_text, s.old_script_root, new_script_root)))
                << s.name << " " << file;
        }
    }
}

#if !TREESHIFT_TEST_WINDOWS
// On POSIX the moved project works afterwards: the scripts still parse and
// keep their "#!" line, each line keeps its own end, and the backups are
// the originals, byte for byte and mode for mode.
TEST_F(EndToEnd, MovedProjectStillWorksOnPosix) {
    const auto lines_of = [](const std::string& text) {
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t lf = text.find('\n', at);
            const std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
            lines.push_back(text.substr(at, end - at));
            at = end;
        }
        return lines;
    };
    const auto ends_in_crlf = [](const std::string& line) {
        return line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0;
    };
    for (const Sample& s : kSamples) {
        const fs::path moved = move_sample(root_, s);
        const bool crlf_sample = std::string(s.name) == "generated-on-windows";
        for (const char* dir : {"blinky_bsp", "blinky_app"}) {
            const fs::path d = moved / "sw" / dir;
            const auto before = snapshot(d);
            std::map<std::string, fs::perms> modes;
            for (const auto& [name, data] : before) modes[name] = fs::status(d / name).permissions();
            ASSERT_EQ(run_in(d).status, 0) << s.name << " " << dir;
            for (const auto& [name, original] : before) {
                const std::string where = std::string(s.name) + " " + dir + "/" + name;
                const std::string now = read_file(d / name);
                EXPECT_EQ(read_file(d / (name + ".bakup")), original) << where;
                EXPECT_EQ(fs::status(d / (name + ".bakup")).permissions(), modes[name]) << where;
                const auto old_lines = lines_of(original), new_lines = lines_of(now);
                ASSERT_EQ(new_lines.size(), old_lines.size()) << where;
                for (std::size_t i = 0; i < old_lines.size(); ++i) {
                    EXPECT_EQ(ends_in_crlf(new_lines[i]), ends_in_crlf(old_lines[i])) << where << " line " << i + 1;
                }
                if (!crlf_sample) {
                    EXPECT_EQ(now.find('\r'), std::string::npos) << where;
                }
                if (name.rfind("create-this-", 0) == 0) {
                    EXPECT_EQ(new_lines[0], old_lines[0]) << where;
                    // The LF sample's scripts parse; the CR LF sample's are
                    // for a Windows shell, and parse here exactly as before.
                    const auto parses = [&](const std::string& script) {
                        return run_process("/bin/bash", {"-n", script}, d.string()).status;
                    };
                    EXPECT_EQ(parses(name), crlf_sample ? parses(name + ".bakup") : 0) << where;
                }
            }
            if (before.count("settings.bsp")) {
                EXPECT_EQ(read_file(d / "settings.bsp").find('\\'), std::string::npos) << "no backslash paths";
            }
        }
    }
}

// A file of mixed line ends: each line keeps its own, rewritten ones too;
// an LF added to a last line that had none is a plain one.
TEST_F(EndToEnd, MixedLineEndsKeptLineByLineOnPosix) {
    const std::string original = "#!/bin/sh\nSOPC_DIR=C:/o/hw/\r\nA=1\r\nSOPC_FILE=C:/o/hw/s.sopcinfo\nB\rC\r\nSOPC_DIR=x";
    const fs::path dir = project_dir({{"create-this-bsp", original}});
    ASSERT_EQ(run_in(dir).status, 0);
    const std::string hw = windows_form(root_ / "proj") + "\\hw\\";
    const std::string fw = replace_all(hw, "\\", "/");
    EXPECT_EQ(read_file(dir / "create-this-bsp"),
              "#!/bin/sh\nSOPC_DIR=" + fw + "\r\nA=1\r\nSOPC_FILE=" + fw + "s.sopcinfo\nB\rC\r\nSOPC_DIR=" + fw + "\n");
    EXPECT_EQ(read_file(dir / "create-this-bsp.bakup"), original);
}
#endif

// Bytes of a file that would drive the terminal (retitle the window, move
// the cursor up and erase the "Error, " line above) reach it only as \xHH:
// in the missing-path and "would become" lines, and in a refused argument.
TEST_F(EndToEnd, ControlBytesReachTheTerminalOnlyEscaped) {
    constexpr bool kPosix = TREESHIFT_TEST_WINDOWS == 0;
    const std::string controls = "\x1b]0;title\x07\x1b[1A\x1b[2K\r\x7f\xc2\x9b";
    const fs::path dir = project_dir({{"create-this-app", "BSP_DIR=/x/sw/b" + controls + "\n"}});
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--dry-run"}, {}, {"--undo"}, {"-" + controls}}) {
        const ProcessResult r = run_in(dir, args);
        // A Windows console in its code page shows the 8-bit controls as
        // characters: they are escaped on POSIX alone.
        if (args.size() == 1 && args[0][1] == '\x1b') {
            EXPECT_NE(r.output.find(kPosix ? "\\x0D\\x7F\\xC2\\x9B" : "\\x0D\\x7F\xc2\x9b"), std::string::npos)
                << r.output;
        }
        std::string output = replace_all(r.output, "\r\n", "\n");
        const bool no_control =
            std::none_of(output.begin(), output.end(), [](char c) {
                const auto b = static_cast<unsigned char>(c);
                return (b < 0x20 && b != '\n' && b != '\t') || b == 0x7f;
            });
        EXPECT_TRUE(no_control) << r.output;
        if (kPosix) {
            EXPECT_EQ(output.find("\xc2\x9b"), std::string::npos) << "a C1 control in UTF-8";
        }
        if (args.size() == 1 && args[0] == "--undo") continue;  // quotes no line
        // A rewritten value ends at a lone CR; a quoted argument keeps all.
        EXPECT_NE(output.find("\\x1B]0;title\\x07\\x1B[1A\\x1B[2K"), std::string::npos) << r.output;
    }
}

// An argument the tool does not know starts nothing: the user asked for
// something else. No file is opened, no backup written, no lock taken.
TEST_F(EndToEnd, UnknownArgumentsTouchNothing) {
    const fs::path dir = project_dir({{"create-this-app", "BSP_DIR=C:/o/sw/b\n"}, {"Makefile", "all:\r\n"}});
    const auto before = snapshot(dir);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-v"}, {"--dry-run", "settings.bsp"}, {"-n"}, {"--undo", "--any-layout"}}) {
        const ProcessResult r = run_in(dir, args);
        EXPECT_EQ(r.status, 1) << args.back();
        EXPECT_EQ(r.output.rfind(kBanner + "Error, ", 0), 0u) << r.output;
        EXPECT_EQ(r.output.find("\r\n", kBanner.size()) + 2, r.output.size()) << "one line: " << r.output;
        EXPECT_EQ(snapshot(dir), before) << args.back();
    }
}

// A request for help, wherever it stands among the arguments, prints the
// usage and opens no file: not even for reading.
TEST_F(EndToEnd, HelpTouchesNothing) {
    const std::vector<std::vector<std::string>> requests = {
        {"--help"}, {"-h"}, {"--version"}, {"/?"}, {"x", "-h"}, {"--help", "--bogus"}};
    for (const auto& args : requests) {
        const fs::path dir = project_dir({{"settings.bsp", "<BspGeneratedLocation>C:\\o\\sw\\b</BspGeneratedLocation>\n"},
                                          {"create-this-bsp", "SOPC_DIR=C:/o/hw/\n"},
                                          {"create-this-bsp.bakup", "the first run's backup\n"}},
                                         "help" + std::to_string(&args - requests.data()));
        const auto before = snapshot(dir);
        const auto accessed = fs::last_write_time(dir);
        const ProcessResult r = run_in(dir, args);
        EXPECT_EQ(r.status, 0) << args.back();
        EXPECT_EQ(r.output.rfind(kBanner + "Usage: treeshift ", 0), 0u) << args.back() << r.output;
        EXPECT_NE(r.output.find("--undo"), std::string::npos);
        EXPECT_EQ(snapshot(dir), before) << args.back();
        EXPECT_EQ(fs::last_write_time(dir), accessed);
    }
}

// The second run changes nothing: the first run's backup, the only copy of
// the original, stays.
TEST_F(EndToEnd, SecondRunKeepsTheOriginalInTheBackup) {
    const std::string original = "SOPC_DIR=C:/o/hw/\nSOPC_FILE=C:/o/hw/s.sopcinfo";
    const fs::path dir = project_dir({{"create-this-bsp", original}});
    run_in(dir);
    const auto first = snapshot(dir);
    const ProcessResult r = run_in(dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("Info: \"create-this-bsp\" already points at this place; it and its "
                            "backup were left as they are\r\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(snapshot(dir), first);
    EXPECT_EQ(first.at("create-this-bsp.bakup"), native_copy(original));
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
    EXPECT_EQ(read_file(dir / "create-this-bsp.bakup"), native_copy(original));
    EXPECT_EQ(read_file(dir / "create-this-bsp"),
              native_copy("#!/bin/sh\r\nA=1\x1a" "B\rC\nD\0E\r\nSOPC_DIR="s + hw + "\r\nlast\r"));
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
        fs::create_directories(sw.parent_path() / "hw");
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

// A directory another run holds, through the platform's own lock (taken
// here by this process, for as long as `disk` lives): the run touches
// nothing.
TEST_F(EndToEnd, DirectoryHeldByAnotherRunTouchesNothing) {
    const fs::path dir = project_dir({{"create-this-bsp", "SOPC_DIR=C:/o/hw/\n"},
                                      {"create-this-bsp.bakup", "the last run's backup\n"}});
    const fs::path here = fs::current_path();
    fs::current_path(dir);
    treeshift::Disk disk;
    const treeshift::IoErr held = disk.open_directory(true);
    fs::current_path(here);
    ASSERT_EQ(held, treeshift::IoErr::none);
    const auto before = snapshot(dir);
    const ProcessResult r = run_in(dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, kBanner + "Error, another run of treeshift is working in this directory; "
                                  "no file was touched\r\n");
    EXPECT_EQ(snapshot(dir), before);
}

TEST_F(EndToEnd, WrongProjectStructureTouchesNothing) {
    const fs::path dir = root_ / "proj" / "software" / "app";
    fs::create_directories(dir);
    write_file(dir / "create-this-app", "BSP_DIR=C:/o/sw/b\n");
    write_file(dir / "Makefile", "all:\n");
    const auto before = snapshot(dir);
    const ProcessResult r = run_in(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, kBanner + "Error, wrong project structure!\r\nInfo: for a project laid out otherwise, run \"treeshift --any-layout\" here\r\n");
    EXPECT_EQ(snapshot(dir), before);
}

// What a dry run must leave as it found it, beyond the bytes: each entry's
// mode and modification time, and the directory's own.
std::map<std::string, std::pair<fs::perms, fs::file_time_type>> entry_facts(const fs::path& dir) {
    std::map<std::string, std::pair<fs::perms, fs::file_time_type>> facts;
    facts["."] = {fs::status(dir).permissions(), fs::last_write_time(dir)};
    for (const auto& entry : fs::directory_iterator(dir)) {
        facts[entry.path().filename().string()] = {entry.status().permissions(), fs::last_write_time(entry.path())};
    }
    return facts;
}

// What --dry-run shows is what the run then does: in the moved sample, the
// "would become" lines of its two directories are exactly the lines the
// run changes, seven in all, with no argument and with --any-layout. Until
// the run, every file's bytes, mode and modification time and the
// directory's names are as they were.
TEST_F(EndToEnd, DryRunShowsTheLinesTheRunThenChanges) {
    const Sample& linux_sample = kSamples[1];
    for (const std::vector<std::string>& mode : {std::vector<std::string>{}, {"--any-layout"}}) {
        const std::string mode_name = mode.empty() ? "no argument" : mode[0];
        const fs::path moved = move_sample(root_ / (mode.empty() ? "plain" : "any"), linux_sample);
        std::set<std::string> shown, changed;  // "DIR/FILE line N: TEXT"
        for (const char* dir : {"blinky_bsp", "blinky_app"}) {
            const fs::path d = moved / "sw" / dir;
            const auto before = snapshot(d);
            const auto facts = entry_facts(d);
            std::vector<std::string> args = mode;
            args.push_back("--dry-run");
            const ProcessResult dry = run_in(d, args);
            EXPECT_EQ(dry.status, 0) << mode_name << " " << dir << dry.output;
            const std::string would = " would become: ";
            for (std::size_t at = 0; (at = dry.output.find(would, at)) != std::string::npos; at += would.size()) {
                const std::size_t start = dry.output.rfind("Info: \"", at) + 7;
                const std::size_t file_end = dry.output.find('"', start);
                const std::size_t end = dry.output.find("\r\n", at);
                shown.insert(std::string(dir) + "/" + dry.output.substr(start, file_end - start) +
                             dry.output.substr(file_end + 1, at - file_end - 1) + ": " +
                             dry.output.substr(at + would.size(), end - at - would.size()));
            }
            EXPECT_EQ(snapshot(d), before) << mode_name << " " << dir;
            EXPECT_EQ(entry_facts(d), facts) << mode_name << " " << dir;

            ASSERT_EQ(run_in(d, mode).status, 0) << mode_name << " " << dir;
            const auto after = snapshot(d);
            for (const auto& [name, original] : before) {
                const auto old_lines = lines_without_ends(original);
                const auto new_lines = lines_without_ends(after.at(name));
                ASSERT_EQ(new_lines.size(), old_lines.size()) << name;
                for (std::size_t i = 0; i < old_lines.size(); ++i) {
                    if (new_lines[i] != old_lines[i]) {
                        changed.insert(std::string(dir) + "/" + name + " line " + std::to_string(i + 1) + ": " + new_lines[i]);
                    }
                }
            }
        }
        EXPECT_EQ(shown, changed) << mode_name;
        EXPECT_EQ(changed.size(), 7u) << mode_name;
    }
}

// A run that did not finish left settings.bsp.bakup.new: the dry run names
// it right after the banner, shows what a run would change starting from
// its bytes, not the half-rebuilt file's, and touches nothing, the leftover
// included.
TEST_F(EndToEnd, DryRunAfterAnInterruptedRun) {
    const fs::path d = move_sample(root_, kSamples[1]) / "sw" / "blinky_bsp";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--dry-run"}, {"--any-layout", "--dry-run"}}) {
        const ProcessResult clean = run_in(d, args);
        ASSERT_EQ(clean.status, 0);
        const std::string original = read_file(d / "settings.bsp");
        write_file(d / "settings.bsp.bakup.new", original);
        write_file(d / "settings.bsp", original.substr(0, original.size() / 3));
        const auto before = snapshot(d);
        const auto facts = entry_facts(d);
        const ProcessResult r = run_in(d, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, kBanner +
                                "Info: \"settings.bsp.bakup.new\" is left by a run that did not finish; a run "
                                "would restore \"settings.bsp\" from it first\r\n" +
                                clean.output.substr(kBanner.size()))
            << args[0];
        EXPECT_EQ(snapshot(d), before);
        EXPECT_EQ(entry_facts(d), facts);
        fs::remove(d / "settings.bsp.bakup.new");
        write_file(d / "settings.bsp", original);
    }
}

// The way out of a run in the wrong mode, for a design below hw/quartus:
// the run with no argument writes hw/, says the paths name nothing and
// points at --undo and --any-layout; --undo gives back the originals byte
// for byte and no backup is left; --any-layout then writes the paths of the
// project's own layout, each naming what it named before.
TEST_F(EndToEnd, WrongModeUndoneThenAnyLayout) {
    const fs::path proj = root_ / "proj";
    fs::create_directories(proj / "hw" / "quartus");
    write_file(proj / "hw" / "quartus" / "blinky.sopcinfo", "<design/>\n");
    const std::map<std::string, std::map<std::string, std::string>> originals = {
        {"bsp",
         {{"settings.bsp",
           "<?xml version=\"1.0\"?>\n<BspSettings>\n"
           "  <BspGeneratedLocation>C:\\old\\proj\\sw\\bsp</BspGeneratedLocation>\n"
           "  <SopcDesignFile>C:\\old\\proj\\hw\\quartus\\blinky.sopcinfo</SopcDesignFile>\n</BspSettings>\n"},
          {"create-this-bsp",
           "#!/bin/sh\nSOPC_DIR=C:/old/proj/hw/quartus/\nSOPC_FILE=C:/old/proj/hw/quartus/blinky.sopcinfo\nBSP_DIR=.\n"}}},
        {"app",
         {{"create-this-app", "#!/bin/sh\nBSP_DIR=C:/old/proj/sw/bsp\nQUARTUS_PROJECT_DIR=C:/old/proj/hw/quartus/\n"},
          {"Makefile", "BSP_ROOT_DIR := ../bsp/\nQUARTUS_PROJECT_DIR := C:/old/proj/hw/quartus/\nall:\n"}}},
    };
    for (const auto& [dir, files] : originals) project_dir(files, dir);
    const std::string pointer =
        "Info: some paths above name nothing; \"treeshift --undo\" puts the files back, then "
        "\"treeshift --any-layout\" moves each path by the project's own layout\r\n";

    const fs::path bsp = proj / "sw" / "bsp";
    ProcessResult r = run_in(bsp);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("names a path that does not exist"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.substr(r.output.size() - std::min(r.output.size(), pointer.size())), pointer) << r.output;
    EXPECT_EQ(run_in(proj / "sw" / "app").status, 0);
    EXPECT_EQ(read_file(bsp / "create-this-bsp").find("/hw/quartus/"), std::string::npos) << "the wrong mode writes hw/";

    for (const auto& [dir, files] : originals) {
        const fs::path d = proj / "sw" / dir;
        r = run_in(d, {"--undo"});
        EXPECT_EQ(r.status, 0) << dir << r.output;
        std::map<std::string, std::string> expected;
        for (const auto& [name, text] : files) {
            expected[name] = native_copy(text);
            EXPECT_NE(r.output.find("Restore \"" + name + "\" from \"" + name + ".bakup\"\r\n"), std::string::npos) << r.output;
        }
        EXPECT_EQ(snapshot(d), expected) << dir;
    }

    const std::string scripts_root = replace_all(windows_form(root_), "\\", "/");
    const std::string settings_root = kWindowsBuild ? windows_form(root_) : scripts_root;
    const auto in_settings = [&](const std::string& rest) {
        return settings_root + replace_all("/" + rest, "/", kWindowsBuild ? "\\" : "/");
    };
    const std::map<std::string, std::string> moved = {
        {"settings.bsp",
         "<?xml version=\"1.0\"?>\n<BspSettings>\n  <BspGeneratedLocation>" + in_settings("proj/sw/bsp") +
             "</BspGeneratedLocation>\n  <SopcDesignFile>" + in_settings("proj/hw/quartus/blinky.sopcinfo") +
             "</SopcDesignFile>\n</BspSettings>\n"},
        {"create-this-bsp", "#!/bin/sh\nSOPC_DIR=" + scripts_root + "/proj/hw/quartus/\nSOPC_FILE=" + scripts_root +
                                "/proj/hw/quartus/blinky.sopcinfo\nBSP_DIR=.\n"},
        {"create-this-app", "#!/bin/sh\nBSP_DIR=" + scripts_root + "/proj/sw/bsp\nQUARTUS_PROJECT_DIR=" + scripts_root +
                                "/proj/hw/quartus/\n"},
        {"Makefile", "BSP_ROOT_DIR := ../bsp/\nQUARTUS_PROJECT_DIR := " + scripts_root + "/proj/hw/quartus/\nall:\n"},
    };
    const std::string new_root = kWindowsBuild ? windows_form(root_) : root_.string();
    for (const auto& [dir, files] : originals) {
        const fs::path d = proj / "sw" / dir;
        r = run_in(d, {"--any-layout"});
        EXPECT_EQ(r.status, 0) << dir << r.output;
        const std::string old_root = dir == "bsp" ? "C:\\old" : "C:/old";
        EXPECT_NE(r.output.find("Info: moving \"" + old_root + "\" to \"" + new_root + "\"\r\n"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("does not exist"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("still names the old place"), std::string::npos) << r.output;
        for (const auto& [name, text] : files) {
            EXPECT_EQ(read_file(d / name), native_copy(moved.at(name))) << name;
            EXPECT_EQ(read_file(d / (name + ".bakup")), native_copy(text)) << name;
        }
    }
}

}  // namespace

namespace {

using namespace treeshift::testing;
using PathCheck = ProjectTreeTest;

struct Layout {
    const char* note;
    std::vector<std::string> hw_files;     // below proj/, created before the runs
    std::string app_script;                // create-this-app's text
    std::vector<std::string> expected;     // "FILE line N VALUE" of every path note, in order
};

// Small moved trees: the notes name exactly the lines whose paths name
// nothing after the rebuild, with their line numbers, rewritten and kept
// lines alike.
TEST_F(PathCheck, NotesNameTheLinesWhosePathsNameNothing) {
    const std::string app_script = "BSP_DIR=C:/old/proj/sw/bsp\nQUARTUS_PROJECT_DIR=C:/old/proj/hw/\n";
    const std::vector<Layout> layouts = {
        {"hw holds the design file", {"hw/sys.sopcinfo"}, app_script, {}},
        {"the design file lies below hw/quartus", {"hw/quartus/sys.sopcinfo"}, app_script,
         {"settings.bsp line 3 {hw}sys.sopcinfo", "create-this-bsp line 3 {hw/}sys.sopcinfo"}},
        {"no hw directory", {}, app_script,
         {"settings.bsp line 3 {hw}sys.sopcinfo", "create-this-bsp line 2 {hw/}",
          "create-this-bsp line 3 {hw/}sys.sopcinfo", "create-this-app line 2 {hw/}",
          "Makefile line 1 {hw/}"}},
        {"a stale QUARTUS_PROJECT_DIR is kept, and named", {"hw/sys.sopcinfo"},
         "BSP_DIR=C:/old/proj/sw/bsp\nQUARTUS_PROJECT_DIR=C:/old/elsewhere/ # set by hand\n",
         {"create-this-app line 2 C:/old/elsewhere/ # set by hand"}},
        {"a BSP_DIR made by the shell is not looked at", {"hw/sys.sopcinfo"},
         "#!/bin/sh\nBSP_DIR=\"${TOP}/bsp\"\n", {}},
    };
    int n = 0;
    for (const Layout& layout : layouts) {
        const fs::path proj = root_ / std::to_string(++n) / "proj";
        fs::create_directories(proj / "sw" / "bsp");
        fs::create_directories(proj / "sw" / "app");
        for (const std::string& file : layout.hw_files) {
            fs::create_directories((proj / file).parent_path());
            write_file(proj / file, "<design/>\n");
        }
        write_file(proj / "sw" / "bsp" / "settings.bsp",
                   "<?xml version=\"1.0\"?>\n"
                   "<BspGeneratedLocation>C:\\old\\proj\\sw\\bsp</BspGeneratedLocation>\n"
                   "<SopcDesignFile>C:\\old\\proj\\hw\\sys.sopcinfo</SopcDesignFile>\n");
        write_file(proj / "sw" / "bsp" / "create-this-bsp",
                   "#!/bin/sh\nSOPC_DIR=C:/old/proj/hw/\nSOPC_FILE=C:/old/proj/hw/sys.sopcinfo\n");
        write_file(proj / "sw" / "app" / "create-this-app", layout.app_script);
        write_file(proj / "sw" / "app" / "Makefile", "QUARTUS_PROJECT_DIR := C:/old/proj/hw/\n");

        std::string notes;
        for (const char* dir : {"bsp", "app"}) {
            const ProcessResult r = run_in(proj / "sw" / dir);
            EXPECT_EQ(r.status, 0) << layout.note;
            for (std::size_t at = 0; (at = r.output.find("Info: \"", at)) != std::string::npos;) {
                const std::size_t end = r.output.find("\r\n", at);
                notes += r.output.substr(at, end - at) + "\n";
                at = end;
            }
        }
        const std::string hw = windows_form(proj) + "\\hw";
        std::string expected;
        for (std::string line : layout.expected) {
            line = replace_all(line, "{hw}", (kWindowsBuild ? hw : replace_all(hw, "\\", "/")) +
                                                 (kWindowsBuild ? "\\" : "/"));
            line = replace_all(line, "{hw/}", replace_all(hw, "\\", "/") + "/");
            const std::size_t file_end = line.find(' ');
            const std::size_t value = line.find(' ', line.find("line ") + 5);
            expected += "Info: \"" + line.substr(0, file_end) + "\" " +
                        line.substr(file_end + 1, value - file_end - 1) +
                        " names a path that does not exist: " + line.substr(value + 1) + "\n";
        }
        // The kept BSP_DIR line of the last layout is named for its reason.
        if (layout.app_script.find("${TOP}") != std::string::npos) {
            expected = "Info: \"create-this-app\" line 2 left unchanged: its value holds no \"/sw/\" "
                       "(a relative value needs no repair)\n";
        }
        EXPECT_EQ(notes, expected) << layout.note;
    }
}

// A new place with a blank: the user is told once, right after the
// banner, and the run goes on.
TEST_F(PathCheck, PlaceWithABlankIsNamed) {
    const fs::path dir = root_ / "my projects" / "proj" / "sw" / "bsp";
    fs::create_directories(dir);
    write_file(dir / "create-this-bsp", "SOPC_DIR=C:/o/hw/\n");
    const ProcessResult r = run_in(dir);
    EXPECT_EQ(r.status, 0);
    const std::string parent = windows_form(dir.parent_path()) + "\\";
    const std::string shown = kWindowsBuild ? parent : replace_all(parent, "\\", "/");
    EXPECT_EQ(r.output.rfind(kBanner + "Info: the new place \"" + shown + "\"", 0), 0u) << r.output;
    EXPECT_NE(r.output.find("cannot take"), std::string::npos);
    EXPECT_NE(r.output.find("Update create-this-bsp\r\n"), std::string::npos);
}

}  // namespace

#if TREESHIFT_TEST_WINDOWS
#include <windows.h>

namespace {

using namespace treeshift::testing;
using WindowsConsole = ProjectTreeTest;

// The directory as it really is: a character the code page lacks stops the
// run before any file is opened; one it has goes into the scripts in the
// code page and into a UTF-8 settings.bsp in UTF-8.
TEST_F(WindowsConsole, DirectoryNamesBeyondAscii) {
    if (::GetACP() != 1252) GTEST_SKIP() << "the cases are written for code page 1252, not " << ::GetACP();
    const std::string settings =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<BspGeneratedLocation>C:\\o\\sw\\bsp</BspGeneratedLocation>\n";
    const std::string script = "SOPC_DIR=C:/o/hw/\n";
    const struct {
        const wchar_t* name;
        const char* ansi;  // the name in code page 1252, for a name it has
        const char* utf8;
    } cases[] = {
        {L"\u0141ukasz", nullptr, nullptr},
        {L"\u65e5\u672c", nullptr, nullptr},
        {L"M\u00fcller", "M\xfcller", "M\xc3\xbcller"},
    };
    for (const auto& c : cases) {
        const fs::path proj = root_ / c.name / "proj";
        const fs::path dir = proj / "sw" / "bsp";
        fs::create_directories(dir);
        fs::create_directories(proj / "hw");
        write_file(dir / "settings.bsp", settings);
        write_file(dir / "create-this-bsp", script);
        const auto before = snapshot(dir);
        const ProcessResult r = run_in(dir);
        if (c.ansi == nullptr) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.output.rfind(kBanner + "Error, the current directory holds a character", 0), 0u) << r.output;
            EXPECT_EQ(snapshot(dir), before);
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output, kBanner + "Update settings.bsp\r\nUpdate create-this-bsp\r\n" + kNoAppScript)
            << "every path names a real directory, the UTF-8 one too";
        const std::string root = windows_form(root_);
        EXPECT_EQ(read_file(dir / "settings.bsp"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<BspGeneratedLocation>" + root + "\\" +
                      c.utf8 + "\\proj\\sw\\bsp</BspGeneratedLocation>\r\n");
        EXPECT_EQ(read_file(dir / "create-this-bsp"),
                  "SOPC_DIR=" + replace_all(root, "\\", "/") + "/" + c.ansi + "/proj/hw/\r\n");
    }
}

// A file another program holds open, sharing reading and writing as an
// editor does, is found and updated.
TEST_F(WindowsConsole, FileHeldOpenByAnotherProgramIsUpdated) {
    const fs::path dir = project_dir({{"create-this-bsp", "SOPC_DIR=C:/o/hw/\n"}});
    fs::create_directories(root_ / "proj" / "hw");
    const HANDLE held = ::CreateFileW((dir / "create-this-bsp").wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const ProcessResult r = run_in(dir);
    ::CloseHandle(held);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, kBanner + kNoSettings + "Update create-this-bsp\r\n" + kNoAppScript);
    EXPECT_EQ(read_file(dir / "create-this-bsp"),
              "SOPC_DIR=" + replace_all(windows_form(root_ / "proj"), "\\", "/") + "/hw/\r\n");
}

}  // namespace
#endif
